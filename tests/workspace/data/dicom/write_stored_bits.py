#!/usr/bin/python3
"""Writes DICOM images of the stored-bits layouts the field's writers write, for DicomStoredBitsTest.

Usage: write_stored_bits.py FOLDER

Sources of 16 x 17 pixels, two frames (one for gdcmconv, which writes secondary captures of one frame), of
8, 16 and 32 bits allocated, fewer bits stored and all, unsigned and signed, MONOCHROME2, MONOCHROME1 and
RGB, written by pydicom uncompressed; then each as pydicom's RLE encoder, dcmtk's dcmcrle, dcmcjpeg (+eb, +ee,
+ep, +el, +e1), dcmcjpls and GDCM's gdcmconv (-J, -K, -R, --jpegls, -J --lossy) write it, and as OpenJPEG's
opj_compress writes the unsigned grey ones. A tool that refuses a layout writes nothing for it.

FOLDER/manifest.txt holds a line for each file written: its path, then its Bits Allocated, Bits Stored,
Pixel Representation, Photometric Interpretation and Samples per Pixel as its header gives them, its transfer
syntax, and the file of the values pydicom reads of it (dcmtk's decompression read by pydicom where pydicom
has no decoder, and for lossy colour, whose pixels pydicom leaves in YCbCr), as little-endian doubles in the
order of the pixel data, fields separated by "|". Needs Debian's python3-pydicom, python3-numpy,
python3-pil, dcmtk, libgdcm-tools and libopenjp2-tools.
"""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.uid import ExplicitVRLittleEndian, JPEG2000Lossless, RLELossless

ROWS, COLUMNS = 16, 17
ROOT = "1.2.826.0.1.3680043.2.1125.83"
LAYOUTS = [(8, 1), (8, 7), (8, 8), (16, 12), (16, 16), (32, 1), (32, 24), (32, 32)]
TOOLS = {
    "dcmcrle": ["dcmcrle"], "eb": ["dcmcjpeg", "+eb"], "ee": ["dcmcjpeg", "+ee"], "ep": ["dcmcjpeg", "+ep"],
    "el": ["dcmcjpeg", "+el"], "e1": ["dcmcjpeg", "+e1"], "jls": ["dcmcjpls"], "gJ": ["gdcmconv", "-J"],
    "gK": ["gdcmconv", "-K"], "gR": ["gdcmconv", "-R"], "gL": ["gdcmconv", "--jpegls"],
    "gJlossy": ["gdcmconv", "-J", "--lossy"],
}
DECOMPRESSORS = {"1.2.840.10008.1.2.4.80": "dcmdjpls", "1.2.840.10008.1.2.4.81": "dcmdjpls",
                 "1.2.840.10008.1.2.5": "dcmdrle"}


def stored_values(allocated, stored, signed, samples, frames, seed):
    """Values within the bits stored, the extremes among them, as a writer holds them in its samples."""
    rng = np.random.default_rng(seed)
    low, high = (-(1 << (stored - 1)), (1 << (stored - 1)) - 1) if signed else (0, (1 << stored) - 1)
    shape = (frames, ROWS, COLUMNS) + ((3,) if samples == 3 else ())
    values = rng.integers(low, high + 1, shape, dtype=np.int64)
    values.flat[0], values.flat[-1] = low, high
    kind = "<i%d" if signed else "<u%d"
    return values.astype(kind % (allocated // 8))


def write_source(path, allocated, stored, signed, photometric, frames):
    samples = 3 if photometric == "RGB" else 1
    values = stored_values(allocated, stored, signed, samples, frames, allocated * 1000 + stored * 10 + signed)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "%s.%d.%d.%d.%d.%d" % (ROOT, allocated, stored, signed, samples,
                                                              len(photometric))
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.StudyInstanceUID = ROOT + ".1"
    ds.SeriesInstanceUID = ROOT + ".2"
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    if samples == 3:
        ds.PlanarConfiguration = 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.Rows, ds.Columns = ROWS, COLUMNS
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = allocated, stored, stored - 1, signed
    ds.PixelData = values.tobytes()
    ds["PixelData"].VR = "OB" if allocated == 8 else "OW"
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def write_opj(source, path):
    ds = pydicom.dcmread(source)
    values = ds.pixel_array
    frames = values if int(getattr(ds, "NumberOfFrames", 1) or 1) > 1 else values[np.newaxis]
    streams = []
    with tempfile.TemporaryDirectory() as scratch:
        pgx, j2k = os.path.join(scratch, "frame.pgx"), os.path.join(scratch, "frame.j2k")
        for frame in frames:
            kind = ">u4" if ds.BitsStored > 16 else ">u2" if ds.BitsStored > 8 else "u1"
            with open(pgx, "wb") as out:
                out.write(b"PG ML + %d %d %d\n" % (ds.BitsStored, COLUMNS, ROWS) + frame.astype(kind).tobytes())
            # Two resolutions: OpenJPEG's default of six needs tiles of 32 x 32 pixels at least.
            subprocess.run(["opj_compress", "-i", pgx, "-o", j2k, "-n", "2"], check=True, capture_output=True)
            with open(j2k, "rb") as stream:
                streams.append(stream.read())
    ds.PixelData = encapsulate(streams)
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.file_meta.TransferSyntaxUID = JPEG2000Lossless
    ds.save_as(path, write_like_original=False)


def reference(path, values_path):
    """The values pydicom reads, or dcmtk's decompression read by pydicom; False when neither reads it."""
    ds = pydicom.dcmread(path)
    lossy_colour = ds.SamplesPerPixel == 3 and ds.file_meta.TransferSyntaxUID.startswith("1.2.840.10008.1.2.4.5")
    values = None
    if not lossy_colour:
        try:
            values = ds.pixel_array
        except Exception:
            values = None
    if values is None:
        tool = DECOMPRESSORS.get(str(ds.file_meta.TransferSyntaxUID), "dcmdjpeg")
        plain = path + ".dcmtk"
        if subprocess.run([tool, path, plain], capture_output=True).returncode != 0:
            return False
        try:
            values = pydicom.dcmread(plain).pixel_array
        except Exception:
            return False
        finally:
            os.remove(plain)
    values.astype("<f8").tofile(values_path)
    return True


def job(args):
    folder, tool, allocated, stored, signed, photometric = args
    name = "b%d-s%d-p%d-%s" % (allocated, stored, signed, photometric.lower())
    source = os.path.join(folder, "src", ("one-" if tool.startswith("g") else "") + name + ".dcm")
    path = os.path.join(folder, tool + "-" + name + ".dcm")
    try:
        if tool == "native":
            write_source(path, allocated, stored, signed, photometric, 2)
        elif tool == "prle":
            ds = pydicom.dcmread(source)
            ds.compress(RLELossless)
            ds.save_as(path, write_like_original=False)
        elif tool == "opj":
            if signed or photometric == "RGB":
                return None
            write_opj(source, path)
        else:
            return_code = subprocess.run(TOOLS[tool] + [source, path], capture_output=True).returncode
            if return_code != 0 or not os.path.exists(path):
                return None
    except Exception:
        return None
    if not reference(path, path + ".f64"):
        return None
    ds = pydicom.dcmread(path, stop_before_pixels=True)
    return "|".join([path, str(ds.BitsAllocated), str(ds.BitsStored), str(ds.PixelRepresentation),
                     str(ds.PhotometricInterpretation), str(ds.SamplesPerPixel), str(ds.file_meta.TransferSyntaxUID),
                     path + ".f64"])


def main():
    folder = sys.argv[1]
    os.makedirs(os.path.join(folder, "src"), exist_ok=True)
    layouts = []
    for allocated, stored in LAYOUTS:
        for signed in (0, 1):
            for photometric in ("MONOCHROME2", "MONOCHROME1"):
                layouts.append((allocated, stored, signed, photometric))
        if allocated <= 16:
            layouts.append((allocated, stored, 0, "RGB"))
    for layout in layouts:
        name = "b%d-s%d-p%d-%s" % (layout[0], layout[1], layout[2], layout[3].lower())
        write_source(os.path.join(folder, "src", name + ".dcm"), *layout, 2)
        write_source(os.path.join(folder, "src", "one-" + name + ".dcm"), *layout, 1)
    jobs = [(folder, tool) + layout for tool in ["native", "prle", "opj"] + list(TOOLS) for layout in layouts]
    with ThreadPoolExecutor(4) as pool:
        lines = [line for line in pool.map(job, jobs) if line]
    with open(os.path.join(folder, "manifest.txt"), "w") as manifest:
        manifest.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
