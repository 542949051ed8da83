#!/usr/bin/env python3
"""Writes the two small DICOM series the image-file tests read, with pydicom (Debian's python3-pydicom).

ct/: a CT-like series, CT Image Storage, explicit VR little endian: three slices of 4 x 3 signed 16-bit
     pixels at 2.5 mm steps, Pixel Spacing 0.7\\0.7, Rescale Intercept -1024 and Rescale Slope 1 (HU),
     as every CT series has. Stored value of slice s at (x, y): 100 * s + 10 * y + x - 20.
mr/: an MR-like series, MR Image Storage, implicit VR little endian: three slices of 4 x 3 unsigned
     12-bit pixels (16 allocated) at 3 mm steps, Pixel Spacing 0.9\\1.2 (rows, columns), Rescale
     Intercept 0 and a Rescale Slope of 0.5, 1.25 and 2 (a scanner's scaling may change from slice to
     slice). Stored value of slice s at (x, y): 1000 * s + 10 * y + x + 7.

other/: what a folder of DICOM files may hold beside a series, and a compressed slice:
     DICOMDIR, the CT series' directory as dcmtk's dcmmkdir writes it (+I +m, from copies of the slices
     named IM1 to IM3, as a DICOMDIR's files are named, given the patient's name and ID it needs);
     report.dcm, a Basic Text SR of the CT study written by pydicom: a DICOM object without pixel data;
     ct-1-jpeg-lossless.dcm, the first CT slice compressed by dcmtk's dcmcjpeg (JPEG lossless, its default);
     ct-1-big-endian.dcm and ct-1-deflated.dcm, the first CT slice in explicit VR big endian and in deflated
     explicit VR little endian, by dcmtk's dcmconv (+tb, +td);
     rtdose-1frame.dcm, an RT Dose image of one frame of 4 x 3 unsigned 16-bit doses, written by pydicom in
     the layout of pydicom's own test file rtdose_1frame.dcm: a Grid Frame Offset Vector of one offset and a
     Frame Increment Pointer to it, but no Number of Frames;
     rgb-j2k-ict.dcm, the first CT slice made a colour image of 2 x 4 pixels of 8-bit RGB samples, compressed by
     Pillow's JPEG 2000 encoder (irreversible, with its colour transform: Photometric Interpretation YBR_ICT).

compressed/: small images in every compressed transfer syntax GDCM decodes, written by dcmtk and Pillow, and their
     uncompressed sources (Secondary Capture, explicit VR little endian, written by pydicom):
     gray8.dcm, 5 x 4 unsigned 8-bit grey levels, value (37 * x + 11 * y + 20) mod 256 (sum 2210), and
     gray8-jpeg-baseline.dcm (dcmcjpeg +eb, lossy), gray8-jpeg-lossless.dcm (dcmcjpeg, lossless SV1),
     gray8-jpeg-ls.dcm (dcmcjpls), gray8-j2k.dcm (Pillow's lossless JPEG 2000 code stream), gray8-rle.dcm (dcmcrle);
     gray7.dcm, the same of 7 bits stored (value mod 128, sum 1186), and gray7-jpeg-baseline.dcm (dcmcjpeg +eb);
     gray16.dcm, 5 x 4 unsigned 16-bit, value 9000 * x + 1234 * y + 77 (sum 398560), and gray16-j2k.dcm (Pillow's
     lossless JPEG 2000, which gives 16 bits of precision);
     ct-1-rle.dcm and ct-1-jpeg-ls.dcm, the first CT slice by dcmcrle and dcmcjpls;
     rgb.dcm, 6 x 4 pixels of 8-bit RGB, and rgb-rle.dcm (dcmcrle);
     frames.dcm, three frames of 4 x 3 unsigned 16-bit (value 1000 * f + 10 * y + x + 5), and frames-jpeg-ls.dcm
     (dcmcjpls: a fragment for each frame);
     colour that GDCM decodes wrong, beside its twins that it decodes right: rgb16.dcm, 7 x 5 pixels of 16-bit
     RGB, and rgb16-rle.dcm (dcmcrle: six segments, which GDCM assigns to the wrong channels); rgb12.dcm, the
     same shifted to 12 bits stored, and rgb12-jpeg-extended.dcm (dcmcjpeg +ee: YBR_FULL_422, which GDCM hands
     on unconverted at 12 bits) and rgb12-jpeg-extended-rgb.dcm (+ee +cr: kept RGB, read right);
     rgb-jpeg-baseline.dcm (dcmcjpeg +eb of rgb.dcm); rgb-3f.dcm, three frames of 7 x 5 8-bit RGB, and
     rgb-3f-jpeg-ls-planes.dcm (dcmcjpls +in: each frame's colours in three scans, which GDCM reads wrong in
     an image of several frames), rgb-3f-jpeg-ls.dcm (+il: line-interleaved, read right), and rgb-1f.dcm, its
     first frame alone, with rgb-1f-jpeg-ls-planes.dcm (dcmcjpls +in: three scans, read right); rgb-3f-planar.dcm, the
     same stored in planes, and rgb-3f-planar-gdcm-jpeg-ls.dcm (GDCM's gdcmconv --jpegls: three scans a frame);
     the lossy files' decompressions by dcmtk's dcmdjpeg, *-dcmdjpeg.dcm;
     what GDCM's own gdcmconv writes and GDCM cannot decode: gray8-1x5.dcm, one row of five unsigned 8-bit
     grey levels (207 3 3 3 90), with gray8-1x5-gdcm-rle.dcm (gdcmconv --rle: its segment runs to six bytes, the
     pad byte of the pixel data taken for a pixel) and gray8-1x5-rle.dcm (dcmcrle: five bytes, read right);
     gray32.dcm, 8 x 8 unsigned 32-bit, value 53000000 * x + 490000000 * y + 7, and gray32-gdcm-j2k.dcm
     (gdcmconv --j2k: a JPEG 2000 precision of 32 bits, beyond the 31 of OpenJPEG, GDCM's decoder);
     32-bit samples of fewer bits stored, on which GDCM asserts in every syntax: gray24.dcm, 8 x 8 unsigned
     32-bit of 24 bits stored, value 200000 * x + 1900000 * y + 7, and gray24-j2k.dcm (OpenJPEG's
     opj_compress: a lossless JPEG 2000 code stream of a precision of 24 bits).
     Stored-bits layouts GDCM stops on or reads wrong as they stand: gray7-rle.dcm (dcmcrle), gray7-jpeg-ls.dcm
     (dcmcjpls), gray7-jpeg-lossless.dcm (dcmcjpeg) and gray7-gdcm-jpeg-lossy.dcm (gdcmconv -J --lossy, which keeps
     the 7 bits stored) of gray7.dcm, with the last's decompression by dcmdjpeg; gray32-rle.dcm (dcmcrle);
     gray32-m1-frames.dcm, two frames of 3 x 5 unsigned 32-bit MONOCHROME1 samples, value 147102183 * (15 f + 5 y
     + x) + 7 but the last, 2^32 - 1, and gray32-m1-frames-rle.dcm (dcmcrle).

deflated/: sound deflated slices that GDCM's reader returned false for once their Pixel Data were left out:
     noise12-45x45.dcm, 45 x 45 uniform noise of 12 bits stored (seeded), with noise12-45x45-deflated.dcm
     (dcmconv +td) and noise12-45x45-gdcm-deflated.dcm (gdcmconv -d); ramp16-256x256-deflated.dcm (16-bit,
     value (7 x + 3 y) mod 65536), const8-61x67-deflated.dcm (8-bit, every value 85) and rgb-16x16-deflated.dcm
     (rgb-16x16.dcm, 8-bit RGB noise) by dcmconv +td; series/, three CT slices of 45 x 45 (the ct/ series'
     values and geometry, series 3) by dcmconv +td.

cd/: the top folder of a CD as dcmmkdir writes it (+I +m): a DICOMDIR, and the CT and the MR series in the
     sub-folders it lists, DICOM/ST1/SE1 and DICOM/ST1/SE2 (files IM1 to IM3, as a DICOMDIR's files are named,
     given the patient's name and ID it needs).

Run from this folder with the system's Python (/usr/bin/python3 make_series.py) to write them again; it
needs Debian's python3-pydicom, python3-pil, dcmtk, libgdcm-tools (gdcmconv) and libopenjp2-tools (opj_compress).
The tests need only the files.
"""
import io
import os
import shutil
import subprocess
import tempfile
import zlib

import numpy as np
import pydicom
from PIL import Image
from pydicom.encaps import encapsulate
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.uid import JPEG2000, JPEG2000Lossless, ExplicitVRLittleEndian, ImplicitVRLittleEndian

CT_STORAGE = "1.2.840.10008.5.1.4.1.1.2"
MR_STORAGE = "1.2.840.10008.5.1.4.1.1.4"
ROOT = "1.2.826.0.1.3680043.2.1125.9"  # fixed UIDs: the files are the same at every run


def write_slice(path, sop, syntax, modality, series, s, pixels, signed, bits_stored, position, spacing, slope,
                intercept):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop
    meta.MediaStorageSOPInstanceUID = "%s.%d.%d" % (ROOT, series, s + 1)
    meta.TransferSyntaxUID = syntax
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = sop
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = modality
    ds.StudyInstanceUID = ROOT + ".1"
    ds.SeriesInstanceUID = "%s.2.%d" % (ROOT, series)
    ds.SeriesNumber = series
    ds.InstanceNumber = s + 1
    ds.ImagePositionPatient = list(position)
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = list(spacing)
    ds.SliceThickness = 2.5
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = pixels.shape
    ds.BitsAllocated = 16
    ds.BitsStored = bits_stored
    ds.HighBit = bits_stored - 1
    ds.PixelRepresentation = 1 if signed else 0
    ds.RescaleIntercept = intercept
    ds.RescaleSlope = slope
    ds.PixelData = pixels.astype("<i2" if signed else "<u2").tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.save_as(path, write_like_original=False)


def write_report(path):
    sr = "1.2.840.10008.5.1.4.1.1.88.11"  # Basic Text SR
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sr
    meta.MediaStorageSOPInstanceUID = ROOT + ".4.1"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = sr
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "SR"
    ds.StudyInstanceUID = ROOT + ".1"
    ds.SeriesInstanceUID = ROOT + ".2.9"
    ds.SeriesNumber = 9
    ds.InstanceNumber = 1
    ds.ValueType = "CONTAINER"
    ds.ContinuityOfContent = "SEPARATE"
    title = Dataset()
    title.CodeValue = "121111"
    title.CodingSchemeDesignator = "DCM"
    title.CodeMeaning = "Summary"
    ds.ConceptNameCodeSequence = [title]
    text = Dataset()
    text.RelationshipType = "CONTAINS"
    text.ValueType = "TEXT"
    text.ConceptNameCodeSequence = [title]
    text.TextValue = "A phantom of three slices."
    ds.ContentSequence = [text]
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def write_rtdose(path):
    rtdose = "1.2.840.10008.5.1.4.1.1.481.2"  # RT Dose Storage
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = rtdose
    meta.MediaStorageSOPInstanceUID = ROOT + ".5.1"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = rtdose
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "RTDOSE"
    ds.StudyInstanceUID = ROOT + ".1"
    ds.SeriesInstanceUID = ROOT + ".2.5"
    ds.SeriesNumber = 5
    ds.InstanceNumber = 1
    ds.ImagePositionPatient = [-10, 20, 0]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [2, 2]
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = 3, 4
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.FrameIncrementPointer = 0x3004000C
    ds.DoseUnits = "GY"
    ds.DoseType = "PHYSICAL"
    ds.DoseSummationType = "PLAN"
    ds.GridFrameOffsetVector = [0]
    ds.DoseGridScaling = 0.001
    y, x = np.mgrid[0:3, 0:4]
    ds.PixelData = (1000 + 10 * y + x).astype("<u2").tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def write_j2k_ict(source, path):
    """`source` made a colour image of 2 x 4 pixels, compressed as JPEG 2000 with its irreversible colour
    transform (YBR_ICT, a colour space of compressed data)."""
    rgb = np.array([16, 128, 128, 235, 128, 128, 81, 90, 240, 145, 54, 34, 41, 240, 110, 170, 166, 16, 106, 202,
                    222, 210, 16, 146], np.uint8).reshape(2, 4, 3)
    stream = io.BytesIO()
    Image.fromarray(rgb).save(stream, format="JPEG2000", irreversible=True, mct=1, no_jp2=True)
    ds = pydicom.dcmread(source)
    ds.file_meta.TransferSyntaxUID = JPEG2000
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "YBR_ICT"
    ds.PlanarConfiguration = 0
    ds.Rows, ds.Columns = rgb.shape[:2]
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    del ds.RescaleIntercept
    del ds.RescaleSlope
    ds.PixelData = encapsulate([stream.getvalue()])
    ds["PixelData"].VR = "OB"
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


SC_STORAGE = "1.2.840.10008.5.1.4.1.1.7"


def write_picture(path, pixels, photometric="MONOCHROME2", bits_stored=None, syntax=ExplicitVRLittleEndian,
                  data=None, frames=None, planar=False):
    """A Secondary Capture image of `pixels` (rows x columns, or frames x rows x columns, or rows x columns x 3
    for RGB, or frames x rows x columns x 3 with `frames`, stored in planes when `planar`); `data` the
    encapsulated pixel data of a compressed `syntax`."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = SC_STORAGE
    meta.MediaStorageSOPInstanceUID = "%s.7.%d" % (ROOT, zlib.crc32(os.path.basename(path).encode()) % 100000)
    meta.TransferSyntaxUID = syntax
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = SC_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.StudyInstanceUID = ROOT + ".7"
    ds.SeriesInstanceUID = ROOT + ".7.1"
    colour = photometric == "RGB"
    ds.SamplesPerPixel = 3 if colour else 1
    ds.PhotometricInterpretation = photometric
    if colour:
        ds.PlanarConfiguration = int(planar)
    if frames:
        ds.NumberOfFrames = frames
    elif pixels.ndim == 3 and not colour:
        ds.NumberOfFrames = pixels.shape[0]
    many = frames or (pixels.ndim == 3 and not colour)
    ds.Rows, ds.Columns = (pixels.shape[1], pixels.shape[2]) if many else pixels.shape[:2]
    if planar:
        pixels = np.ascontiguousarray(np.moveaxis(pixels, -1, -3))
    ds.BitsAllocated = pixels.dtype.itemsize * 8
    ds.BitsStored = bits_stored or ds.BitsAllocated
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    ds.PixelData = data if data is not None else pixels.astype("<u%d" % pixels.dtype.itemsize).tobytes()
    ds["PixelData"].VR = "OB" if data is not None or ds.BitsAllocated == 8 else "OW"
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def write_compressed(folder):
    os.makedirs(folder, exist_ok=True)
    y, x = np.mgrid[0:4, 0:5]
    gray8 = ((37 * x + 11 * y + 20) % 256).astype(np.uint8)
    gray16 = (9000 * x + 1234 * y + 77).astype(np.uint16)
    ry, rx = np.mgrid[0:4, 0:6]
    rgb = np.stack([(40 * rx + 3 * ry) % 256, (60 * ry + rx) % 256, (9 * rx * ry + 7) % 256], axis=-1).astype(np.uint8)
    f, fy, fx = np.mgrid[0:3, 0:3, 0:4]
    frames = (1000 * f + 10 * fy + fx + 5).astype(np.uint16)
    at = lambda name: os.path.join(folder, name)
    write_picture(at("gray8.dcm"), gray8)
    write_picture(at("gray7.dcm"), gray8 % 128, bits_stored=7)
    write_picture(at("gray16.dcm"), gray16)
    write_picture(at("rgb.dcm"), rgb, "RGB")
    write_picture(at("frames.dcm"), frames)
    for name, pixels, mode in (("gray8", gray8, "L"), ("gray16", gray16, "I;16")):
        stream = io.BytesIO()
        Image.fromarray(pixels, mode).save(stream, format="JPEG2000", irreversible=False, no_jp2=True)
        write_picture(at(name + "-j2k.dcm"), pixels, syntax=JPEG2000Lossless, data=encapsulate([stream.getvalue()]))
    for tool, source, target in (("dcmcjpeg +eb", "gray8", "gray8-jpeg-baseline"),
                                 ("dcmcjpeg", "gray8", "gray8-jpeg-lossless"),
                                 ("dcmcjpls", "gray8", "gray8-jpeg-ls"),
                                 ("dcmcrle", "gray8", "gray8-rle"),
                                 ("dcmcjpeg +eb", "gray7", "gray7-jpeg-baseline"),
                                 ("dcmcrle", "rgb", "rgb-rle"),
                                 ("dcmcjpls", "frames", "frames-jpeg-ls")):
        subprocess.run(tool.split() + [at(source + ".dcm"), at(target + ".dcm")], check=True)
    subprocess.run(["dcmcrle", "ct/1.dcm", at("ct-1-rle.dcm")], check=True)
    subprocess.run(["dcmcjpls", "ct/1.dcm", at("ct-1-jpeg-ls.dcm")], check=True)
    write_colour(folder)
    write_gdcm_undecodable(folder)


def write_gdcm_undecodable(folder):
    """What gdcmconv writes and GDCM cannot decode, beside a twin that reads (see the module's docstring)."""
    at = lambda name: os.path.join(folder, name)
    write_picture(at("gray8-1x5.dcm"), np.array([[207, 3, 3, 3, 90]], np.uint8))
    y, x = np.mgrid[0:8, 0:8]
    write_picture(at("gray32.dcm"), (53000000 * x + 490000000 * y + 7).astype(np.uint32))
    for tool, source, target in (("gdcmconv --rle", "gray8-1x5", "gray8-1x5-gdcm-rle"),
                                 ("dcmcrle", "gray8-1x5", "gray8-1x5-rle"),
                                 ("gdcmconv --j2k", "gray32", "gray32-gdcm-j2k")):
        subprocess.run(tool.split() + [at(source + ".dcm"), at(target + ".dcm")], check=True)
    write_fewer_bits_stored(folder)
    write_stored_bits(folder)


def write_stored_bits(folder):
    """Stored-bits layouts GDCM stops on or reads wrong as they stand (see the module's docstring)."""
    at = lambda name: os.path.join(folder, name)
    for tool, source, target in (("dcmcrle", "gray7", "gray7-rle"),
                                 ("dcmcjpls", "gray7", "gray7-jpeg-ls"),
                                 ("dcmcjpeg", "gray7", "gray7-jpeg-lossless"),
                                 ("gdcmconv -J --lossy", "gray7", "gray7-gdcm-jpeg-lossy"),
                                 ("dcmdjpeg", "gray7-gdcm-jpeg-lossy", "gray7-gdcm-jpeg-lossy-dcmdjpeg"),
                                 ("dcmcrle", "gray32", "gray32-rle")):
        subprocess.run(tool.split() + [at(source + ".dcm"), at(target + ".dcm")], check=True, capture_output=True)
    # 32-bit MONOCHROME1, two frames of 3 x 5 pixels from 7 to 2^32 - 1, uncompressed and in RLE (dcmcrle:
    # pydicom's RLE encoder writes no MONOCHROME1).
    f, y, x = np.mgrid[0:2, 0:3, 0:5]
    pixels = ((f * 15 + y * 5 + x) * 147102183 + 7).astype(np.uint32)
    pixels.flat[-1] = 0xFFFFFFFF
    write_picture(at("gray32-m1-frames.dcm"), pixels, "MONOCHROME1")
    subprocess.run(["dcmcrle", at("gray32-m1-frames.dcm"), at("gray32-m1-frames-rle.dcm")], check=True)


def write_fewer_bits_stored(folder):
    """32-bit samples of 24 bits stored, uncompressed and as opj_compress's JPEG 2000 (see the module's docstring)."""
    at = lambda name: os.path.join(folder, name)
    y, x = np.mgrid[0:8, 0:8]
    pixels = (200000 * x + 1900000 * y + 7).astype(np.uint32)
    write_picture(at("gray24.dcm"), pixels, bits_stored=24)
    with tempfile.TemporaryDirectory() as scratch:
        pgx, j2k = os.path.join(scratch, "gray24.pgx"), os.path.join(scratch, "gray24.j2k")
        with open(pgx, "wb") as out:
            out.write(b"PG ML + 24 8 8\n" + pixels.astype(">u4").tobytes())
        # Two resolutions: OpenJPEG's default of six needs tiles of 32 x 32 pixels at least.
        subprocess.run(["opj_compress", "-i", pgx, "-o", j2k, "-n", "2"], check=True, stdout=subprocess.DEVNULL)
        with open(j2k, "rb") as stream:
            data = encapsulate([stream.read()])
    write_picture(at("gray24-j2k.dcm"), pixels, bits_stored=24, syntax=JPEG2000Lossless, data=data)


def write_colour(folder):
    """Colour in layouts GDCM decodes wrong, and their twins it decodes right (see the module's docstring)."""
    at = lambda name: os.path.join(folder, name)
    y, x = np.mgrid[0:5, 0:7]
    rgb16 = np.stack([(9000 * x + 700 * y + 258) % 65536, (60000 - 5000 * y - 31 * x) % 65536,
                      (1286 + 4001 * x * y) % 65536], axis=-1).astype(np.uint16)
    write_picture(at("rgb16.dcm"), rgb16, "RGB")
    write_picture(at("rgb12.dcm"), rgb16 >> 4, "RGB", bits_stored=12)
    f, fy, fx = np.mgrid[0:3, 0:5, 0:7]
    rgb3 = np.stack([(30 * fx + 5 * fy + 40 * f) % 256, (200 - 20 * fy - 3 * fx) % 256, (11 * fx * fy + 9 + 60 * f) % 256],
                    axis=-1).astype(np.uint8)
    write_picture(at("rgb-3f.dcm"), rgb3, "RGB", frames=3)
    write_picture(at("rgb-3f-planar.dcm"), rgb3, "RGB", frames=3, planar=True)
    for tool, source, target in (("dcmcrle", "rgb16", "rgb16-rle"),
                                 ("dcmcjpeg +ee", "rgb12", "rgb12-jpeg-extended"),
                                 ("dcmcjpeg +ee +cr", "rgb12", "rgb12-jpeg-extended-rgb"),
                                 ("dcmcjpeg +eb", "rgb", "rgb-jpeg-baseline"),
                                 ("dcmcjpls +in", "rgb-3f", "rgb-3f-jpeg-ls-planes"),
                                 ("dcmcjpls +il", "rgb-3f", "rgb-3f-jpeg-ls"),
                                 ("gdcmconv --jpegls", "rgb-3f-planar", "rgb-3f-planar-gdcm-jpeg-ls")):
        subprocess.run(tool.split() + [at(source + ".dcm"), at(target + ".dcm")], check=True)
    # The one-frame twin of the frames in planes: their first frame.
    write_picture(at("rgb-1f.dcm"), rgb3[0], "RGB")
    subprocess.run(["dcmcjpls", "+in", at("rgb-1f.dcm"), at("rgb-1f-jpeg-ls-planes.dcm")], check=True)
    # dcmtk's own decompression of its lossy streams, which a read must match.
    for lossy in ("rgb12-jpeg-extended-rgb", "rgb-jpeg-baseline"):
        subprocess.run(["dcmdjpeg", at(lossy + ".dcm"), at(lossy + "-dcmdjpeg.dcm")], check=True)


def write_deflated(folder):
    """Sound deflated slices as dcmtk's dcmconv +td and GDCM's gdcmconv -d write them, of several sizes and
    contents (see the module's docstring), and a deflated series."""
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    rng = np.random.default_rng(69)
    noise = rng.integers(0, 4096, (45, 45)).astype(np.uint16)
    write_picture(at("noise12-45x45.dcm"), noise, bits_stored=12)
    y, x = np.mgrid[0:256, 0:256]
    write_picture(at("ramp16-256x256-source.dcm"), ((7 * x + 3 * y) % 65536).astype(np.uint16))
    write_picture(at("const8-61x67-source.dcm"), np.full((61, 67), 85, np.uint8))
    write_picture(at("rgb-16x16.dcm"), rng.integers(0, 256, (16, 16, 3)).astype(np.uint8), "RGB")
    for source in ("noise12-45x45", "ramp16-256x256", "const8-61x67", "rgb-16x16"):
        name = source if os.path.exists(at(source + ".dcm")) else source + "-source"
        subprocess.run(["dcmconv", "+td", at(name + ".dcm"), at(source + "-deflated.dcm")], check=True)
    subprocess.run(["gdcmconv", "-d", at("noise12-45x45.dcm"), at("noise12-45x45-gdcm-deflated.dcm")], check=True)
    for large in ("ramp16-256x256-source", "const8-61x67-source"):
        os.remove(at(large + ".dcm"))
    os.makedirs(at("series"), exist_ok=True)
    sy, sx = np.mgrid[0:45, 0:45]
    for s in range(3):
        plain = at("series/plain-%d.dcm" % (s + 1))
        write_slice(plain, CT_STORAGE, ExplicitVRLittleEndian, "CT", 3, s, 100 * s + 10 * sy + sx - 20, True, 16,
                    (-10, 20, 2.5 * s), (0.7, 0.7), 1, -1024)
        subprocess.run(["dcmconv", "+td", plain, at("series/%d.dcm" % (s + 1))], check=True)
        os.remove(plain)


def with_patient(source, path):
    """`source`, a slice of the series above, with the patient and study tags a DICOMDIR record needs, in
    explicit VR little endian, the one transfer syntax of the general-purpose CD profile."""
    ds = pydicom.dcmread(source)
    ds.PatientName = "Phantom^Kelvix"
    ds.PatientID = "K1"
    ds.StudyDate = "20240101"
    ds.StudyTime = "120000"
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def write_dicomdir(path):
    work = tempfile.mkdtemp()
    try:
        names = []
        for s in range(3):
            names.append("IM%d" % (s + 1))
            with_patient("ct/%d.dcm" % (s + 1), os.path.join(work, names[-1]))
        subprocess.run(["dcmmkdir", "+I", "+m"] + names, cwd=work, check=True, capture_output=True)
        shutil.copyfile(os.path.join(work, "DICOMDIR"), path)
    finally:
        shutil.rmtree(work)


def write_cd(top):
    shutil.rmtree(top, ignore_errors=True)
    names = []
    for series, source in (("SE1", "ct"), ("SE2", "mr")):
        os.makedirs(os.path.join(top, "DICOM", "ST1", series))
        for s in range(3):
            names.append("DICOM/ST1/%s/IM%d" % (series, s + 1))
            with_patient("%s/%d.dcm" % (source, s + 1), os.path.join(top, names[-1]))
    done = subprocess.run(["dcmmkdir", "+I", "+m"] + names, cwd=top, check=True, capture_output=True, text=True)
    if "cannot be added" in done.stderr:
        raise SystemExit(done.stderr)


def main():
    y, x = np.mgrid[0:3, 0:4]
    os.makedirs("ct", exist_ok=True)
    os.makedirs("mr", exist_ok=True)
    for s in range(3):
        write_slice("ct/%d.dcm" % (s + 1), CT_STORAGE, ExplicitVRLittleEndian, "CT", 1, s, 100 * s + 10 * y + x - 20,
                    True, 16, (-10, 20, 2.5 * s), (0.7, 0.7), 1, -1024)
        write_slice("mr/%d.dcm" % (s + 1), MR_STORAGE, ImplicitVRLittleEndian, "MR", 2, s, 1000 * s + 10 * y + x + 7,
                    False, 12, (5, -8, 30 + 3 * s), (0.9, 1.2), [0.5, 1.25, 2][s], 0)
    os.makedirs("other", exist_ok=True)
    write_dicomdir("other/DICOMDIR")
    write_report("other/report.dcm")
    write_rtdose("other/rtdose-1frame.dcm")
    write_j2k_ict("ct/1.dcm", "other/rgb-j2k-ict.dcm")
    write_cd("cd")
    subprocess.run(["dcmcjpeg", "ct/1.dcm", "other/ct-1-jpeg-lossless.dcm"], check=True)
    subprocess.run(["dcmconv", "+tb", "ct/1.dcm", "other/ct-1-big-endian.dcm"], check=True)
    subprocess.run(["dcmconv", "+td", "ct/1.dcm", "other/ct-1-deflated.dcm"], check=True)
    write_compressed("compressed")
    write_deflated("deflated")


if __name__ == "__main__":
    main()
