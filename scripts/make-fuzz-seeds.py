#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets (tests/<lib>/[<folder>/]fuzz/corpus/<Target>/).

Valid files are written by the field's tools: Teem's unu and tend (teem-apps) for NRRD, nibabel
(python3-nibabel) for NIfTI-1, NIfTI-2 and Analyze, pydicom (python3-pydicom) for DICOM (with dcmtk's DICOMDIR
and JPEG-compressed slice of the image-file tests' data, tests/workspace/data/dicom/other, and dcmtk's JPEG-LS
and JPEG baseline slices), VTK's own
writers (python3-vtk9) for legacy VTK data sets, MetaImage (VTK's MetaIO writer), PNG, JPEG and TIFF,
tifffile (python3-tifffile) for TIFF files of tiles, planes and wide samples, and kelvix-make-atlas (ITK's writers, built with the rest) for the atlas folder. Damaged files are those
valid files changed in the one place a report names, each named after what it is. Kretz VOL, raw,
points and prototypes files have no tool of the field: they are written here byte by byte.

Debian packages: teem-apps python3-nibabel python3-pydicom python3-vtk9 python3-tifffile python3-pil pbzip2 (none is
needed to build or test). Usage, from anywhere, with the system's Python:
    /usr/bin/python3 scripts/make-fuzz-seeds.py [build folder holding tools/kelvix-make-atlas]
Files of the same name are replaced; other files of the corpora are kept.

Seeds too large to keep in git (BUILT_SEEDS) are not written into the corpora: the build writes them into
the build folder, beside the replay and the fuzzer that read them, with nothing but Python:
    python3 scripts/make-fuzz-seeds.py --built <lib> <folder> <Target>...
writes the built seeds of each target named into <folder>/<Target>/, which then holds nothing else.
"""

import gzip
import io
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
SEPARATOR = b"\n--kelvix-next-file--\n"  # tests/testing/FuzzUtil.h
BUILD = None  # the build folder holding tools/kelvix-make-atlas (main)
WORK = None  # the tools' working folder, removed at the end (main)


def import_tools():
    """The field's tools: the corpora need them, the built seeds do not (a build has Python alone)."""
    global nibabel, numpy, pydicom, vtk, Dataset, FileMetaDataset, ExplicitVRLittleEndian
    import nibabel
    import numpy
    import pydicom
    import vtk
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian


def seed(lib, target, name, data):
    # Beside the target's source: tests/<lib>/fuzz/ or, in a library laid out in folders, tests/<lib>/<folder>/fuzz/.
    sources = sorted((ROOT / "tests" / lib).glob(f"**/fuzz/{target}.cxx"))
    folder = (sources[0].parent if sources else ROOT / "tests" / lib / "fuzz") / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def split(selector, *files):
    """An input in the layout of kelvixfuzz::SplitInput: selector digit, then name line and bytes."""
    return str(selector).encode() + SEPARATOR.join(n.encode() + b"\n" + d for n, d in files)


def run(*command):
    done = subprocess.run([str(c) for c in command], cwd=WORK, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(str(c) for c in command)}:\n{done.stderr}")


# The two comment lines unu puts at the top of every NRRD header (a pointer to the format's web page): they
# tell the readers nothing, and the seeds are smaller without them.
UNU_COMMENT = re.compile(rb"# Complete NRRD file format [a-z]+ at:\n# http://teem\.sourceforge\.net/nrrd/format\.html\n")


def read(name):
    return UNU_COMMENT.sub(b"", (WORK / name).read_bytes())


def replace(data, old, new):
    assert old in data, old
    return data.replace(old, new, 1)


def flipped_member(data):
    """A gzip member of `data` with the first bit flipped in its deflate stream that still inflates to
    as many bytes, but other ones; the trailer (CRC and length) stays that of the good data."""
    member = bytearray(gzip.compress(data, 9, mtime=0))
    for bit in range(8 * 10, 8 * (len(member) - 8)):
        member[bit // 8] ^= 1 << (bit % 8)
        try:
            out = zlib.decompressobj(-15).decompress(bytes(member[10:-8]))
        except zlib.error:
            out = b""
        if len(out) == len(data) and out != data:
            return bytes(member)
        member[bit // 8] ^= 1 << (bit % 8)
    raise RuntimeError("no bit flip keeps the length")


def wrong_length_trailer(data):
    member = bytearray(gzip.compress(data, 9, mtime=0))
    member[-4:] = struct.pack("<I", 255)
    return bytes(member)


# ---------------------------------------------------------------- NRRD (unu, tend)

def nrrd_seeds():
    target = "NrrdFilesFuzz"
    put = lambda name, *files, sel=0: seed("workspace", target, name, split(sel, *files))
    (WORK / "v.raw").write_bytes(numpy.arange(24, dtype="<f4").tobytes())
    run("teem-unu", "make", "-i", "v.raw", "-t", "float", "-s", 4, 3, 2, "-en", "little", "-sp", 1, 1, 2.5, "-o",
        "a.nrrd")
    for enc in ("raw", "ascii", "hex", "gzip"):
        run("teem-unu", "save", "-f", "nrrd", "-e", enc, "-i", "a.nrrd", "-o", f"{enc}.nrrd")
        put(f"scalar-{enc}.nrrd", (f"{enc}.nrrd", read(f"{enc}.nrrd")))
        run("teem-unu", "save", "-f", "nrrd", "-e", enc, "-i", "a.nrrd", "-o", f"d{enc}.nhdr")
        data = next(p for p in WORK.iterdir() if p.name.startswith(f"d{enc}.") and p.suffix != ".nhdr")
        put(f"scalar-{enc}-detached.nhdr", (f"d{enc}.nhdr", read(f"d{enc}.nhdr")), (data.name, data.read_bytes()))
    # Labels for "Load ROIs".
    (WORK / "l.raw").write_bytes(bytes(range(24)))
    run("teem-unu", "make", "-i", "l.raw", "-t", "uchar", "-s", 4, 3, 2, "-o", "labels.nrrd")
    put("labels-uchar.nrrd", ("labels.nrrd", read("labels.nrrd")), sel=3)
    # Tensors for "Open Tensor": seven components, the mask first.
    run("teem-tend", "helix", "-s", 3, 3, 2, "-o", "helix.nrrd")
    put("tensor-helix.nrrd", ("helix.nrrd", read("helix.nrrd")), sel=1)
    run("teem-unu", "save", "-f", "nrrd", "-e", "gzip", "-i", "helix.nrrd", "-o", "helixz.nhdr")
    put("tensor-helix-gzip-detached.nhdr", ("helixz.nhdr", read("helixz.nhdr")), ("helixz.raw.gz", read("helixz.raw.gz")),
        sel=1)
    # A DWI set: one baseline and six weighted channels of 2 x 2 x 1 voxels.
    gradients = ["0 0 0", "1 0 0", "0 1 0", "0 0 1", "0.7071 0.7071 0", "0.7071 0 0.7071", "0 0.7071 0.7071"]
    # unu make's -kv splits values holding blanks: the DWMRI keys are put into its header here.
    keys = "".join(f"DWMRI_gradient_{i:04d}:={g}\n" for i, g in enumerate(gradients))
    keys = ("modality:=DWMRI\nDWMRI_b-value:=1000\n" + keys).encode()
    with_keys = lambda name: replace(read(name), b"\nencoding:", b"\n" + keys[:-1] + b"\nencoding:")
    (WORK / "dwi.raw").write_bytes(numpy.linspace(100, 30, 28, dtype="<f4").tobytes())
    dwi = ["-t", "float", "-s", 7, 2, 2, 1, "-k", "list", "domain", "domain", "domain", "-en", "little"]
    run("teem-unu", "make", "-i", "dwi.raw", *dwi, "-o", "dwi.nrrd")
    (WORK / "dwi.nrrd").write_bytes(with_keys("dwi.nrrd"))
    put("dwi-raw.nrrd", ("dwi.nrrd", read("dwi.nrrd")), sel=2)
    run("teem-unu", "save", "-f", "nrrd", "-e", "gzip", "-i", "dwi.nrrd", "-o", "dwiz.nhdr")
    put("dwi-gzip-detached.nhdr", ("dwiz.nhdr", read("dwiz.nhdr")), ("dwiz.raw.gz", read("dwiz.raw.gz")), sel=2)
    assert b"DWMRI_gradient_0006:=0 0.7071 0.7071" in read("dwiz.nhdr")

    # Damaged: gzip data whose length trailer (the length modulo 2^32) agrees with a far larger
    # declared size, or whose bytes or trailer are wrong.
    def header_only(name, sizes, data_name, extra=()):
        run("teem-unu", "make", "-h", "-i", data_name, "-e", "gzip", "-t", "float", "-s", *sizes, *extra, "-o", name)
        return read(name)

    four_mib = gzip.compress(bytes(4 << 20), 9, mtime=0)
    put("damaged-gzip-4MiB-member-declares-1025x1024x1024.nhdr",
        ("big.nhdr", header_only("big.nhdr", (1025, 1024, 1024), "big.raw.gz")), ("big.raw.gz", four_mib))
    empty_after = gzip.compress(bytes(4200000), 9, mtime=0) + gzip.compress(b"", 9, mtime=0)
    put("damaged-gzip-empty-member-after-4.2MB-declares-1024^3.nhdr",
        ("big.nhdr", header_only("big.nhdr", (1024, 1024, 1024), "big.raw.gz")), ("big.raw.gz", empty_after))
    # A DWI set declaring 2^32 + 4,599,936 bytes over 4.6 MB of data: 7 x 1 x 1 x k floats.
    k = (2**32 + 4599936) // 28
    actual = 28 * k - 2**32
    run("teem-unu", "make", "-h", "-i", "dwibig.raw.gz", "-e", "gzip", *dwi[:2], "-s", 7, 1, 1, k, *dwi[7:], "-o",
        "dwibig.nhdr")
    put("damaged-gzip-dwi-declares-4.4GB-over-4.6MB.nhdr", ("dwibig.nhdr", with_keys("dwibig.nhdr")),
        ("dwibig.raw.gz", gzip.compress(bytes(actual), 9, mtime=0)), sel=2)
    values = numpy.arange(64, dtype="<f4").tobytes()
    member = flipped_member(values)
    header64 = header_only("v64.nhdr", (4, 4, 4), "v64.raw.gz")
    put("damaged-gzip-right-trailer-damaged-bytes.nhdr", ("v64.nhdr", header64), ("v64.raw.gz", bytes(member)))
    put("damaged-gzip-complete-data-wrong-length-trailer.nhdr", ("v64.nhdr", header64),
        ("v64.raw.gz", wrong_length_trailer(values)))
    # A detached data file that is a named pipe (FuzzUtil makes ".fifo" files so).
    run("teem-unu", "make", "-h", "-i", "data.fifo", "-t", "float", "-s", 4, 3, 2, "-o", "fifo.nhdr")
    put("damaged-data-file-is-a-fifo.nhdr", ("fifo.nhdr", read("fifo.nhdr")), ("data.fifo", b""))


def data_file_seeds():
    """Headers naming their data files by a pattern or a list with a named pipe among them, the
    standard input, or a pattern Teem cannot fill soundly (two numbers, a number wider than the ten
    digits it makes room for)."""
    put = lambda name, *files: seed("workspace", "NrrdFilesFuzz", name, split(0, *files))
    run("teem-unu", "make", "-h", "-i", "data.raw", "-t", "float", "-s", 4, 3, 2, "-o", "named.nhdr")
    named = lambda spec: replace(read("named.nhdr"), b"data file: ./data.raw", b"data file: " + spec)
    put("damaged-data-files-pattern-with-a-pipe.nhdr", ("named.nhdr", named(b"slice%d.fifo 0 1 1 2")),
        ("slice0.fifo", b""), ("slice1.fifo", b""))
    put("damaged-data-files-list-with-a-pipe.nhdr", ("named.nhdr", named(b"LIST 2\nslice0.raw\nslice1.fifo")),
        ("slice0.raw", bytes(48)), ("slice1.fifo", b""))
    put("damaged-data-file-standard-input.nhdr", ("named.nhdr", named(b"-")))
    put("damaged-data-files-pattern-two-numbers.nhdr", ("named.nhdr", named(b"slice%d-%d.raw 0 1 1 2")))
    put("damaged-data-files-pattern-wider-than-ten-digits.nhdr", ("named.nhdr", named(b"slice%040d.raw 0 1 1 2")))


def pattern_and_long_line_seeds():
    """Patterns of data file names whose numbers Teem reads as ints, wrapping what lies beyond 32 bits
    (4294967297 as 1: a pattern of forty digits then got past the check into Teem's room for ten), and
    counts in a loop that never ends past the largest int, or that name no file; the same behind a
    comment longer than 64 KiB, where the check stopped reading; the zero flag before a width of ten;
    a DWI header Teem refuses after it opened the attached data (which the DWI reader closed again),
    and DWI headers with lines longer than 64 KiB before and in their gradient keys, which Teem reads whole."""
    nrrd = lambda name, sel, *files: seed("workspace", "NrrdFilesFuzz", name, split(sel, *files))
    header = b"NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 2 3\nencoding: raw\n"
    slices = lambda fmt, numbers: [(fmt % k, bytes([k % 256]) * 4) for k in numbers]
    long_comment = b"#" + b"c" * 70000 + b"\n"
    nrrd("damaged-data-files-pattern-forty-digits-step-4294967297.nhdr", 0,
         ("s.nhdr", header + b"data file: s%040d 1 3 4294967297\n"), *slices("s%040d", (1, 2, 3)))
    nrrd("damaged-data-files-pattern-forty-digits-behind-a-comment-of-70000-characters.nhdr", 3,
         ("s.nhdr", header + long_comment + b"data file: s%040d 1 3 4294967297\n"), *slices("s%040d", (1, 2, 3)))
    nrrd("damaged-data-files-pattern-step-4294967297.nhdr", 3,
         ("s.nhdr", header + b"data file: s%d 1 3 4294967297\n"), *slices("s%d", (1, 2, 3)))
    nrrd("damaged-data-files-pattern-count-past-the-largest-int.nhdr", 0,
         ("s.nhdr", header + b"data file: s%d 2147483647 2147483647 1\n"), ("s2147483647", bytes(16)))
    nrrd("damaged-data-files-pattern-numbers-never-reach-the-last.nhdr", 3,
         ("s.nhdr", header + b"data file: s%d 0 -1610612736 2 3\n"), *slices("s%d", (0, 2)))
    nrrd("good-data-files-pattern-zero-flag-width-ten.nhdr", 3,
         ("s.nhdr", header + b"data file: s%010d 1 3 1\n"), *slices("s%010d", (1, 2, 3)))
    nrrd("good-data-files-pattern-behind-a-comment-of-70000-characters.nhdr", 0,
         ("s.nhdr", header + long_comment + b"data file: s%d 1 3 1\n"), *slices("s%d", (1, 2, 3)))
    nrrd("damaged-dwi-kinds-rgb-color-on-an-axis-of-2.nrrd", 2,
         ("rgb.nrrd", b"NRRD0004\ntype: uchar\ndimension: 4\nsizes: 2 1 1 2\nkinds: space space space RGB-color\n"
                      b"encoding: raw\n\n" + bytes(4)))
    keys = (b"DWMRI_b-value:=1000\n" + b"".join(b"DWMRI_gradient_%04d:= %s\n" % (i, g) for i, g in enumerate(
        [b"0 0 0", b"1 0 0", b"0 1 0", b"0 0 1", b"0.7071 0.7071 0", b"0.7071 0 0.7071", b"0 0.7071 0.7071"])))
    dwi = b"NRRD0004\ntype: float\ndimension: 4\nsizes: 7 2 1 1\nkinds: list domain domain domain\n" \
          b"endian: little\nencoding: raw\n"
    voxels = struct.pack("<14f", *range(1, 15))
    # A comment of 65537 characters: its last character alone past the bound read as a blank line.
    nrrd("good-dwi-comment-of-65537-characters-before-the-gradients.nrrd", 2,
         ("long.nrrd", dwi + b"#" + b"c" * 65536 + b"\n" + keys + b"\n" + voxels))
    long_gradient = replace(keys, b"DWMRI_gradient_0003:= 0 0 1", b"DWMRI_gradient_0003:= 0 0 1" + b" " * 70000)
    nrrd("good-dwi-gradient-line-of-70027-characters.nrrd", 2, ("long.nrrd", dwi + long_gradient + b"\n" + voxels))
    dwi_keys = lambda name, data: seed("formats", "NrrdDWIHeaderFuzz", name, data)
    dwi_keys("good-key-line-of-65537-characters-before-the-gradients", b"note:=" + b"n" * 65531 + b"\n" + keys)
    dwi_keys("good-gradient-line-of-70027-characters", long_gradient)


def pattern_of_one_file_seeds():
    """Compressed data in the one file a pattern names ("data file: w%d.raw 1 1 1"), which Teem keeps open
    as a file named alone and which the checks took for the header itself ("not gzip data"): the header
    and data as unu saves them, the header's data file line made the pattern."""
    nrrd = lambda name, sel, *files: seed("workspace", "NrrdFilesFuzz", name, split(sel, *files))
    (WORK / "six.raw").write_bytes(bytes(range(1, 7)))
    run("teem-unu", "make", "-i", "six.raw", "-t", "uchar", "-s", 3, 2, 1, "-o", "six.nrrd")
    run("teem-tend", "helix", "-s", 2, 2, 1, "-o", "helix.nrrd")
    for enc, ending in (("gzip", ".gz"), ("bzip2", ".bz2")):
        for volume, sel, role in (("six", 0, ""), ("six", 3, "-labels"), ("helix", 1, "-tensors")):
            run("teem-unu", "save", "-f", "nrrd", "-e", enc, "-i", f"{volume}.nrrd", "-o", f"{volume}-{enc}.nhdr")
            data = (WORK / f"{volume}-{enc}.raw{ending}").read_bytes()
            # unu make writes the pattern; the rest of the header as unu save wrote it.
            header = re.sub(rb"data file: [^\n]*", b"data file: w%d.raw 1 1 1", read(f"{volume}-{enc}.nhdr"))
            nrrd(f"good-{enc}-data-file-pattern-of-one-file{role}.nhdr", sel, ("w.nhdr", header), ("w1.raw", data))
            if volume == "six" and sel == 0:
                nrrd(f"damaged-{enc}-data-file-pattern-of-one-file-cut-short.nhdr", sel, ("w.nhdr", header),
                     ("w1.raw", data[:len(data) - 6]))


# ---------------------------------------------------------------- NIfTI-1, NIfTI-2, Analyze (nibabel)

def nifti_bytes(image, name):
    path = WORK / name
    nibabel.save(image, str(path))
    return path.read_bytes()


def nifti_seeds():
    target = "NiftiFilesFuzz"
    put = lambda name, *files, sel=0: seed("workspace", target, name, split(sel, *files))
    affine = numpy.diag([1.5, 1.5, 2.0, 1.0])
    data = numpy.arange(24, dtype="<f4").reshape(4, 3, 2)
    valid = nifti_bytes(nibabel.Nifti1Image(data, affine), "f.nii")
    put("nifti1-float.nii", ("f.nii", valid))
    put("nifti1-float.nii.gz", ("f.nii.gz", nifti_bytes(nibabel.Nifti1Image(data, affine), "f.nii.gz")))
    pair = nibabel.Nifti1Pair(data, affine)
    nibabel.save(pair, str(WORK / "p.img"))
    put("nifti1-pair.hdr", ("p.hdr", read("p.hdr")), ("p.img", read("p.img")))
    analyze = nibabel.AnalyzeImage(data.astype("<i2"), affine)
    nibabel.save(analyze, str(WORK / "a.img"))
    put("analyze-int16.hdr", ("a.hdr", read("a.hdr")), ("a.img", read("a.img")))
    labels = numpy.arange(24, dtype=numpy.uint8).reshape(4, 3, 2)
    put("labels-uchar.nii", ("l.nii", nifti_bytes(nibabel.Nifti1Image(labels, affine), "l.nii")), sel=1)

    # Good files the readers refuse today: integers with a scale factor, as converters write them.
    def scaled(kind, slope, inter, name):
        image = nibabel.Nifti1Image(numpy.arange(24).reshape(4, 3, 2).astype(kind), affine)
        image.header.set_slope_inter(slope, inter)
        return nifti_bytes(image, name)

    put("good-int16-slope-0.5.nii", ("s.nii", scaled("<i2", 0.5, 0, "s.nii")))
    put("good-int16-slope-0.5.nii.gz", ("s.nii.gz", scaled("<i2", 0.5, 0, "s.nii.gz")))
    put("good-uint8-slope-2-intercept-10.nii", ("u.nii", scaled(numpy.uint8, 2, 10, "u.nii")))
    # NIfTI-2, which the toolkit does not read.
    n2 = nibabel.Nifti2Image(data, affine)
    put("nifti2.nii", ("n2.nii", nifti_bytes(n2, "n2.nii")))
    put("nifti2.nii.gz", ("n2.nii.gz", nifti_bytes(n2, "n2.nii.gz")))
    nibabel.save(nibabel.Nifti2Pair(data, affine), str(WORK / "n2p.img"))
    put("nifti2-pair.hdr", ("n2p.hdr", read("n2p.hdr")), ("n2p.img", read("n2p.img")))

    # Damaged: one field changed in the valid file.
    def patched(base, offset, fmt, value):
        out = bytearray(base)
        struct.pack_into(fmt, out, offset, value)
        return bytes(out)

    put("damaged-srow-minus-inf.nii", ("i.nii", patched(valid, 280 + 4, "<f", float("-inf"))))
    srow_inf = patched(patched(valid, 0, "<i", 0), 280 + 4, "<f", float("-inf"))
    put("damaged-sizeof_hdr-0-srow-minus-inf.nii", ("d.nii", srow_inf))
    pair_hdr = patched(patched(read("p.hdr"), 0, "<i", 0), 280 + 4, "<f", float("-inf"))
    put("damaged-sizeof_hdr-0-srow-minus-inf-pair.hdr", ("d.hdr", pair_hdr), ("d.img", read("p.img")))
    put("damaged-magic-not-n+1-48-bytes-of-data.nii",
        ("m.nii", replace(valid, b"n+1\x00", b"nX1\x00")[:352 + 48]))
    put("damaged-nul-at-byte-43.nii", ("z.nii", patched(valid, 43, "<B", 0)))
    zero_sform = bytearray(valid)
    struct.pack_into("<hh", zero_sform, 252, 0, 1)  # qform_code 0, sform_code 1
    struct.pack_into("<12f", zero_sform, 280, *([0.0] * 12))
    put("damaged-all-zero-sform-qform-code-0.nii", ("s0.nii", bytes(zero_sform)))
    put("damaged-dim2-minus-5.nii", ("n5.nii", patched(valid, 44, "<h", -5)))
    put("damaged-dim2-minus-24.nii", ("n24.nii", patched(valid, 44, "<h", -24)))
    put("damaged-gzip-right-trailer-damaged-bytes.nii.gz", ("g.nii.gz", flipped_member(valid)))
    put("damaged-gzip-complete-data-wrong-length-trailer.nii.gz", ("g.nii.gz", wrong_length_trailer(valid)))

    # A pair opened by its voxels: the header beside them is read and checked whole.
    put("good-nifti1-pair-opened-by-img.img", ("p.img", read("p.img")), ("p.hdr", read("p.hdr")))
    nan_srow_z = patched(read("p.hdr"), 280 + 32, "<f", float("nan"))
    for sel, road in ((0, ""), (1, "-labels")):
        put(f"damaged-pair-opened-by-img-srow_z-nan{road}.img", ("p.img", read("p.img")), ("p.hdr", nan_srow_z),
            sel=sel)
    put("damaged-pair-opened-by-img-data-cut-50-of-96.img", ("p.img", read("p.img")[:50]), ("p.hdr", read("p.hdr")))
    put("damaged-pair-opened-by-img-empty.img", ("p.img", b""), ("p.hdr", read("p.hdr")))
    put("nifti2-pair-opened-by-img.img", ("n2p.img", read("n2p.img")), ("n2p.hdr", read("n2p.hdr")))
    put("nifti2-pair-opened-by-img-labels.img", ("n2p.img", read("n2p.img")), ("n2p.hdr", read("n2p.hdr")), sel=1)
    # A single file's voxels after its header and an extension; and offsets inside the header or the
    # extension flags, which nibabel refuses.
    extended = nibabel.Nifti1Image(data, affine)
    extended.header.extensions.append(nibabel.nifti1.Nifti1Extension("comment", b"written by nibabel"))
    put("good-nifti1-with-extension.nii", ("e.nii", nifti_bytes(extended, "e.nii")))
    for offset in (0, 255.5, 300, 348, 351):
        put(f"damaged-vox_offset-{offset:g}.nii", ("v.nii", patched(valid, 108, "<f", offset)))
    put("damaged-magic-nX1.nii", ("m.nii", replace(valid, b"n+1\x00", b"nX1\x00")))
    put("damaged-not-nifti-18-bytes.nii", ("t.nii", b"not a NIfTI header"))
    # Values a volume of floats cannot hold: 116 of 120 int16 voxels scaled beyond a float, doubles
    # beyond a float's range or too close to 0 for it.
    ramp = nibabel.Nifti1Image(numpy.arange(120, dtype="<i2").reshape(5, 4, 6), affine)
    ramp.header.set_slope_inter(1e38, 0)
    put("damaged-int16-scl_slope-1e38.nii", ("s.nii", nifti_bytes(ramp, "s.nii")))
    for name, value in (("1e39", 1e39), ("1e-50", 1e-50)):
        doubles = numpy.arange(24, dtype="<f8").reshape(4, 3, 2)
        doubles[1, 1, 0] = value
        put(f"damaged-double-{name}.nii", ("d.nii", nifti_bytes(nibabel.Nifti1Image(doubles, affine), "d.nii")))
    # Float labels that are no numbers, which the NIfTI library would read as label 0.
    nan_labels = numpy.arange(24, dtype="<f4").reshape(4, 3, 2)
    nan_labels[1, 1, 0] = numpy.nan
    put("damaged-float-labels-nan.nii", ("l.nii", nifti_bytes(nibabel.Nifti1Image(nan_labels, affine), "l.nii")), sel=1)
    nifti_placement_seeds()
    nifti_layout_seeds()


def nifti_placement_seeds():
    """Volumes nibabel places in the unit xyzt_units gives (the toolkit left their origin in metres or
    microns), and by an sform alone of small voxels (which the toolkit refused)."""
    target = "NiftiFilesFuzz"
    put = lambda name, *files, sel=0: seed("workspace", target, name, split(sel, *files))
    data = numpy.arange(24, dtype="<f4").reshape(4, 3, 2)

    def placed(size, offset, units, sform_alone=False, pair=False):
        affine = numpy.diag([size, size, 1.5 * size, 1.0])
        affine[:3, 3] = offset
        image = (nibabel.Nifti1Pair if pair else nibabel.Nifti1Image)(data, affine)
        image.header.set_xyzt_units(units)
        image.set_sform(affine, code=1)
        image.set_qform(None if sform_alone else affine, code=0 if sform_alone else 1)
        return image

    put("good-xyzt-units-metres.nii", ("m.nii", nifti_bytes(placed(0.002, (0.01, 0.02, 0.03), "meter"), "m.nii")))
    put("good-xyzt-units-microns.nii", ("u.nii", nifti_bytes(placed(2.0, (10, 20, 30), "micron"), "u.nii")))
    put("good-xyzt-units-metres-labels.nii",
        ("l.nii", nifti_bytes(placed(0.002, (0.01, 0.02, 0.03), "meter"), "l.nii")), sel=1)
    put("good-sform-only-voxels-0.002mm.nii",
        ("s.nii", nifti_bytes(placed(0.002, (1, 2, 3), "mm", sform_alone=True), "s.nii")))
    nibabel.save(placed(0.002, (0.01, 0.02, 0.03), "meter", sform_alone=True, pair=True), str(WORK / "sp.img"))
    put("good-sform-only-metres-voxels-0.002m-pair.hdr", ("sp.hdr", read("sp.hdr")), ("sp.img", read("sp.img")))
    # Refused before the toolkit comes to the transform: it stays refused with an sform alone.
    matrix = placed(0.002, (1, 2, 3), "mm", sform_alone=True)
    matrix.header.set_intent("general matrix", (1, 1))
    put("damaged-sform-only-intent-general-matrix.nii", ("g.nii", nifti_bytes(matrix, "g.nii")))


def nifti_layout_seeds():
    """Several values a voxel under each intent a vector is written with, symmetric matrices (of six
    values, and of counts no triangle holds), colours with and without a slope, complex numbers, integers
    above 2^24 scaled, and a slice off the origin: single files on both of the target's roads, and a pair."""
    put = lambda name, *files, sel=0: seed("workspace", "NiftiFilesFuzz", name, split(sel, *files))

    def written(image, name, slope=None, inter=0.0):
        data = bytearray(nifti_bytes(image, name))
        if slope is not None:
            struct.pack_into("<2f", data, 112, slope, inter)  # as a converter sets the scale factor
        return bytes(data)

    ramp = numpy.arange(1, 13, dtype="<f4")
    for intent, name in (("vector", "vector"), ("displacement vector", "displacement"), ("rgb vector", "rgbvector"),
                         (None, "no-intent")):
        image = nibabel.Nifti1Image(ramp.reshape(2, 2, 1, 1, 3, order="F"), numpy.eye(4))
        if intent:
            image.header.set_intent(intent)
        put(f"good-{name}-3-values-a-voxel.nii", ("v.nii", written(image, "v.nii")))
    vector2 = nibabel.Nifti1Image(ramp.reshape(2, 3, 1, 1, 2, order="F"), numpy.eye(4))
    vector2.header.set_intent("vector")
    put("good-vector-2-values-a-voxel-labels.nii", ("v.nii", written(vector2, "v.nii")), sel=1)
    for count in (7, 11):
        matrix = nibabel.Nifti1Image(numpy.arange(1, count + 1, dtype="<f4").reshape(1, 1, 1, 1, count), numpy.eye(4))
        matrix.header.set_intent("symmetric matrix")
        put(f"damaged-symmetric-matrix-of-{count}-values.nii", ("m.nii", written(matrix, "m.nii")))
    six = numpy.array([[3, -1, 4, 1, 5, 9], [2, 6, -5, 3, 5, 8]], dtype="<i2").reshape(2, 1, 1, 1, 6)
    matrix = nibabel.Nifti1Image(six, numpy.eye(4))
    matrix.header.set_intent("symmetric matrix")
    put("good-symmetric-matrix-int16-slope-0.5.nii", ("m.nii", written(matrix, "m.nii", 0.5, 1.0)))
    rgb = numpy.zeros((3, 2, 1), dtype=[("R", "u1"), ("G", "u1"), ("B", "u1")])
    rgb["R"], rgb["G"], rgb["B"] = 200, 100, 7
    put("good-rgb24.nii", ("c.nii", written(nibabel.Nifti1Image(rgb, numpy.eye(4)), "c.nii")))
    put("good-rgb24-slope-3.nii", ("c.nii", written(nibabel.Nifti1Image(rgb, numpy.eye(4)), "c.nii", 3.0, 2.0)))
    rgba = numpy.zeros((3, 2, 1), dtype=[("R", "u1"), ("G", "u1"), ("B", "u1"), ("A", "u1")])
    rgba["R"], rgba["A"] = 90, 2
    put("good-rgba32-slope-3.nii", ("c.nii", written(nibabel.Nifti1Image(rgba, numpy.eye(4)), "c.nii", 3.0, 2.0)))
    complex64 = (numpy.arange(4) + 1j * numpy.arange(4)).astype(numpy.complex64).reshape(2, 2, 1)
    put("good-complex64.nii", ("z.nii", written(nibabel.Nifti1Image(complex64, numpy.eye(4)), "z.nii")))
    big = (numpy.arange(6) + (1 << 24) + 1).astype("<i4").reshape(3, 2, 1)
    put("good-int32-above-2-24-intercept-0.5.nii", ("i.nii", written(nibabel.Nifti1Image(big, numpy.eye(4)), "i.nii",
                                                                      1.0, 0.5)))
    affine = numpy.diag([2.0, 2.0, 3.0, 1.0])
    affine[:3, 3] = [5, 6, 7]
    put("good-slice-at-z-7-3-mm-thick.nii",
        ("s.nii", written(nibabel.Nifti1Image(numpy.arange(6, dtype="<f4").reshape(3, 2), affine), "s.nii")))
    pair = nibabel.Nifti1Pair(ramp.reshape(2, 2, 1, 1, 3, order="F"), numpy.eye(4))
    nibabel.save(pair, str(WORK / "vp.img"))
    put("good-no-intent-3-values-a-voxel-pair.hdr", ("vp.hdr", read("vp.hdr")), ("vp.img", read("vp.img")))


def nifti_layout_road_seeds():
    """Layouts decided from the data type, the intent and the axes together: colours of one a voxel under
    intent vector and symmetric matrix, axes past the fifth, general matrices, colours several to a
    voxel, counts a colour takes or not, and symmetric matrices of two volumes or scaled past a float, on
    the colour road and the tensor road (pairs, as the registry reads) as well as "Open Scalar"."""
    put = lambda name, *files, sel=0: seed("workspace", "NiftiFilesFuzz", name, split(sel, *files))

    def pair(image, stem, slope=None):
        nibabel.save(nibabel.Nifti1Pair(image.dataobj, image.affine, image.header), str(WORK / (stem + ".img")))
        header = bytearray(read(stem + ".hdr"))
        if slope is not None:
            struct.pack_into("<2f", header, 112, slope, 0.0)
        return (stem + ".hdr", bytes(header)), (stem + ".img", read(stem + ".img"))

    def image(data, intent=None, params=()):
        made = nibabel.Nifti1Image(data, numpy.eye(4))
        if intent:
            made.header.set_intent(intent, params)
        return made

    rgb = numpy.zeros((3, 2, 1), dtype=[("R", "u1"), ("G", "u1"), ("B", "u1")])
    rgb["R"], rgb["G"], rgb["B"] = 200, 100, 7
    for intent in ("vector", "symmetric matrix"):
        tag = intent.split()[0]
        colours = image(rgb, intent)
        put(f"good-rgb24-intent-{tag}.nii", ("c.nii", nifti_bytes(colours, "c.nii")))
        put(f"good-rgb24-intent-{tag}-colours-pair.hdr", *pair(colours, "c"), sel=2)
        axis6 = image(numpy.arange(8, dtype="<f4").reshape(2, 2, 1, 1, 1, 2), intent)
        put(f"good-axis-6-of-2-intent-{tag}.nii", ("a.nii", nifti_bytes(axis6, "a.nii")))
        put(f"good-axis-6-of-2-intent-{tag}-tensors-pair.hdr", *pair(axis6, "a"), sel=3)
    ones = image(numpy.arange(4, dtype="<f4").reshape(2, 2, 1, 1, 1, 1), "vector")
    put("good-axis-6-of-1-intent-vector.nii", ("o.nii", nifti_bytes(ones, "o.nii")))
    several = image(numpy.concatenate([rgb[:2, :1, :1, None, None]] * 3, axis=4), "vector")
    put("good-rgb24-3-colours-a-voxel-colours-pair.hdr", *pair(several, "s"), sel=2)
    axis6 = image(numpy.arange(12, dtype="<f4").reshape(2, 1, 1, 1, 3, 2), "vector")
    put("good-vector-3-values-a-voxel-axis-6-of-2.nii", ("v.nii", nifti_bytes(axis6, "v.nii")))
    general = image(numpy.arange(12, dtype="<f4").reshape(2, 1, 1, 1, 6), "general matrix", (2, 3))
    put("good-general-matrix-2-by-3-tensors-pair.hdr", *pair(general, "g"), sel=3)
    for count in (4, 21):
        vector = image(numpy.arange(2 * count, dtype="<f4").reshape(2, 1, 1, 1, count), "vector")
        put(f"good-vector-{count}-values-a-voxel-colours-pair.hdr", *pair(vector, "v"), sel=2)
    volumes = image(numpy.arange(24, dtype="<f4").reshape(2, 1, 1, 2, 6), "symmetric matrix")
    put("good-symmetric-matrix-2-volumes-tensors-pair.hdr", *pair(volumes, "m"), sel=3)
    six = numpy.array([[1, 0, 1, 2, 0, 1], [2, 1, 0, 1, 1, 3]], dtype="<i2").reshape(2, 1, 1, 1, 6)
    huge = image(six, "symmetric matrix")
    put("good-symmetric-matrix-int16-slope-3e38-tensors-pair.hdr", *pair(huge, "h", 3e38), sel=3)
    put("good-symmetric-matrix-int16-tensors-pair.hdr", *pair(huge, "t"), sel=3)
    series = image(numpy.arange(24, dtype="<i2").reshape(2, 2, 2, 3))
    put("good-int16-3-volumes-tensors-pair.hdr", *pair(series, "n"), sel=3)


def nifti_label_pair_seeds():
    """The DTI panel's "Load ROI" reads NIfTI labels through the registry, which takes pairs only."""
    put = lambda name, *files: seed("tractography", "ROIFileFuzz", name, split(0, *files))
    affine = numpy.diag([1.5, 1.5, 2.0, 1.0])
    labels = numpy.arange(24, dtype=numpy.uint8).reshape(4, 3, 2)
    nibabel.save(nibabel.Nifti1Pair(labels, affine), str(WORK / "lp.img"))
    put("labels-uchar-nifti-pair.hdr", ("lp.hdr", read("lp.hdr")), ("lp.img", read("lp.img")))
    floats = labels.astype("<f4")
    floats[1, 1, 0] = numpy.nan
    nibabel.save(nibabel.Nifti1Pair(floats, affine), str(WORK / "nanp.img"))
    put("damaged-float-labels-nan-nifti-pair.hdr", ("nanp.hdr", read("nanp.hdr")), ("nanp.img", read("nanp.img")))
    put("damaged-float-labels-nan-nifti-pair-opened-by-img.img", ("nanp.img", read("nanp.img")),
        ("nanp.hdr", read("nanp.hdr")))
    nibabel.save(nibabel.Nifti2Pair(floats, affine), str(WORK / "n2p.img"))
    put("nifti2-pair.hdr", ("n2p.hdr", read("n2p.hdr")), ("n2p.img", read("n2p.img")))
    put("nifti2-pair-opened-by-img.img", ("n2p.img", read("n2p.img")), ("n2p.hdr", read("n2p.hdr")))


# ---------------------------------------------------------------- MetaImage (VTK's MetaIO writer)

def meta_write(image, name, compressed):
    writer = vtk.vtkMetaImageWriter()
    writer.SetInputData(image)
    writer.SetFileName(str(WORK / name))
    writer.SetCompression(compressed)
    writer.Write()
    return read(name)


def image_data(dims, kind, values):
    image = vtk.vtkImageData()
    image.SetDimensions(*dims)
    image.SetSpacing(1.0, 1.0, 2.5)
    image.AllocateScalars(kind, 1)
    scalars = image.GetPointData().GetScalars()
    for i, v in enumerate(values):
        scalars.SetTuple1(i, v)
    return image


def metaimage_seeds(lib, target, selector_scalar, selector_labels):
    put = lambda name, *files, sel: seed(lib, target, name, split(sel, *files))
    floats = image_data((4, 3, 2), vtk.VTK_FLOAT, [i * 0.5 for i in range(24)])
    labels = image_data((8, 8, 8), vtk.VTK_UNSIGNED_CHAR, [i % 34 for i in range(512)])
    if selector_scalar is not None:
        put("float-local.mha", ("f.mha", meta_write(floats, "f.mha", False)), sel=selector_scalar)
        put("float-local-compressed.mha", ("fz.mha", meta_write(floats, "fz.mha", True)), sel=selector_scalar)
        put("float-detached.mhd", ("f.mhd", meta_write(floats, "f.mhd", False)), ("f.raw", read("f.raw")),
            sel=selector_scalar)
        put("float-detached-compressed.mhd", ("fc.mhd", meta_write(floats, "fc.mhd", True)), ("fc.zraw", read("fc.zraw")),
            sel=selector_scalar)
    header = meta_write(labels, "ROIs.mhd", False)
    put("labels-uchar.mhd", ("ROIs.mhd", header), ("ROIs.raw", read("ROIs.raw")), sel=selector_labels)
    put("labels-uchar-local.mha", ("l.mha", meta_write(labels, "l.mha", False)), sel=selector_labels)
    # Damaged.
    for ndims in ("0", "-1", "-3", "1e9", "4294967297", "2147483647"):
        put(f"damaged-NDims-{ndims}.mhd", ("ROIs.mhd", replace(header, b"NDims = 3", b"NDims = " + ndims.encode())),
            ("ROIs.raw", read("ROIs.raw")), sel=selector_labels)
    put("damaged-labels-data-cut-100-of-512.mhd", ("ROIs.mhd", header), ("ROIs.raw", read("ROIs.raw")[:100]),
        sel=selector_labels)
    local = meta_write(labels, "l.mha", False)
    put("damaged-labels-local-cut-short.mha", ("l.mha", local[:len(local) - 300]), sel=selector_labels)
    shorts = image_data((8, 8, 8), vtk.VTK_SHORT, [300 if i == 5 else -1 if i == 9 else i % 30 for i in range(512)])
    put("damaged-labels-300-and-minus-1-in-short.mhd", ("s.mhd", meta_write(shorts, "s.mhd", False)),
        ("s.raw", read("s.raw")), sel=selector_labels)
    fractions = image_data((8, 8, 8), vtk.VTK_FLOAT, [1.7 if i == 5 else 32.9 if i == 9 else i % 30 for i in range(512)])
    put("damaged-labels-float-1.7-and-32.9.mhd", ("f.mhd", meta_write(fractions, "f.mhd", False)),
        ("f.raw", read("f.raw")), sel=selector_labels)
    put("damaged-no-reader-for-the-extension.xyz", ("labels.xyz", b"ObjectType = Image\nNDims = 3\n"),
        sel=selector_labels)
    if selector_scalar is not None:
        compressed = meta_write(floats, "c.mhd", True)
        put("damaged-compressed-data-missing.mhd", ("c.mhd", compressed), sel=selector_scalar)
        put("damaged-compressed-data-cut.mhd", ("c.mhd", compressed), ("c.zraw", read("c.zraw")[:10]),
            sel=selector_scalar)
        fz = meta_write(floats, "fz.mha", True)
        put("damaged-compressed-local-cut.mha", ("fz.mha", fz[:len(fz) - 15]), sel=selector_scalar)


# ---------------------------------------------------------------- Legacy VTK (VTK's writers)

def vtk_strings(name, values):
    """A VTK string array named `name` of `values`."""
    strings = vtk.vtkStringArray()
    strings.SetName(name)
    for value in values:
        strings.InsertNextValue(value)
    return strings


def writer_bytes(writer_class, data, binary=False, version=None):
    path = WORK / "w.vtk"
    writer = writer_class()
    writer.SetInputData(data)
    writer.SetFileName(str(path))
    writer.SetFileTypeToBinary() if binary else writer.SetFileTypeToASCII()
    if version is not None:
        writer.SetFileVersion(version)
    writer.Write()
    return path.read_bytes()


def attributes(data, points, cells):
    """Point, cell and field data: scalars, vectors, an integer field array, a named array with component
    names (METADATA), and a string array in the field data."""
    scalars = vtk.vtkFloatArray()
    scalars.SetName("FA")
    for i in range(points):
        scalars.InsertNextValue(0.1 * i)
    data.GetPointData().SetScalars(scalars)
    vectors = vtk.vtkFloatArray()
    vectors.SetName("direction")
    vectors.SetNumberOfComponents(3)
    for i in range(points):
        vectors.InsertNextTuple3(1, 0.5 * i, 0)
    data.GetPointData().SetVectors(vectors)
    named = vtk.vtkIntArray()
    named.SetName("label")
    named.SetNumberOfComponents(2)
    named.SetComponentName(0, "tract")
    named.SetComponentName(1, "side")
    for i in range(cells):
        named.InsertNextTuple2(i, i % 2)
    data.GetCellData().AddArray(named)
    ids = vtk.vtkIntArray()
    ids.SetName("id")
    for i in range(points):
        ids.InsertNextValue(i)
    data.GetPointData().AddArray(ids)
    data.GetFieldData().AddArray(vtk_strings("notes", ["made by make-fuzz-seeds", "two words"]))
    return data


def legacy_kinds():
    points = vtk.vtkPoints()
    for p in [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0), (0, 0, 1), (1, 0, 1), (0, 1, 1), (1, 1, 1)]:
        points.InsertNextPoint(*p)
    poly = vtk.vtkPolyData()
    poly.SetPoints(points)
    polys = vtk.vtkCellArray()
    polys.InsertNextCell(3, [0, 1, 2])
    polys.InsertNextCell(4, [4, 5, 7, 6])
    poly.SetPolys(polys)
    lines = vtk.vtkCellArray()
    lines.InsertNextCell(3, [0, 4, 6])
    poly.SetLines(lines)
    attributes(poly, 8, 3)
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(points)
    grid.InsertNextCell(vtk.VTK_TETRA, 4, [0, 1, 2, 4])
    grid.InsertNextCell(vtk.VTK_HEXAHEDRON, 8, [0, 1, 3, 2, 4, 5, 7, 6])
    attributes(grid, 8, 2)
    structured = vtk.vtkStructuredGrid()
    structured.SetDimensions(2, 2, 2)
    structured.SetPoints(points)
    attributes(structured, 8, 1)
    rectilinear = vtk.vtkRectilinearGrid()
    rectilinear.SetDimensions(3, 2, 2)
    for axis, values in ((rectilinear.SetXCoordinates, (0, 1, 3)), (rectilinear.SetYCoordinates, (0, 2)),
                         (rectilinear.SetZCoordinates, (0, 1))):
        array = vtk.vtkFloatArray()
        for v in values:
            array.InsertNextValue(v)
        axis(array)
    attributes(rectilinear, 12, 2)
    image = vtk.vtkStructuredPoints()
    image.SetDimensions(3, 2, 2)
    image.SetSpacing(1, 1, 2.5)
    attributes(image, 12, 2)
    return {
        "polydata": (vtk.vtkPolyDataWriter, poly),
        "unstructured-grid": (vtk.vtkUnstructuredGridWriter, grid),
        "structured-grid": (vtk.vtkStructuredGridWriter, structured),
        "rectilinear-grid": (vtk.vtkRectilinearGridWriter, rectilinear),
        "structured-points": (vtk.vtkStructuredPointsWriter, image),
    }


def fibres():
    points = vtk.vtkPoints()
    lines = vtk.vtkCellArray()
    for f in range(3):
        ids = []
        for s in range(5):
            ids.append(points.InsertNextPoint(s * 1.0, f * 0.5, 0.1 * s * s))
        lines.InsertNextCell(len(ids), ids)
    bundle = vtk.vtkPolyData()
    bundle.SetPoints(points)
    bundle.SetLines(lines)
    fa = vtk.vtkFloatArray()
    fa.SetName("FA")
    for i in range(points.GetNumberOfPoints()):
        fa.InsertNextValue(0.3 + 0.02 * i)
    bundle.GetPointData().SetScalars(fa)
    return bundle


def legacy_vtk_seeds():
    put = lambda name, data, sel=0: seed("models", "LegacyVTKFilesFuzz", name, split(sel, ("model.vtk", data)))
    kinds = legacy_kinds()
    files = {}
    for kind, (writer, data) in kinds.items():
        files[kind] = {
            "4.2-ascii": writer_bytes(writer, data, False, 42),
            "5.1-ascii": writer_bytes(writer, data, False, 51),
            "5.1-binary": writer_bytes(writer, data, True, 51),
        }
        for form, data_bytes in files[kind].items():
            put(f"{kind}-{form}.vtk", data_bytes)
        # Version 3.0 files have the old cell lists that 4.2 files keep.
        put(f"{kind}-3.0-ascii.vtk", replace(files[kind]["4.2-ascii"], b"Version 4.2", b"Version 3.0"))
    put("polydata-4.2-binary.vtk", writer_bytes(*kinds["polydata"], True, 42))
    bundle = fibres()
    put("fibres-4.2-ascii.vtk", writer_bytes(vtk.vtkPolyDataWriter, bundle, False, 42), sel=1)
    put("fibres-5.1-binary.vtk", writer_bytes(vtk.vtkPolyDataWriter, bundle, True, 51), sel=1)

    # Good file the check once refused: a version with no minor number.
    put("good-version-2-without-minor.vtk", replace(files["polydata"]["4.2-ascii"], b"Version 4.2", b"Version 2"))
    # Damaged.
    field_int = lambda text: text.replace(b" int\n", b" vtktypeint32\n")
    for kind in ("structured-grid", "polydata"):
        text = files[kind]["4.2-ascii"]
        start = text.index(b"POINT_DATA")
        put(f"damaged-{kind}-point-field-array-typed-vtktypeint32.vtk", text[:start] + field_int(text[start:]))
    grid = files["unstructured-grid"]["4.2-ascii"]
    types_at = grid.index(b"CELL_TYPES")
    after_types = grid.index(b"\n\n", types_at) + 1 if b"\n\n" in grid[types_at:] else grid.index(b"CELL_DATA")
    put("damaged-ugrid-cells-without-cell-types.vtk", grid[:types_at] + grid[after_types:])
    cells_at = grid.index(b"CELLS")
    put("damaged-ugrid-cell-types-without-cells.vtk", grid[:cells_at] + grid[types_at:])
    put("damaged-ugrid-cut-before-cell-types.vtk", grid[:types_at])
    grid51 = files["unstructured-grid"]["5.1-ascii"]
    types51 = grid51.index(b"CELL_TYPES")
    put("damaged-ugrid-5.1-cell-data-without-cell-types.vtk", grid51[:types51] + grid51[grid51.index(b"CELL_DATA"):])
    cell_data = grid51[grid51.index(b"CELL_DATA"):grid51.index(b"POINT_DATA")]
    put("damaged-ugrid-5.1-repeated-cell-data.vtk", replace(grid51, cell_data, cell_data + cell_data))
    poly = files["polydata"]["4.2-ascii"]
    meta = poly.index(b"METADATA")
    put("damaged-metadata-information-count-1e9.vtk",
        poly[:meta] + b"METADATA\nINFORMATION 1000000000\n\n" + poly[poly.index(b"\n\n", meta) + 2:])
    put("damaged-metadata-data-length-2e9.vtk",
        poly[:meta] + b"METADATA\nINFORMATION 1\nNAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 2000000000 0.1 1.5\n\n" +
        poly[poly.index(b"\n\n", meta) + 2:])
    coordinates = b"TEXTURE_COORDINATES t %d float\n" + b"0 " * 24 + b"\n"
    point_data = poly.index(b"POINT_DATA 8\n") + len(b"POINT_DATA 8\n")
    put("damaged-texture-coordinates-dimension-4.vtk", poly[:point_data] + coordinates % 4 + poly[point_data:])
    put("damaged-texture-coordinates-dimension-0.vtk", poly[:point_data] + coordinates % 0 + poly[point_data:])
    binary = files["polydata"]["5.1-binary"]
    put("damaged-binary-bytes-in-a-section-word.vtk",
        replace(binary, b"POLYGONS", b"PO\x01\xfe\x80\x00NS"))
    image = files["structured-points"]["4.2-ascii"]
    spacing = image.index(b"SPACING")
    put("damaged-image-spacing-nan.vtk",
        image[:spacing] + b"SPACING 1 nan 1" + image[image.index(b"\n", spacing):])
    put("damaged-image-dimensions-smaller-than-point-data.vtk",
        replace(image, b"DIMENSIONS 3 2 2", b"DIMENSIONS 3 2 1"))
    # After an array's values VTK's reader looks for METADATA past spaces, 256 at a time, for ever.
    lines = poly.index(b"\nLINES")
    put("damaged-256-spaces-after-an-array.vtk", poly[:lines] + b" " * 300 + poly[lines:])
    # VTK passes over the rest of a binary section's line with a read of 255 characters: past them it takes
    # the values from the wrong place, and at the end of the file it reads on from a failed stream.
    binary = b"# vtk DataFile Version 4.2\ndamaged\nBINARY\nDATASET POLYDATA\nPOINTS 1 float"
    put("good-binary-points-line-of-255-characters.vtk", binary + b" " * 255 + b"\n" + bytes(12))
    put("damaged-binary-points-line-of-256-characters.vtk", binary + b" " * 256 + b"\n" + bytes(12))
    # VTK decodes "%xx" codes in text strings; utf8_string values must be UTF-8 once decoded.
    put("damaged-utf8-string-not-utf8.vtk",
        replace(replace(poly, b"notes 1 2 string", b"notes 1 2 utf8_string"), b"two%20words", b"two%FFwords"))
    # VTK's readers take names and type words of 255 characters at most: a longer name of a FIELD block
    # or of one of its arrays crashes them, others make them stop on what follows.
    put("damaged-field-name-256-characters.vtk", replace(poly, b"FIELD FieldData 1\nnotes", b"FIELD " + b"F" * 256 +
                                                         b" 1\nnotes"))
    put("damaged-field-array-name-256-characters.vtk", replace(poly, b"\nnotes 1 2", b"\n" + b"n" * 256 + b" 1 2"))
    put("damaged-structured-grid-field-array-name-300-characters.vtk",
        replace(files["structured-grid"]["4.2-ascii"], b"\nnotes 1 2", b"\n" + b"n" * 300 + b" 1 2"))
    put("damaged-point-field-array-name-300-characters.vtk", replace(poly, b"\nid 1 8 int", b"\n" + b"i" * 300 +
                                                                     b" 1 8 int"))
    put("damaged-scalars-name-300-characters.vtk", replace(poly, b"SCALARS FA float", b"SCALARS " + b"s" * 300 +
                                                           b" float"))
    put("damaged-scalars-type-word-300-characters.vtk", replace(poly, b"SCALARS FA float", b"SCALARS FA float" +
                                                                b"x" * 295))
    # A rectilinear grid without point or cell data, as VTK's file-format examples show one: the check
    # once refused it; one of more than 2^24 points is refused.
    grid232 = vtk.vtkRectilinearGrid()
    grid232.SetDimensions(2, 3, 2)
    for axis, values in ((grid232.SetXCoordinates, (0, 1)), (grid232.SetYCoordinates, (0, 1, 2)),
                         (grid232.SetZCoordinates, (0, 1))):
        array = vtk.vtkFloatArray()
        for v in values:
            array.InsertNextValue(v)
        axis(array)
    put("good-rectilinear-grid-2x3x2-without-data-4.2-ascii.vtk",
        writer_bytes(vtk.vtkRectilinearGridWriter, grid232, False, 42))
    put("good-rectilinear-grid-2x3x2-without-data-5.1-binary.vtk",
        writer_bytes(vtk.vtkRectilinearGridWriter, grid232, True, 51))
    axis_text = lambda name, n: (f"{name}_COORDINATES {n} float\n" + " ".join(str(i) for i in range(n)) + "\n").encode()
    put("damaged-rectilinear-grid-without-data-257x256x256.vtk",
        b"# vtk DataFile Version 4.2\nlarge\nASCII\nDATASET RECTILINEAR_GRID\nDIMENSIONS 257 256 256\n" +
        axis_text("X", 257) + axis_text("Y", 256) + axis_text("Z", 256))


# ---------------------------------------------------------------- VTK images and tensors (VTK's writers)

def tensor_points(dims, binary=False, version=42):
    image = vtk.vtkStructuredPoints()
    image.SetDimensions(*dims)
    image.SetSpacing(1.8, 1.8, 2.5)
    tensors = vtk.vtkFloatArray()
    tensors.SetNumberOfComponents(9)
    tensors.SetName("tensors")
    n = dims[0] * dims[1] * dims[2]
    for i in range(n):
        a = 1e-3 * (1 + 0.1 * i)
        tensors.InsertNextTuple9(a, 1e-5, 0, 1e-5, 4e-4, 0, 0, 0, 3e-4)
    image.GetPointData().SetTensors(tensors)
    return writer_bytes(vtk.vtkStructuredPointsWriter, image, binary, version)


def vtk_image_seeds():
    put = lambda name, data, sel: seed("workspace", "VTKImageFilesFuzz", name, split(sel, ("image.vtk", data)))
    scalars = image_data((4, 3, 2), vtk.VTK_FLOAT, [0.5 * i for i in range(24)])
    points = vtk.vtkStructuredPoints()
    points.DeepCopy(scalars)
    ascii_image = writer_bytes(vtk.vtkStructuredPointsWriter, points, False, 42)
    put("scalars-float-4.2-ascii.vtk", ascii_image, 0)
    put("scalars-float-5.1-binary.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, points, True, 51), 0)
    labels = vtk.vtkStructuredPoints()
    labels.DeepCopy(image_data((4, 3, 2), vtk.VTK_UNSIGNED_CHAR, [i % 5 for i in range(24)]))
    put("labels-uchar-4.2-binary.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, labels, True, 42), 2)
    ascii_tensors = tensor_points((3, 2, 2))
    put("tensors-4.2-ascii.vtk", ascii_tensors, 1)
    put("tensors-4.2-binary.vtk", tensor_points((3, 2, 2), True), 1)
    put("tensors-5.1-binary.vtk", tensor_points((3, 2, 2), True, 51), 1)
    spacing = ascii_image.index(b"SPACING")
    put("damaged-spacing-1-nan-1.vtk", ascii_image[:spacing] + b"SPACING 1 nan 1" +
        ascii_image[ascii_image.index(b"\n", spacing):], 0)
    put("damaged-dimensions-smaller-than-point-data.vtk", replace(ascii_image, b"DIMENSIONS 4 3 2", b"DIMENSIONS 4 3 1"),
        0)
    put("damaged-tensors-dimensions-smaller-than-point-data.vtk",
        replace(ascii_tensors, b"DIMENSIONS 3 2 2", b"DIMENSIONS 3 2 1"), 1)
    put("damaged-tensor-road-given-scalars.vtk", ascii_image, 1)
    # VTK's writer stores 8-bit values in ASCII as colour scalars (value / 255), which VTK reads back
    # as the values; the roads read them so too.
    colours = vtk.vtkStructuredPoints()
    colours.DeepCopy(image_data((4, 3, 2), vtk.VTK_UNSIGNED_CHAR, [(7 * i) % 17 for i in range(24)]))
    ascii_colours = writer_bytes(vtk.vtkStructuredPointsWriter, colours, False, 42)
    assert b"COLOR_SCALARS" in ascii_colours
    put("good-colour-scalars-uchar-4.2-ascii.vtk", ascii_colours, 0)
    put("good-colour-scalars-uchar-4.2-ascii-labels.vtk", ascii_colours, 2)
    put("damaged-colour-scalars-value-2.vtk", replace(ascii_colours, b"\n0 ", b"\n2 "), 0)
    # Headers the toolkit's VTK image plug-in stops on ("Premature EOF in reading a line") or, with a
    # value type longer than its buffer, crashed on.
    put("damaged-cr-line-ends.vtk", ascii_image.replace(b"\n", b"\r"), 0)
    put("damaged-cut-inside-the-dimensions-line.vtk", ascii_image[:ascii_image.index(b"DIMENSIONS") + 12], 2)
    put("damaged-six-empty-lines.vtk", replace(ascii_image, b"ORIGIN 0 0 0\n", b"ORIGIN 0 0 0\n" + b"\n" * 6), 0)
    put("damaged-scalars-type-word-1000-characters.vtk",
        replace(ascii_image, b"ImageScalars float", b"ImageScalars float" + b"x" * 995), 0)
    put("damaged-scalars-line-without-type.vtk", replace(ascii_image, b"ImageScalars float", b"ImageScalars"), 2)
    vtk_header_number_seeds(ascii_image, ascii_tensors)
    vtk_single_slice_seeds()
    # A data set of another kind, which no image road reads: refused saying what it holds.
    kinds = legacy_kinds()
    writer, data = kinds["rectilinear-grid"]
    put("rectilinear-grid-point-data.vtk", writer_bytes(writer, data, False, 42), 0)
    put("rectilinear-grid-point-data-binary-labels.vtk", writer_bytes(writer, data, True, 42), 2)


def vtk_field_data_seeds():
    """Images as VTK's writer writes them with field data, which it puts between the DATASET line and the
    grid (VTK reads them; the toolkit's VTK image plug-in takes the line after DATASET for the grid), and a
    grid after another line: refused naming what stands there, not as a grid given twice."""
    put = lambda name, data, sel: seed("workspace", "VTKImageFilesFuzz", name, split(sel, ("image.vtk", data)))

    def with_field(data, values):
        note = vtk.vtkDoubleArray()
        note.SetName("note")
        for k in range(values):
            note.InsertNextValue(0.5 * k)
        data.GetFieldData().AddArray(note)
        return data

    image = lambda: with_field(image_data((2, 2, 2), vtk.VTK_FLOAT, range(1, 9)), 1)
    put("good-field-data-before-dimensions-5.1-ascii.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, image()), 0)
    put("good-field-data-before-dimensions-5.1-binary-labels.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, image(), True), 2)
    # Binary field values longer than a header line the check reads (64 KiB).
    many = with_field(image_data((2, 2, 2), vtk.VTK_FLOAT, range(1, 9)), 9000)
    put("good-field-data-of-9000-values-before-dimensions-5.1-binary.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, many, True), 0)
    tensors = vtk.vtkStructuredPoints()
    reader = vtk.vtkStructuredPointsReader()
    reader.ReadFromInputStringOn()
    reader.SetInputString(tensor_points((3, 2, 2)))
    reader.Update()
    tensors.DeepCopy(reader.GetOutput())
    put("good-tensors-field-data-before-dimensions-5.1-binary.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, with_field(tensors, 1), True), 1)
    put("good-spacing-before-dimensions.vtk",
        b"# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nSPACING 1 1 1\nDIMENSIONS 2 2 2\n"
        b"POINT_DATA 8\nSCALARS s float\nLOOKUP_TABLE default\n1 2 3 4 5 6 7 8\n", 2)


def vtk_header_number_seeds(ascii_image, ascii_tensors):
    """Header numbers written with a user's decimal commas, which the toolkit's plug-in read as far as the
    comma (or not at all), and other numbers that are not read whole: refused naming the field."""
    put = lambda name, data, sel: seed("workspace", "VTKImageFilesFuzz", name, split(sel, ("image.vtk", data)))
    spacing = lambda data, text: re.sub(rb"SPACING [^\n]*", text, data, count=1)
    origin = lambda data, text: re.sub(rb"ORIGIN [^\n]*", text, data, count=1)
    put("damaged-spacing-decimal-comma-in-the-third.vtk", spacing(ascii_image, b"SPACING 1 2 2,5"), 0)
    put("damaged-spacing-decimal-commas-in-the-first-and-third.vtk", spacing(ascii_image, b"SPACING 1,5 2 2,5"), 0)
    put("damaged-origin-decimal-comma.vtk", origin(ascii_image, b"ORIGIN 0,5 0 0"), 2)
    put("damaged-tensors-spacing-decimal-comma.vtk", spacing(ascii_tensors, b"SPACING 1,8 1,8 2,5"), 1)
    put("damaged-point-data-decimal-comma.vtk", replace(ascii_image, b"POINT_DATA 24", b"POINT_DATA 24,0"), 0)
    put("damaged-dimensions-fraction.vtk", replace(ascii_image, b"DIMENSIONS 4 3 2", b"DIMENSIONS 4 3 2.0"), 2)
    put("damaged-spacing-1e999.vtk", spacing(ascii_image, b"SPACING 1 1 1e999"), 0)
    put("good-spacing-signs-and-exponents.vtk", spacing(ascii_image, b"SPACING +1 0.5e1 2."), 0)


def vtk_single_slice_seeds():
    """A slice (DIMENSIONS 3 2 1) keeps its third spacing and origin (the toolkit's plug-in dropped them)."""
    def slice_of(kind, components):
        image = vtk.vtkStructuredPoints()
        image.SetDimensions(3, 2, 1)
        image.SetSpacing(0.5, 0.5, 2)
        image.SetOrigin(1, 2, 7)
        image.AllocateScalars(kind, components)
        scalars = image.GetPointData().GetScalars()
        for i in range(6 * components):
            scalars.SetValue(i, (5 * i) % 7)
        return image

    put = lambda lib, target, name, data, sel: seed(lib, target, name, split(sel, ("slice.vtk", data)))
    floats, labels = slice_of(vtk.VTK_FLOAT, 1), slice_of(vtk.VTK_UNSIGNED_CHAR, 1)
    colours = slice_of(vtk.VTK_UNSIGNED_CHAR, 3)
    put("workspace", "VTKImageFilesFuzz", "good-single-slice-spacing-0.5-0.5-2-origin-1-2-7.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, floats, False, 42), 0)
    put("workspace", "VTKImageFilesFuzz", "good-single-slice-labels-binary.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, labels, True, 51), 2)
    put("workspace", "PictureFilesFuzz", "good-colour-vtk-single-slice-binary.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, colours, True, 42), 3)
    put("workspace", "PictureFilesFuzz", "good-colour-vtk-single-slice-ascii.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, colours, False, 42), 3)


# ---------------------------------------------------------------- Kretz VOL (no tool: by hand)

def vol_items(sizes=(4, 3, 2), voxel=0.5, voxels=None, size_item_length=2):
    items = b"".join([
        struct.pack("<HHI", 0x0001, 0x0100, 4) + struct.pack("<I", 1),
        *[struct.pack("<HHI", 0xC000, e + 1, size_item_length) + struct.pack("<H", n)[:size_item_length]
          for e, n in enumerate(sizes)],
        struct.pack("<HHI", 0xC100, 0x0000, 8) + struct.pack("<d", voxel),
    ])
    data = voxels if voxels is not None else bytes(range(sizes[0] * sizes[1] * sizes[2]))
    return items + struct.pack("<HHI", 0xD000, 0x0000, len(data)) + data + struct.pack("<HHI", 0xFFFF, 0xFFFF, 0)


def vol_seeds():
    cases = {
        "damaged-size-item-too-short": vol_items(size_item_length=1),
        "damaged-voxel-size-1e-300": vol_items(voxel=1e-300),
        "damaged-voxel-data-longer-than-volume": vol_items(voxels=bytes(range(30))),
    }
    for name, items in cases.items():
        seed("formats", "VOLFileFuzz", name, items)
    put = lambda name, data, sel: seed("workspace", "VOLFilesFuzz", name, split(sel, ("volume.vol", data)))
    put("volume-4x3x2.vol", b"KRETZFILE 1.0   " + vol_items(), 0)
    put("labels-4x3x2.vol", b"KRETZFILE 1.0   " + vol_items(), 1)
    for name, items in cases.items():
        put(name + ".vol", b"KRETZFILE 1.0   " + items, 0)
    # A file-type item shorter than its 4-byte word: no plug-in takes the file, whose refusal names it.
    for length in (0, 3):
        items = struct.pack("<HHI", 0x0001, 0x0100, length) + b"\x01" * length + vol_items()[12:]
        seed("formats", "VOLFileFuzz", f"damaged-file-type-item-{length}-bytes", items)
        put(f"damaged-file-type-item-{length}-bytes.vol", b"KRETZFILE 1.0   " + items, 0)


# ---------------------------------------------------------------- Pictures (VTK's writers)

def picture_seeds():
    put = lambda name, *files, sel: seed("workspace", "PictureFilesFuzz", name, split(sel, *files))
    grey = image_data((4, 3, 1), vtk.VTK_UNSIGNED_CHAR, [20 * i for i in range(12)])
    rgb = vtk.vtkImageData()
    rgb.SetDimensions(4, 3, 1)
    rgb.AllocateScalars(vtk.VTK_UNSIGNED_CHAR, 3)
    for i in range(12):
        rgb.GetPointData().GetScalars().SetTuple3(i, 20 * i, 255 - 20 * i, 7 * i)
    for selector, writer_class, name in ((0, vtk.vtkJPEGWriter, "p.jpg"), (1, vtk.vtkPNGWriter, "p.png"),
                                         (2, vtk.vtkTIFFWriter, "p.tif")):
        for label, data in (("grey", grey), ("rgb", rgb)):
            writer = writer_class()
            writer.SetInputData(data)
            writer.SetFileName(str(WORK / name))
            writer.Write()
            put(f"{label}-{name}", (name, read(name)), sel=selector)
            if label == "rgb":
                put(f"colour-{name}", (name, read(name)), sel=3)
    put("labels-grey.png", ("labels.png", read("p.png")), sel=4)
    # Damaged PNG files, each one change from the grey one, in the places libpng names in its own words.
    writer = vtk.vtkPNGWriter()
    writer.SetInputData(grey)
    writer.SetFileName(str(WORK / "g.png"))
    writer.Write()
    png = read("g.png")
    chunks = []
    at = 8
    while at + 12 <= len(png):
        length = struct.unpack(">I", png[at:at + 4])[0]
        chunks.append([png[at + 4:at + 8], png[at + 8:at + 8 + length]])
        at += 12 + length
    def png_of(parts):
        return png[:8] + b"".join(struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
                                  for t, d in parts)
    depth3 = [list(c) for c in chunks]
    depth3[0][1] = depth3[0][1][:8] + b"\x03" + depth3[0][1][9:]
    put("damaged-png-ihdr-bit-depth-3.png", ("p.png", png_of(depth3)), sel=1)
    put("damaged-png-chunk-type-not-letters.png", ("p.png", png_of(chunks[:1] + [[b"\0\0\xbca", b"data"]] +
                                                                  chunks[1:])), sel=1)
    put("damaged-png-unknown-critical-chunk.png", ("p.png", png_of(chunks[:1] + [[b"QxZw", b"data"]] + chunks[1:])),
        sel=4)
    garbled = [[t, b"\x78\x9c" + b"\xff" * 40 if t == b"IDAT" else d] for t, d in chunks]
    put("damaged-png-image-data-not-deflate.png", ("p.png", png_of(garbled)), sel=1)
    # Damaged TIFF files, whose plug-in says only "Cannot open file <path>!".
    writer = vtk.vtkTIFFWriter()
    writer.SetInputData(grey)
    writer.SetFileName(str(WORK / "g.tif"))
    writer.Write()
    tif = read("g.tif")
    order = "<" if tif[:2] == b"II" else ">"
    directory = struct.unpack(order + "I", tif[4:8])[0]
    put("damaged-tiff-directory-past-the-end.tif", ("p.tif", tif[:4] + struct.pack(order + "I", 65520) + tif[8:]), sel=2)
    put("damaged-tiff-directory-cut-short.tif", ("p.tif", tif[:directory + 2 + 24]), sel=3)
    put("damaged-tiff-header-cut-short.tif", ("p.tif", tif[:6]), sel=2)
    entries = struct.unpack(order + "H", tif[directory:directory + 2])[0]
    no_width = bytearray(tif)
    for e in range(entries):
        at = directory + 2 + 12 * e
        if struct.unpack(order + "H", tif[at:at + 2])[0] == 256:
            no_width[at:at + 2] = struct.pack(order + "H", 65000)
    put("damaged-tiff-no-image-width.tif", ("p.tif", bytes(no_width)), sel=4)


def tiff_directory_seeds():
    """TIFF files whose directories libtiff or the toolkit's TIFF plug-in read past, allocate from without
    bound or lay out wrong: damaged ones, each one change from VTK's grey picture or tifffile's tiled one;
    sound files of several directories whose pages the toolkit's plug-in wrote past the volume (tifffile)."""
    import tifffile
    put = lambda name, data, sel: seed("workspace", "PictureFilesFuzz", name, split(sel, ("p.tif", data)))
    writer = vtk.vtkTIFFWriter()
    writer.SetInputData(image_data((4, 3, 1), vtk.VTK_UNSIGNED_CHAR, [20 * i for i in range(12)]))
    writer.SetFileName(str(WORK / "g.tif"))
    writer.Write()
    grey = read("g.tif")
    ramp = numpy.arange(1, 20 * 18 + 1).reshape(18, 20)
    picture = (ramp % 200 + 1).astype(numpy.uint8)
    tifffile.imwrite(WORK / "t.tif", picture, tile=(16, 16))
    tiled = read("t.tif")
    assert grey[:2] == tiled[:2] == b"II"
    first = lambda data: struct.unpack("<I", data[4:8])[0]

    def entry(data, at, tag):
        for e in range(struct.unpack("<H", data[at:at + 2])[0]):
            if struct.unpack("<H", data[at + 2 + 12 * e:at + 4 + 12 * e])[0] == tag:
                return at + 2 + 12 * e
        raise KeyError(tag)

    def rewritten(data, at, tag, as_tag, kind, count, value):
        """The entry of `tag` in the directory at `at` made `as_tag`, of type `kind`, `count` values and the
        value (or offset) `value`, an int or 4 bytes."""
        where = entry(data, at, tag)
        value = value if isinstance(value, bytes) else struct.pack("<I", value)
        return data[:where] + struct.pack("<HHI", as_tag, kind, count) + value + data[where + 12:]

    def next_directory(data, at, to):
        end = at + 2 + 12 * struct.unpack("<H", data[at:at + 2])[0]
        return data[:end] + struct.pack("<I", to) + data[end + 4:]

    value = lambda data, at, tag: struct.unpack("<I", data[entry(data, at, tag) + 8:entry(data, at, tag) + 12])[0]
    d, t = first(grey), first(tiled)
    put("damaged-tiff-date-and-time-of-3-characters.tif", rewritten(grey, d, 274, 306, 2, 4, b"abc\0"), 2)
    put("damaged-tiff-tag-of-more-values-than-the-file-holds.tif",
        rewritten(grey, d, 282, 282, 5, 1000000, value(grey, d, 282)), 4)
    put("damaged-tiff-directory-of-5000-entries.tif", grey[:d] + struct.pack("<H", 5000) + grey[d + 2:], 3)
    put("damaged-tiff-fewer-strip-offsets-than-strips.tif", rewritten(grey, d, 278, 278, 3, 1, 1), 2)
    put("damaged-tiff-offsets-of-both-strips-and-tiles.tif",
        rewritten(grey, d, 274, 324, 4, 1, value(grey, d, 273)), 3)
    put("damaged-tiff-strip-past-the-end.tif", rewritten(grey, d, 279, 279, 4, 1, 100000), 2)
    tall = rewritten(rewritten(grey, d, 257, 257, 4, 1, 4000000000), d, 278, 278, 4, 1, 4000000000)
    put("damaged-tiff-packbits-image-larger-than-the-file-can-hold.tif", tall, 3)
    put("damaged-tiff-tall-image-of-fewer-tile-offsets-than-tiles.tif",
        rewritten(tiled, t, 257, 257, 4, 1, 4000000000), 4)
    put("damaged-tiff-tiles-larger-than-any-writer-makes.tif",
        rewritten(rewritten(tiled, t, 322, 322, 4, 1, 65536), t, 323, 323, 4, 1, 32), 2)
    put("damaged-tiff-list-of-directories-back-to-the-first.tif", next_directory(grey, d, d), 2)
    put("damaged-tiff-second-directory-past-the-end.tif", next_directory(grey, d, 65520), 4)
    second = len(grey) + len(grey) % 2
    copy = grey.ljust(second, b"\0") + grey[d:d + 2 + 12 * struct.unpack("<H", grey[d:d + 2])[0]] + b"\0" * 4
    put("damaged-tiff-second-directory-of-fewer-strip-offsets-than-strips.tif",
        rewritten(next_directory(copy, d, second), second, 278, 278, 3, 1, 1), 2)
    # The toolkit's plug-in put each page where its directory's number puts it, and counted only the pages
    # that say they are pages when some do.
    with tifffile.TiffWriter(WORK / "m.tif") as pages:
        pages.write(picture[:9, :10], subfiletype=1, photometric="minisblack", contiguous=False)
        pages.write(picture, photometric="minisblack", contiguous=False)
    put("good-tiff-8-bit-page-behind-a-reduced-image.tif", read("m.tif"), 2)
    with tifffile.TiffWriter(WORK / "m.tif") as pages:
        pages.write(picture, photometric="minisblack", extratags=[(254, "I", 1, 0, True)], contiguous=False)
        for _ in range(2):
            pages.write(picture, photometric="minisblack", contiguous=False)
    put("good-tiff-8-bit-pages-of-which-only-the-first-says-it-is-a-page.tif", read("m.tif"), 4)


def tiff_page_and_sample_seeds():
    """TIFF files of tifffile whose pages have orientations or storage of their own, grey ones without a
    photometric interpretation, extra samples that are no unassociated alpha, photometric interpretations
    the reader does not lay out, an ImageJ stack of channels; damaged ones whose tile lies at offset 0 or
    holds no bytes, and whose strip of Deflate data the toolkit's plug-in stops on."""
    import tifffile
    put = lambda name, data, sel: seed("workspace", "PictureFilesFuzz", name, split(sel, ("p.tif", data)))
    ramp = numpy.arange(1, 20 * 18 + 1).reshape(18, 20)
    grey = (ramp % 200 + 1).astype(numpy.uint8)

    def written(pages, **options):
        """The pages (array, orientation) in one file; a page from the bottom is stored upside down."""
        with tifffile.TiffWriter(WORK / "t.tif") as t:
            for data, orientation in pages:
                t.write(data[::-1] if orientation == 4 else data, photometric="minisblack", contiguous=False,
                        extratags=[(274, "H", 1, orientation, True)], **options)
        return read("t.tif")

    def short_value(data, tag, value):
        """`data` (little-endian) with the SHORT value of `tag` in its first directory made `value`."""
        at = struct.unpack("<I", data[4:8])[0]
        for e in range(struct.unpack("<H", data[at:at + 2])[0]):
            entry = at + 2 + 12 * e
            if struct.unpack("<H", data[entry:entry + 2])[0] == tag:
                return data[:entry] + struct.pack("<HHIHH", tag, 3, 1, value, 0) + data[entry + 12:]
        raise KeyError(tag)

    def retagged(data, tag, other):
        at = struct.unpack("<I", data[4:8])[0]
        for e in range(struct.unpack("<H", data[at:at + 2])[0]):
            entry = at + 2 + 12 * e
            if struct.unpack("<H", data[entry:entry + 2])[0] == tag:
                return data[:entry] + struct.pack("<H", other) + data[entry + 2:]
        raise KeyError(tag)

    put("good-tiff-uint8-pages-bottom-left-then-top-left-labels.tif", written([(grey, 4), (grey[::-1], 1)]), 4)
    put("good-tiff-int16-pages-bottom-left-then-top-left.tif",
        written([(ramp.astype(numpy.int16) - 100, 4), (ramp.astype(numpy.int16) * 3, 1)]), 2)
    put("good-tiff-float32-pages-top-left-then-bottom-left-colour.tif",
        written([(ramp.astype(numpy.float32) / 4, 1), (ramp.astype(numpy.float32) / 8, 4)]), 3)
    put("good-tiff-uint8-mirrored-second-page.tif", written([(grey, 1), (grey, 2)]), 2)
    with tifffile.TiffWriter(WORK / "t.tif") as t:
        t.write(grey, photometric="minisblack", contiguous=False)
        t.write(grey, photometric="minisblack", contiguous=False, tile=(16, 16))
    put("good-tiff-uint8-pages-in-strips-then-in-tiles.tif", read("t.tif"), 2)
    wide = (7 + ramp * 157).astype(numpy.uint16)
    tifffile.imwrite(WORK / "t.tif", wide, photometric="minisblack")
    put("good-tiff-uint16-grey-without-photometric-labels.tif", retagged(read("t.tif"), 262, 65000), 4)
    tifffile.imwrite(WORK / "t.tif", wide, photometric="minisblack", tile=(16, 16))
    put("good-tiff-tiled-uint16-grey-without-photometric.tif", retagged(read("t.tif"), 262, 65000), 2)
    tifffile.imwrite(WORK / "t.tif", numpy.stack([grey, grey * 0], axis=-1), photometric="minisblack",
                     extrasamples=["unspecified"])
    put("good-tiff-grey-and-extra-sample-of-no-stated-meaning-0-labels.tif", read("t.tif"), 4)
    tifffile.imwrite(WORK / "t.tif", numpy.stack([grey, grey, grey + 2, grey * 0 + 51], axis=-1),
                     photometric="rgb", extrasamples=["unspecified"])
    put("good-tiff-rgb-and-extra-sample-of-no-stated-meaning-51.tif", read("t.tif"), 2)
    tifffile.imwrite(WORK / "t.tif", numpy.stack([grey, grey * 0 + 128], axis=-1), photometric="minisblack",
                     extrasamples=["assocalpha"])
    put("good-tiff-grey-and-associated-alpha-128.tif", read("t.tif"), 3)
    tifffile.imwrite(WORK / "t.tif", grey, photometric="minisblack")
    plain = read("t.tif")
    put("good-tiff-cielab-lightness-alone.tif", short_value(plain, 262, 8), 2)
    put("good-tiff-separated-inks-in-one-sample.tif", short_value(plain, 262, 5), 3)
    tifffile.imwrite(WORK / "t.tif", wide, photometric="minisblack")
    put("good-tiff-log-luminance-uncompressed.tif", short_value(read("t.tif"), 262, 32844), 2)
    tifffile.imwrite(WORK / "t.tif", numpy.stack([numpy.stack([grey, grey + 1])] * 5), imagej=True)
    put("good-tiff-imagej-stack-of-2-channels-x-5-slices.tif", read("t.tif"), 2)

    tifffile.imwrite(WORK / "t.tif", wide, photometric="minisblack", tile=(16, 16), compression="zlib")
    zipped = read("t.tif")
    with tifffile.TiffFile(WORK / "t.tif") as t:
        offsets_at, counts_at = t.pages[0].tags[324].valueoffset, t.pages[0].tags[325].valueoffset
        count_bytes = t.pages[0].tags[325].dtype
    put("damaged-tiff-tile-at-offset-0.tif", zipped[:offsets_at + 8] + b"\0" * 4 + zipped[offsets_at + 12:], 2)
    size = 2 if count_bytes == 3 else 4
    put("damaged-tiff-deflate-tile-of-no-bytes.tif",
        zipped[:counts_at + 2 * size] + b"\0" * size + zipped[counts_at + 3 * size:], 4)
    tifffile.imwrite(WORK / "t.tif", grey, photometric="minisblack", rowsperstrip=4, compression="zlib")
    strips = read("t.tif")
    with tifffile.TiffFile(WORK / "t.tif") as t:
        offset = t.pages[0].dataoffsets[1]
    put("damaged-tiff-deflate-strip-the-toolkit-stops-on.tif", strips[:offset] + b"\xff" * 4 + strips[offset + 4:], 3)


def transposed_frames_palette_and_intercept_seeds():
    """TIFF pages whose rows are the picture's columns (orientations 5 to 8, of every sample type) and an
    ImageJ stack of several frames (tifffile), refused naming them; a palette PNG with a transparent entry
    (Pillow), read as its entries' greys (here its indices); NIfTI files whose scl_inter is no number (nibabel), refused beside a
    slope that scales and read beside a slope of 0."""
    import tifffile
    from PIL import Image
    put = lambda name, data, sel: seed("workspace", "PictureFilesFuzz", name, split(sel, data))
    ramp = numpy.arange(1, 20 * 18 + 1).reshape(18, 20)
    for orientation, corner, data, sel in ((5, "left-top", (ramp % 200).astype(numpy.uint8), 4),
                                           (6, "right-top", (ramp * 157).astype(numpy.uint16), 2),
                                           (7, "right-bottom", (ramp * 3 - 300).astype(numpy.int16), 3),
                                           (8, "left-bottom", (ramp / 4).astype(numpy.float32), 2)):
        tifffile.imwrite(WORK / "t.tif", data.T, photometric="minisblack", extratags=[(274, "H", 1, orientation, True)])
        put(f"good-tiff-{data.dtype.name}-rows-from-the-{corner}.tif", ("p.tif", read("t.tif")), sel)
    grey = (ramp % 200 + 1).astype(numpy.uint8)
    tifffile.imwrite(WORK / "t.tif", numpy.stack([numpy.stack([grey, grey + 1])] * 3), imagej=True,
                     metadata={"axes": "TZYX"})
    put("good-tiff-imagej-stack-of-3-frames-x-2-slices.tif", ("p.tif", read("t.tif")), 2)
    palette = Image.fromarray((numpy.arange(4 * 3) % 4).reshape(3, 4).astype(numpy.uint8), mode="P")
    palette.putpalette([0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3])
    palette.save(WORK / "p.png", transparency=bytes([255, 128, 0, 255]))
    put("good-png-palette-of-greys-with-a-transparent-entry-labels.png", ("p.png", read("p.png")), 4)

    affine = numpy.diag([1.5, 1.5, 2.0, 1.0])
    shorts = nibabel.Nifti1Image(numpy.arange(24, dtype="<i2").reshape(4, 3, 2), affine)
    for slope, intercept, name, sel in ((2.0, numpy.nan, "damaged-scl_inter-nan-beside-scl_slope-2.nii", 0),
                                        (1.0, -numpy.inf, "damaged-scl_inter-minus-inf-beside-scl_slope-1-labels.nii",
                                         1),
                                        (0.0, numpy.nan, "good-scl_inter-nan-beside-scl_slope-0.nii", 0)):
        shorts.header["scl_slope"], shorts.header["scl_inter"] = slope, intercept
        nibabel.save(shorts, str(WORK / "s.nii"))
        seed("workspace", "NiftiFilesFuzz", name, split(sel, ("s.nii", read("s.nii"))))


def byte_count_dimension_and_word_seeds():
    """TIFF images without byte counts (tifffile's, the counts' entry taken out): of one strip or tile read as
    libtiff works the counts out, at offset 0 refused as with counts, of several strips refused; an ImageJ
    stack of 2 channels x 1 slice; a palette PNG of greys 10 to 130 (Pillow), read as its entries' greys, not
    its indices; legacy VTK images whose point data lie past 1 MiB of blank lines or whose header gives
    DIMENSIONS or POINT_DATA twice; a 64-bit label named as written; a sound NIfTI-1 label file (nibabel) on the DTI
    panel's road, which reads the formats of the registry."""
    import tifffile
    from PIL import Image
    put = lambda name, data, sel: seed("workspace", "PictureFilesFuzz", name, split(sel, ("p.tif", data)))
    ramp = numpy.arange(1, 20 * 18 + 1).reshape(18, 20)
    grey = (ramp % 200 + 1).astype(numpy.uint8)

    def without(data, tag):
        """`data` (little-endian) without the entry of `tag` in its first directory, nothing after it moved."""
        at = struct.unpack("<I", data[4:8])[0]
        n = struct.unpack("<H", data[at:at + 2])[0]
        for e in range(n):
            entry = at + 2 + 12 * e
            if struct.unpack("<H", data[entry:entry + 2])[0] == tag:
                end = at + 2 + 12 * n + 4
                data = data[:entry] + data[entry + 12:end] + b"\0" * 12 + data[end:]
                return data[:at] + struct.pack("<H", n - 1) + data[at + 2:]
        raise KeyError(tag)

    def at_zero(data, tag):
        """`data` with the one offset of `tag` (in its entry) made 0."""
        at = struct.unpack("<I", data[4:8])[0]
        for e in range(struct.unpack("<H", data[at:at + 2])[0]):
            entry = at + 2 + 12 * e
            if struct.unpack("<H", data[entry:entry + 2])[0] == tag:
                assert struct.unpack("<I", data[entry + 4:entry + 8])[0] == 1
                return data[:entry + 8] + b"\0" * 4 + data[entry + 12:]
        raise KeyError(tag)

    tifffile.imwrite(WORK / "t.tif", grey, photometric="minisblack", rowsperstrip=18)
    strip = read("t.tif")
    put("good-tiff-one-strip-without-byte-counts.tif", without(strip, 279), 2)
    put("damaged-tiff-strip-at-offset-0-without-byte-counts-labels.tif", without(at_zero(strip, 273), 279), 4)
    tifffile.imwrite(WORK / "t.tif", grey, photometric="minisblack", tile=(32, 32))
    tile = read("t.tif")
    put("good-tiff-one-tile-without-byte-counts-labels.tif", without(tile, 325), 4)
    put("damaged-tiff-tile-at-offset-0-without-byte-counts.tif", without(at_zero(tile, 324), 325), 2)
    tifffile.imwrite(WORK / "t.tif", numpy.stack([grey, grey, grey + 2], axis=-1), photometric="rgb", rowsperstrip=18)
    put("damaged-tiff-rgb-strip-at-offset-0-without-byte-counts-colour.tif", without(at_zero(read("t.tif"), 273), 279),
        3)
    tifffile.imwrite(WORK / "t.tif", grey, photometric="minisblack", rowsperstrip=4)
    put("damaged-tiff-five-strips-without-byte-counts.tif", without(read("t.tif"), 279), 2)
    tifffile.imwrite(WORK / "t.tif", numpy.stack([grey, grey + 1])[numpy.newaxis], imagej=True,
                     metadata={"axes": "ZCYX"})
    put("good-tiff-imagej-stack-of-2-channels-x-1-slice.tif", read("t.tif"), 2)
    palette = Image.fromarray((numpy.arange(4 * 3) % 4).reshape(3, 4).astype(numpy.uint8), mode="P")
    palette.putpalette([10, 10, 10, 50, 50, 50, 90, 90, 90, 130, 130, 130])
    palette.save(WORK / "p.png")
    seed("workspace", "PictureFilesFuzz", "good-png-palette-of-greys-10-to-130-labels.png",
         split(4, ("p.png", read("p.png"))))

    image = lambda geometry, point_data: (b"# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\n"
                                          b"DIMENSIONS 2 2 2\n" + geometry + b"POINT_DATA %d\nSCALARS s float\n"
                                          b"LOOKUP_TABLE default\n" % point_data +
                                          b" ".join(b"%d" % (k + 1) for k in range(point_data)) + b"\n")
    unit = b"SPACING 1 1 1\nORIGIN 0 0 0\n"
    vtk_image = lambda name, data, sel: seed("workspace", "VTKImageFilesFuzz", name, split(sel, ("image.vtk", data)))
    vtk_image("damaged-point-data-of-16-points-past-1-MiB-of-blank-lines.vtk",
              image(unit + (b" " * 60000 + b"\n") * 18, 16), 0)
    vtk_image("damaged-second-dimensions-line.vtk", image(b"DIMENSIONS 4 2 1\n" + unit, 8), 2)
    vtk_image("damaged-second-point-data-line.vtk", image(unit + b"POINT_DATA 16\n", 8), 0)
    vtk_image("damaged-tensors-second-dimensions-line.vtk",
              replace(tensor_points((3, 2, 2)), b"DIMENSIONS 3 2 2\n", b"DIMENSIONS 3 2 2\nDIMENSIONS 6 2 1\n"), 1)
    vtk_image("good-ascii-unsigned-long-2^64-1-labels.vtk",
              b"# vtk DataFile Version 3.0\nvalues\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 4 1 1\n"
              b"SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 4\nSCALARS s unsigned_long\nLOOKUP_TABLE default\n"
              b"0 18446744073709551615 9223372036854775808 1\n", 2)

    labels = nibabel.Nifti1Image((numpy.arange(24) % 7).astype(numpy.uint8).reshape(4, 3, 2), numpy.eye(4))
    nibabel.save(labels, str(WORK / "l.nii"))
    seed("tractography", "ROIFileFuzz", "good-nifti-1-labels-off-the-registry.nii", split(0, ("l.nii", read("l.nii"))))


def channel_image(dims, channels, pixel):
    """8-bit image data of `channels` components a voxel, voxel i holding pixel(i)."""
    image = vtk.vtkImageData()
    image.SetDimensions(*dims)
    image.AllocateScalars(vtk.VTK_UNSIGNED_CHAR, channels)
    scalars = image.GetPointData().GetScalars()
    for i in range(dims[0] * dims[1] * dims[2]):
        scalars.SetTuple(i, pixel(i))
    return image


def alpha_and_sample_seeds():
    """Pictures whose alpha the toolkit's conversion did not divide by its opaque value (PNG with alpha from
    VTK's writer, 4-channel colour scalars of VTK's legacy writer), and TIFF files its plug-in read wrong
    (tifffile: tiles, channels in planes of their own, 16-, 32- and 64-bit samples)."""
    put = lambda name, *files, sel: seed("workspace", "PictureFilesFuzz", name, split(sel, *files))
    grey = lambda i: 5 + 10 * i
    for label, channels, pixel, selector in (
            ("rgba-opaque", 4, lambda i: (grey(i), grey(i), grey(i), 255), 1),
            ("grey-alpha-128", 2, lambda i: (grey(i), 128), 1),
            ("grey-alpha-opaque-labels", 2, lambda i: (grey(i), 255), 4),
            ("rgba-colours-alpha-128", 4, lambda i: (grey(i), grey(i) + 1, 2, 128), 3)):
        writer = vtk.vtkPNGWriter()
        writer.SetInputData(channel_image((4, 3, 1), channels, pixel))
        writer.SetFileName(str(WORK / "a.png"))
        writer.Write()
        put(f"good-png-{label}.png", ("p.png", read("a.png")), sel=selector)

    import tifffile
    ramp = numpy.arange(1, 20 * 18 + 1).reshape(18, 20)
    def tiff(name, data, selector, **options):
        tifffile.imwrite(WORK / "t.tif", data, **options)
        put(name, ("p.tif", read("t.tif")), sel=selector)
        return read("t.tif")
    tiff("good-tiff-tiled-uint8-grey.tif", (ramp % 200 + 1).astype(numpy.uint8), 2, tile=(16, 16))
    tiff("good-tiff-tiled-uint8-labels.tif", (ramp % 200 + 1).astype(numpy.uint8), 4, tile=(16, 16))
    tiff("good-tiff-tiled-uint16-grey.tif", (ramp * 173).astype(numpy.uint16), 2, tile=(16, 16))
    planar = numpy.stack([ramp % 256, (ramp * 3) % 256, (ramp * 7) % 256]).astype(numpy.uint8)
    tiff("good-tiff-planar-separate-rgb.tif", planar, 2, photometric="rgb", planarconfig="separate")
    tiff("good-tiff-planar-separate-rgb-colour.tif", planar, 3, photometric="rgb", planarconfig="separate")
    tiff("good-tiff-int32-grey.tif", (ramp % 30 - 10).astype(numpy.int32), 2)
    tiff("good-tiff-float64-grey.tif", ramp / 8.0 - 3, 2)
    zipped = tiff("good-tiff-tiled-uint16-deflate.tif", (ramp * 173).astype(numpy.uint16), 2, tile=(16, 16),
                  compression="zlib")
    # The second tile's compressed data garbled behind their zlib header.
    with tifffile.TiffFile(WORK / "t.tif") as t:
        offset, count = t.pages[0].dataoffsets[1], t.pages[0].databytecounts[1]
    put("damaged-tiff-tile-data-not-deflate.tif",
        ("p.tif", zipped[:offset + 2] + b"\xff" * (count - 2) + zipped[offset + count:]), sel=2)

    rgba = vtk.vtkStructuredPoints()
    rgba.DeepCopy(channel_image((4, 3, 2), 4, lambda i: (grey(i), grey(i) + 1, 2, 128)))
    opaque = vtk.vtkStructuredPoints()
    opaque.DeepCopy(channel_image((4, 3, 2), 4, lambda i: (grey(i), grey(i), grey(i), 255)))
    put = lambda name, data, sel: seed("workspace", "VTKImageFilesFuzz", name, split(sel, ("image.vtk", data)))
    put("good-colour-scalars-rgba-4.2-ascii.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, rgba, False, 42), 0)
    put("good-colour-scalars-rgba-5.1-binary.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, rgba, True, 51), 0)
    put("good-colour-scalars-rgba-opaque-grey-labels.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, opaque, True, 42), 2)


# ---------------------------------------------------------------- DICOM (pydicom)

def dicom_slice(pixels, rows=4, columns=3, instance=1, position=(-20.0, 30.0, 5.0), tags=None, drop=(),
                sop_class="1.2.840.10008.5.1.4.1.1.4"):
    """One MR slice (or of another SOP class), int16, with the tags of a plain series; `tags` changes or
    adds (keyword or (group, element, VR)) values, `drop` removes keywords."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = f"1.2.826.0.1.3680043.2.1125.3.{instance}"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "MR"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.2.1125.1"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.2.1125.2"
    ds.InstanceNumber = instance
    ds.ImagePositionPatient = list(position)
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [0.9, 1.2]
    ds.SliceThickness = 2.5
    ds.SliceLocation = position[2] - 5.0
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = rows
    ds.Columns = columns
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 1
    ds.PixelData = numpy.asarray(pixels, dtype="<i2").tobytes()
    for key, value in (tags or {}).items():
        if isinstance(key, tuple):
            ds.add_new((key[0] << 16) | key[1], key[2], value)
        else:
            setattr(ds, key, value)
    for key in drop:
        delattr(ds, key)
    out = io.BytesIO()
    ds.save_as(out, write_like_original=False)
    return out.getvalue()


def dicom_edited(data, **tags):
    """A DICOM file's bytes with keywords set to other values."""
    ds = pydicom.dcmread(io.BytesIO(data))
    for key, value in tags.items():
        setattr(ds, key, value)
    out = io.BytesIO()
    ds.save_as(out, write_like_original=False)
    return out.getvalue()


def d_pixels(data):
    """The pixel data of a DICOM file's bytes."""
    return pydicom.dcmread(io.BytesIO(data)).PixelData


def dicom_seeds():
    put = lambda name, files, sel: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    values = lambda s: [100 * s + i for i in range(12)]
    series = lambda tags=None, count=3, step=2.5, drop=(): [
        (f"im{s:03d}.dcm", dicom_slice(values(s), instance=s + 1, position=(-20.0, 30.0, 5.0 + step * s), tags=tags,
                                       drop=drop)) for s in range(count)]
    ct = {"Modality": "CT", "RescaleSlope": 1, "RescaleIntercept": -1024, "RescaleType": "HU"}
    mr = {"RescaleSlope": 0.5, "RescaleIntercept": 0}
    put("series-plain.dcm", series(), 1)
    put("slice-plain.dcm", series(count=1), 0)
    put("good-series-ct-rescale-intercept-minus-1024.dcm", series(ct), 1)
    put("good-slice-ct-rescale-intercept-minus-1024.dcm", series(ct, count=1), 0)
    put("good-series-mr-rescale-slope-0.5.dcm", series(mr), 1)
    put("good-slice-mr-rescale-slope-0.5.dcm", series(mr, count=1), 0)
    # One tag changed in one slice: GDCM asserts on these, which ends the program.
    one = lambda tags=None, drop=(): [("im000.dcm", dicom_slice(values(0), tags=tags, drop=drop))]
    put("damaged-rescale-intercept-without-slope.dcm", one({"RescaleIntercept": -1024}), 0)
    put("damaged-rescale-intercept-without-slope-series.dcm", series({"RescaleIntercept": -1024}), 1)
    for samples in (2, 5):
        put(f"damaged-samples-per-pixel-{samples}.dcm", one({"SamplesPerPixel": samples}), 0)
    put("damaged-photometric-palette-color.dcm", one({"PhotometricInterpretation": "PALETTE COLOR"}), 0)
    for bits in (1, 7, 12, 17, 64):
        put(f"damaged-bits-allocated-{bits}.dcm", one({"BitsAllocated": bits, "BitsStored": min(bits, 16),
                                                      "HighBit": min(bits, 16) - 1}), 0)
    put("damaged-pixel-spacing-inf.dcm", one({"PixelSpacing": ["2.5", "inf"]}), 0)
    put("damaged-four-slices-one-position.dcm", series(count=4, step=0.0), 1)

    # DWI folders in GE's layout: b-value (0043,1039), gradient (0019,10bb..bd), one file per channel.
    gradients = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (0.7071, 0.7071, 0), (0.7071, 0, 0.7071),
                 (0, 0.7071, 0.7071)]

    def dwi(slices=1, first=None, each=None, drop_instance=None, same_position=False, cut=None, no_diffusion=False,
            drop_slice_location=False, slice_by_slice=False, swapped=()):
        files = []
        for c, g in enumerate(gradients):
            for s in range(slices):
                f = s * len(gradients) + c if slice_by_slice else c * slices + s
                f = swapped[1 - swapped.index(f)] if f in swapped else f
                tags = {(0x0043, 0x0010, "LO"): "GEMS_PARM_01", (0x0019, 0x0010, "LO"): "GEMS_ACQU_01",
                        "InPlanePhaseEncodingDirection": "COL"}
                if not no_diffusion:
                    tags.update({(0x0043, 0x1039, "IS"): [0 if c == 0 else 1000, 8, 0, 0],
                                 (0x0019, 0x10BB, "DS"): g[0], (0x0019, 0x10BC, "DS"): g[1],
                                 (0x0019, 0x10BD, "DS"): g[2]})
                if f == 0 and first:
                    tags.update(first)
                if each:
                    tags.update(each)
                step = 0.0 if same_position else 2.5 * s
                data = dicom_slice(values(f), instance=f + 1, position=(-20.0, 30.0, 5.0 + step), tags=tags,
                                   drop=(("InstanceNumber",) if f == drop_instance else ()) +
                                   (("SliceLocation",) if drop_slice_location else ()))
                if cut is not None and f == cut:
                    data = data[:-2]
                files.append((f"im{f:03d}.dcm", data))
        return sorted(files)

    put("dwi-ge-7-channels.dcm", dwi(), 2)
    put("dwi-ge-7-channels-2-slices.dcm", dwi(slices=2), 2)
    # Seven channels of three slices whose files are named and numbered slice by slice, every channel of a slice
    # before the next slice, where the reader takes them channel by channel.
    put("damaged-dwi-ge-7-channels-3-slices-files-slice-by-slice.dcm", dwi(slices=3, slice_by_slice=True), 2)
    # Seven channels of two slices whose files 3 and 4 (the second channel's second slice and the third channel's
    # first) are swapped: the first channel's slices are sound, the second channel's files both on its first.
    put("damaged-dwi-ge-7-channels-2-slices-files-3-and-4-swapped.dcm", dwi(slices=2, swapped=(3, 4)), 2)
    # Two files of neighbouring channels at one slice swapped: each channel still one file at each slice, a file of
    # each holding the other's b-value and gradient; at the first slice and at the last, with the b = 0 channel and
    # without.
    put("damaged-dwi-ge-7-channels-2-slices-channels-1-and-2-swapped-at-the-first-slice.dcm",
        dwi(slices=2, swapped=(2, 4)), 2)
    put("damaged-dwi-ge-7-channels-3-slices-channels-1-and-2-swapped-at-the-last-slice.dcm",
        dwi(slices=3, swapped=(5, 8)), 2)
    put("damaged-dwi-ge-7-channels-2-slices-b0-and-channel-1-swapped-at-the-first-slice.dcm",
        dwi(slices=2, swapped=(0, 2)), 2)
    put("damaged-dwi-ge-7-channels-3-slices-b0-and-channel-1-swapped-at-the-second-slice.dcm",
        dwi(slices=3, swapped=(1, 4)), 2)
    put("damaged-dwi-first-slice-pixel-spacing-inf.dcm", dwi(first={"PixelSpacing": ["2.5", "inf"]}), 2)
    put("damaged-dwi-one-slice-without-instance-number.dcm", dwi(slices=2, drop_instance=5), 2)
    put("damaged-dwi-8-slices-one-position-one-without-instance.dcm",
        dwi(slices=1, same_position=True, drop_instance=3) + [("im007.dcm", dicom_slice(values(7), instance=8))], 2)
    put("damaged-dwi-pixel-data-cut-22-of-24.dcm", dwi(cut=3), 2)
    put("damaged-dwi-no-diffusion-tags.dcm", dwi(no_diffusion=True), 2)
    put("damaged-dwi-folder-opened-as-series.dcm", dwi(slices=2), 1)
    put("good-dwi-without-preamble-4-zeros-after-every-slice-pixel-data.dcm",
        [(n, without_preamble(d) + b"\0" * 4) for n, d in dwi()], 2)
    put("damaged-dwi-implicit-file-meta-information-pixel-data-1-mib-past-the-end.dcm",
        [(n, pixel_data_past_the_end(with_meta(d, implicit=True)) if n == "im003.dcm" else d) for n, d in dwi()], 2)

    # Series without positions (Secondary Capture, whose position GDCM does not take), read by Instance
    # Number; what beside a series holds no image; slices that disagree; a position no volume can have.
    secondary = "1.2.840.10008.5.1.4.1.1.7"
    unplaced = lambda drop_instance=None: [
        (f"im{s:03d}.dcm", dicom_slice(values(s), instance=3 - s, sop_class=secondary,
                                       drop=("ImagePositionPatient", "ImageOrientationPatient") +
                                       (("InstanceNumber",) if s == drop_instance else ()))) for s in range(3)]
    put("good-series-secondary-capture-without-positions.dcm", unplaced(), 1)
    put("damaged-series-secondary-capture-one-slice-without-instance-number.dcm", unplaced(drop_instance=1), 1)
    put("damaged-series-one-slice-without-position.dcm",
        [(n, dicom_slice(values(1), instance=2, drop=("ImagePositionPatient",)) if n == "im001.dcm" else d)
         for n, d in series()], 1)
    other = ROOT / "tests" / "workspace" / "data" / "dicom" / "other"
    for name, label in (("DICOMDIR", "a-dicomdir"), ("report.dcm", "a-structured-report")):
        beside = (name, (other / name).read_bytes())
        put(f"good-series-beside-{label}.dcm", series() + [beside], 1)
        put(f"good-dwi-beside-{label}.dcm", dwi() + [beside], 2)
        put(f"good-{label}-on-the-dicom-row.dcm", [beside], 0)
    put("damaged-high-bit-3-bits-stored-12.dcm", one({"BitsStored": 12, "HighBit": 3}), 0)
    put("damaged-series-third-slice-sagittal.dcm",
        series()[:2] + [("im002.dcm", dicom_slice(values(2), instance=3, position=(-20.0, 30.0, 10.0),
                                                  tags={"ImageOrientationPatient": [0, 1, 0, 0, 0, -1]}))], 1)
    put("damaged-series-second-slice-cut-in-its-preamble.dcm",
        [(n, d[:130] if n == "im001.dcm" else d) for n, d in series()], 1)
    put("damaged-series-one-slice-of-another-size.dcm",
        [(n, dicom_slice([0] * 16, columns=4, instance=2, position=(-20.0, 30.0, 7.5)) if n == "im001.dcm" else d)
         for n, d in series()], 1)
    far = lambda files: [(n, dicom_edited(d, ImagePositionPatient=["0", "0", "1e308"]) if n == "im001.dcm" else d)
                         for n, d in files]
    put("damaged-series-second-slice-at-1e308.dcm", far(series()), 1)
    put("damaged-dwi-second-slice-at-1e308.dcm", far(dwi()), 2)
    put("damaged-dwi-ordinary-series-without-slice-locations.dcm", series(drop=("SliceLocation",)), 2)
    # A CT slice compressed by dcmtk (the test data's), alone and, with its JPEG stream overwritten, alone and
    # in its series.
    jpeg = (other / "ct-1-jpeg-lossless.dcm").read_bytes()
    start = jpeg.rindex(b"\xff\xd8") + 2
    undecodable = jpeg[:start] + b"\x55" * (len(jpeg) - 12 - start) + jpeg[-12:]
    put("slice-jpeg-lossless-dcmtk.dcm", [("im000.dcm", jpeg)], 0)
    put("damaged-slice-jpeg-stream-overwritten.dcm", [("im000.dcm", undecodable)], 0)
    ct_slice = lambda s: (f"im{s - 1:03d}.dcm", (other.parent / "ct" / f"{s}.dcm").read_bytes())
    put("damaged-series-jpeg-stream-overwritten.dcm", [("im000.dcm", undecodable), ct_slice(2), ct_slice(3)], 1)

    # Slices of one row and of one pixel, laid along their normal as larger slices are; a GE DWI folder of
    # slices of one pixel.
    for (rows, columns), label in (((1, 5), "one-row-slices-1x5"), ((1, 1), "one-pixel-slices")):
        put(f"good-series-{label}.dcm",
            [(f"im{s:03d}.dcm", dicom_slice([10 * s + k for k in range(rows * columns)], rows=rows, columns=columns,
                                            instance=s + 1, position=(-20.0, 30.0, 5.0 + 2.5 * s)))
             for s in range(3)], 1)
    put("good-dwi-ge-one-pixel-slices-7-channels-2-slices.dcm",
        [(n, dicom_edited(d, Rows=1, Columns=1, PixelData=d_pixels(d)[:2])) for n, d in dwi(slices=2)], 2)
    # A series without positions none of whose files has an Instance Number (dcmtk's img2dcm leaves it
    # empty), read in the order of the file names.
    for label, edit in (("absent", lambda ds: delattr(ds, "InstanceNumber")),
                        ("empty", lambda ds: setattr(ds, "InstanceNumber", None))):
        files = []
        for n, d in unplaced():
            ds = pydicom.dcmread(io.BytesIO(d))
            edit(ds)
            out = io.BytesIO()
            ds.save_as(out, write_like_original=False)
            files.append((n, out.getvalue()))
        put(f"good-series-secondary-capture-instance-numbers-{label}.dcm", files, 1)
    # A Siemens mosaic DWI folder: Siemens' b-value and direction tags, none of GE's.
    siemens = lambda b, g: {"ImageType": ["ORIGINAL", "PRIMARY", "DIFFUSION", "NONE", "ND", "MOSAIC"],
                            (0x0019, 0x0010, "LO"): "SIEMENS MR HEADER", (0x0019, 0x100A, "US"): 4,
                            (0x0019, 0x100C, "IS"): b, (0x0019, 0x100E, "FD"): g}
    put("damaged-dwi-siemens-mosaic.dcm",
        [(f"im{c:03d}.dcm", dicom_slice([0] * 16, rows=4, columns=4, instance=c + 1, tags=siemens(b, g)))
         for c, (b, g) in enumerate(((0, [0.0, 0.0, 0.0]), (1000, [0.6, 0.8, 0.0])))], 2)
    put("damaged-dwi-ge-without-slice-location.dcm", dwi(slices=2, each={}, drop_slice_location=True), 2)
    # A CD's top folder: its DICOMDIR, whose series lie in the sub-folders it lists; a folder of two series
    # whose first (by Series Instance UID) is a localiser of three orientations.
    put("good-cd-top-folder-dicomdir.dcm", [("DICOMDIR", (other.parent / "cd" / "DICOMDIR").read_bytes())], 1)
    localiser = [(f"loc{s}.dcm", dicom_slice(values(s), instance=s + 1, tags={
        "SeriesInstanceUID": "1.2.826.0.1.3680043.2.1125.1.9", "SeriesNumber": 1, "SeriesDescription": "Localizer",
        "ImageOrientationPatient": o})) for s, o in enumerate(([1, 0, 0, 0, 1, 0], [0, 1, 0, 0, 0, -1],
                                                                 [1, 0, 0, 0, 0, -1]))]
    put("good-series-localiser-first-of-two-series.dcm", localiser + series(), 1)
    put("good-dwi-localiser-first-of-two-series.dcm", localiser + dwi(slices=2), 2)
    # Slices whose header ends inside an element, which GDCM's data-set reader asserts on: cut inside the
    # file meta information, right after it, inside an element's header and inside the Pixel Data's.
    plain = dicom_slice(values(0))
    meta_end = 144 + struct.unpack("<I", plain[140:144])[0]
    spacing = plain.index(b"\x28\x00\x30\x00DS")
    for label, keep in (("inside-its-meta-information", meta_end - 10), ("after-its-meta-information", meta_end),
                        ("inside-an-element-header", spacing + 6),
                        ("inside-the-pixel-data-header", plain.index(b"\xe0\x7f\x10\x00OW") + 8)):
        put(f"damaged-slice-cut-{label}.dcm", [("im000.dcm", plain[:keep])], 0)
    put("damaged-series-second-slice-cut-inside-an-element-header.dcm",
        [(n, d[:d.index(b"\x28\x00\x30\x00DS") + 6] if n == "im001.dcm" else d) for n, d in series()], 1)


def dicom_colour_and_series_uid_seeds():
    """Colour slices: RGB, YBR_FULL and YBR_FULL_422 of 2 x 4 pixels, and the test data's JPEG 2000 slice in
    YBR_ICT, which read; uncompressed pixel data in the colour spaces of compressed data (YBR_PARTIAL_420,
    YBR_PARTIAL_422, YBR_ICT, YBR_RCT) and YBR_FULL_422 of an odd number of columns (1 x 1, 3 x 3) or in planes,
    which GDCM asserts on or reads otherwise than pydicom. Folders of series 9 whose last slice has no Series Instance UID, on the series
    and the DWI roads, and one none of whose slices has it."""
    put = lambda name, files, sel: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    samples = bytes([16, 128, 128, 235, 128, 128, 81, 90, 240, 145, 54, 34, 41, 240, 110, 170, 166, 16, 106, 202,
                     222, 210, 16, 146])
    colour = lambda photometric, rows, columns, data, planar=0: [("im000.dcm", dicom_slice(
        [0] * (rows * columns), rows=rows, columns=columns, tags={
            "SamplesPerPixel": 3, "PhotometricInterpretation": photometric, "PlanarConfiguration": planar,
            "BitsAllocated": 8, "BitsStored": 8, "HighBit": 7, "PixelRepresentation": 0, "PixelData": data}))]
    for photometric, n in (("RGB", 24), ("YBR_FULL", 24), ("YBR_FULL_422", 16)):
        put(f"slice-colour-{photometric.lower().replace('_', '-')}-2x4.dcm", colour(photometric, 2, 4, samples[:n]), 0)
    other = ROOT / "tests" / "workspace" / "data" / "dicom" / "other"
    put("slice-colour-jpeg2000-ybr-ict-pillow.dcm", [("im000.dcm", (other / "rgb-j2k-ict.dcm").read_bytes())], 0)
    for photometric in ("YBR_PARTIAL_420", "YBR_PARTIAL_422", "YBR_ICT", "YBR_RCT"):
        put(f"damaged-slice-uncompressed-{photometric.lower().replace('_', '-')}.dcm",
            colour(photometric, 4, 3, bytes(range(64, 100))), 0)
    for side in (1, 3):
        put(f"damaged-slice-ybr-full-422-{side}x{side}-odd-columns.dcm",
            colour("YBR_FULL_422", side, side, bytes(range(64, 64 + 2 * side * side))), 0)
    put("damaged-slice-ybr-full-422-2x4-in-planes.dcm", colour("YBR_FULL_422", 2, 4, samples[:16], planar=1), 0)
    nine = lambda s, count: dicom_slice([100 * s + i for i in range(12)], instance=s + 1,
                                        position=(-20.0, 30.0, 5.0 + 2.5 * s), tags={"SeriesNumber": 9},
                                        drop=("SeriesInstanceUID",) if s >= count else ())
    put("damaged-series-9-last-slice-without-series-instance-uid.dcm",
        [(f"im{s:03d}.dcm", nine(s, 2)) for s in range(3)], 1)
    put("damaged-dwi-series-9-last-slice-without-series-instance-uid.dcm",
        [(f"im{s:03d}.dcm", nine(s, 2)) for s in range(3)], 2)
    put("series-9-without-series-instance-uids.dcm", [(f"im{s:03d}.dcm", nine(s, 0)) for s in range(3)], 1)


def dicom_series_seeds():
    """Series GDCM's series details split (a Slice Thickness written "2.50" beside "2.5", or left out; a
    Series Number written "09", "9.0" or "10" beside "9", or left out), a series whose middle slice has another
    Pixel Spacing, a CT series at a gantry tilt of 15 degrees (slices of 4 x 3, one row, one column), zeros
    after a slice's Pixel Data (of counts GDCM's image reader stops on too), pydicom's layout of an RT Dose image without Number of Frames, an item of an odd length and a file
    meta information cut at the end of an element."""
    put = lambda name, files, sel: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    values = lambda s, n=12: [100 * s + i for i in range(n)]
    series = lambda edit=lambda s, ds: None, rows=4, columns=3, step=(0.0, 0.0, 2.5): [
        (f"im{s:03d}.dcm", dicom_slice(values(s, rows * columns), rows=rows, columns=columns, instance=s + 1,
                                       position=tuple(p + d * s for p, d in zip((-20.0, 30.0, 5.0), step)),
                                       tags=edit(s, {}))) for s in range(3)]
    thickness = lambda value: lambda s, tags: {"SliceThickness": value} if s == 1 else None
    put("good-series-slice-thickness-2.50-beside-2.5.dcm", series(thickness("2.50")), 1)
    unthick = series()
    ds = pydicom.dcmread(io.BytesIO(unthick[2][1]))
    del ds.SliceThickness
    out = io.BytesIO()
    ds.save_as(out, write_like_original=False)
    unthick[2] = ("im002.dcm", out.getvalue())
    put("good-series-one-slice-without-slice-thickness.dcm", unthick, 1)
    tilt = numpy.radians(15.0)
    tilted = lambda s, tags: {"ImageOrientationPatient": [1, 0, 0, 0, round(numpy.cos(tilt), 6),
                                                          round(numpy.sin(tilt), 6)], "GantryDetectorTilt": 15}
    for (rows, columns), label in (((4, 3), "4x3"), ((1, 5), "one-row-1x5"), ((4, 1), "one-column-4x1")):
        put(f"damaged-series-gantry-tilt-15-degrees-{label}.dcm",
            series(tilted, rows=rows, columns=columns, step=(0.0, 0.0, round(3.0 / numpy.cos(tilt), 6))), 1)
    for zeros in (16, 64):
        padded = [(n, d + b"\0" * zeros if n == "im001.dcm" else d) for n, d in series()]
        put(f"good-slice-{zeros}-zeros-after-its-pixel-data.dcm", padded[1:2], 0)
        put(f"good-series-{zeros}-zeros-after-a-slice-pixel-data.dcm", padded, 1)
    # Counts GDCM's image reader stops on: every slice of the series padded.
    for zeros in (4, 5, 6, 7, 12, 15, 20, 100):
        padded = [(n, d + b"\0" * zeros) for n, d in series()]
        put(f"good-slice-{zeros}-zeros-after-its-pixel-data.dcm", padded[1:2], 0)
        put(f"good-series-{zeros}-zeros-after-every-slice-pixel-data.dcm", padded, 1)
    # The Series Instance UID names the series, whatever the Series Number of a slice.
    for label, number in (("no-series-number", None), ("series-number-09-beside-9", "09"),
                          ("series-number-9.0-beside-9", "9.0"), ("series-number-10-beside-9", "10")):
        numbered = series(lambda s, tags, number=number: {"SeriesNumber": "9"} if s != 1 else
                          {"SeriesNumber": number} if number else None)
        put(f"good-series-middle-slice-{label}.dcm", numbered, 1)
    spacing = lambda s, tags: {"PixelSpacing": [0.8, 0.5] if s == 1 else [0.75, 0.5]}
    put("damaged-series-middle-slice-pixel-spacing-0.8-beside-0.75.dcm", series(spacing), 1)
    rtdose = (ROOT / "tests" / "workspace" / "data" / "dicom" / "other" / "rtdose-1frame.dcm").read_bytes()
    put("damaged-rtdose-one-frame-without-number-of-frames.dcm", [("im000.dcm", rtdose)], 0)
    plain = dicom_slice(values(0))
    item = b"\x08\x00\x00\x01SH\x05\x00ABCDE"
    sequence = b"\x40\x00\x75\x02SQ\x00\x00" + struct.pack("<I", 8 + len(item)) + b"\xfe\xff\x00\xe0" + \
        struct.pack("<I", len(item)) + item
    pixels = plain.index(b"\xe0\x7f\x10\x00OW")
    put("damaged-slice-item-of-odd-length-13.dcm", [("im000.dcm", plain[:pixels] + sequence + plain[pixels:])], 0)
    for element, label in ((b"\x03", "a-meta-element"), (b"\x10", "its-transfer-syntax")):
        at = plain.index(b"\x02\x00" + element + b"\x00UI")
        put(f"damaged-slice-cut-at-the-end-of-{label}.dcm",
            [("im000.dcm", plain[:at + 8 + struct.unpack("<H", plain[at + 6:at + 8])[0]])], 0)


def dicom_header_seeds():
    """A PNG picture (VTK's writer, noise: about 1 KB) behind a DICOM slice's preamble, "DICM" and file meta
    information, on the "Color" row."""
    noise = vtk.vtkImageData()
    noise.SetDimensions(18, 18, 1)
    noise.AllocateScalars(vtk.VTK_UNSIGNED_CHAR, 3)
    generator = numpy.random.default_rng(7)
    for i, v in enumerate(generator.integers(0, 256, 18 * 18 * 3)):
        noise.GetPointData().GetScalars().SetValue(i, int(v))
    writer = vtk.vtkPNGWriter()
    writer.SetInputData(noise)
    writer.SetFileName(str(WORK / "noise.png"))
    writer.Write()
    slice_ = dicom_slice([0] * 12)
    meta_end = 144 + struct.unpack("<I", slice_[140:144])[0]
    seed("workspace", "PictureFilesFuzz", "damaged-dicom-header-before-a-png.png",
         split(3, ("picture.png", slice_[:meta_end] + read("noise.png"))))


# ---------------------------------------------------------------- DICOM layouts the element walk follows

def dicom_data_set_start(data):
    """Where the data set of a DICOM file's bytes begins: after its file meta information's group length."""
    return 144 + struct.unpack("<I", data[140:144])[0]


def without_preamble(data, meta=True):
    """A DICOM file's bytes without the preamble and "DICM": its file meta information first (pydicom without a
    preamble), or its data set alone (dcmtk's dcmconv -F)."""
    return data[132:] if meta else data[dicom_data_set_start(data):]


def meta_elements(data):
    at, end = 144, dicom_data_set_start(data)
    while at < end:
        tag, vr = data[at:at + 4], data[at + 4:at + 6]
        wide = vr in (b"OB", b"OW", b"UN", b"UT", b"SQ")
        n = struct.unpack("<I", data[at + 8:at + 12])[0] if wide else struct.unpack("<H", data[at + 6:at + 8])[0]
        head = 12 if wide else 8
        yield tag, vr, data[at + head:at + head + n]
        at += head + n


def with_meta(data, implicit=False, syntax=None):
    """A DICOM file's bytes with its file meta information written again: as implicit elements (GDCM reads it
    so), or its Transfer Syntax UID replaced by `syntax` (bytes, as they stand)."""
    body = b""
    for tag, vr, value in meta_elements(data):
        if syntax is not None and tag == b"\x02\x00\x10\x00":
            value = syntax
        if implicit:
            body += tag + struct.pack("<I", len(value)) + value
        elif vr in (b"OB", b"OW", b"UN"):
            body += tag + vr + b"\0\0" + struct.pack("<I", len(value)) + value
        else:
            body += tag + vr + struct.pack("<H", len(value)) + value
    length = (b"\x02\x00\x00\x00" + struct.pack("<I", 4)) if implicit else b"\x02\x00\x00\x00UL\x04\x00"
    return data[:132] + length + struct.pack("<I", len(body)) + body + data[dicom_data_set_start(data):]


def dicom_in(data, syntax):
    """A DICOM file's bytes written again by pydicom in another transfer syntax (its 16-bit pixels in its order)."""
    ds = pydicom.dcmread(io.BytesIO(data))
    big = syntax == pydicom.uid.ExplicitVRBigEndian
    if big:
        ds.PixelData = numpy.frombuffer(ds.PixelData, "<i2").astype(">i2").tobytes()
    ds.file_meta.TransferSyntaxUID = syntax
    ds.is_little_endian = not big
    ds.is_implicit_VR = syntax == pydicom.uid.ImplicitVRLittleEndian
    out = io.BytesIO()
    ds.save_as(out, write_like_original=False)
    return out.getvalue()


def pixel_data_past_the_end(data, more=1 << 20):
    """A DICOM file's bytes (explicit little endian data set) whose Pixel Data declare `more` bytes than they hold."""
    at = data.rindex(b"\xe0\x7f\x10\x00OW\0\0") + 8
    return data[:at] + struct.pack("<I", struct.unpack("<I", data[at:at + 4])[0] + more) + data[at + 4:]


def deflated_data_set(data, edit=lambda data_set: data_set):
    """A DICOM file's bytes (explicit little endian) with its data set, changed by `edit`, deflated (as a raw
    deflate stream) under the deflated transfer syntax."""
    meta = with_meta(data, syntax=b"1.2.840.10008.1.2.1.99\0")
    start = dicom_data_set_start(meta)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return meta[:start] + packer.compress(edit(data[dicom_data_set_start(data):])) + packer.flush()


def dicom_walk_seeds():
    """DICOM files in the layouts the element walk follows as GDCM reads them: without the preamble (the file
    meta information first, or the data set alone) in explicit and implicit little endian and big endian, padded
    with zeros or cut inside their Pixel Data; a file meta information of implicit elements, sound, padded or
    with Pixel Data 1 MiB past the end; a Transfer Syntax UID of 70 bytes; a deflated data set, sound, with zeros
    after its stream, and damaged; JPEG slices of dcmtk, sound and not (a frame of 4 x 3 where Rows says 400,
    uncompressed data under a JPEG syntax, a fragment that is no JPEG stream, a scan overwritten)."""
    put = lambda name, files, sel: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    values = lambda s: [100 * s + i for i in range(12)]
    series = lambda syntax=ExplicitVRLittleEndian: [
        (f"im{s:03d}.dcm", dicom_in(dicom_slice(values(s), instance=s + 1, position=(-20.0, 30.0, 5.0 + 2.5 * s)),
                                    syntax)) for s in range(3)]
    one = lambda data: [("im000.dcm", data)]
    layouts = (("explicit", ExplicitVRLittleEndian), ("implicit", pydicom.uid.ImplicitVRLittleEndian),
               ("big-endian", pydicom.uid.ExplicitVRBigEndian))
    for label, syntax in layouts:
        data = series(syntax)[0][1]
        put(f"good-slice-without-preamble-{label}-4-zeros-after-its-pixel-data.dcm",
            one(without_preamble(data) + b"\0" * 4), 0)
        put(f"good-slice-data-set-alone-{label}-13-zeros-after-its-pixel-data.dcm",
            one(without_preamble(data, meta=False) + b"\0" * 13), 0)
    put("good-series-without-preamble-6-zeros-after-every-slice-pixel-data.dcm",
        [(n, without_preamble(d) + b"\0" * 6) for n, d in series()], 1)
    big = series(pydicom.uid.ExplicitVRBigEndian)
    for cut in (2, 20):
        put(f"damaged-slice-without-preamble-big-endian-cut-{cut}-bytes-into-its-pixel-data.dcm",
            one(without_preamble(big[0][1])[:-cut]), 0)
    put("damaged-series-without-preamble-big-endian-second-slice-cut-2-bytes-into-its-pixel-data.dcm",
        [(n, without_preamble(d)[:-2] if n == "im001.dcm" else without_preamble(d)) for n, d in big], 1)

    plain = series()[0][1]
    implicit_meta = with_meta(plain, implicit=True)
    for zeros in (0, 4, 6, 13):
        put(f"good-slice-implicit-file-meta-information-{zeros}-zeros-after-its-pixel-data.dcm",
            one(implicit_meta + b"\0" * zeros), 0)
    put("damaged-slice-implicit-file-meta-information-pixel-data-1-mib-past-the-end.dcm",
        one(pixel_data_past_the_end(implicit_meta)), 0)
    put("damaged-series-implicit-file-meta-information-pixel-data-1-mib-past-the-end.dcm",
        [(n, pixel_data_past_the_end(with_meta(d, implicit=True)) if n == "im001.dcm" else d) for n, d in series()], 1)
    put("damaged-slice-implicit-file-meta-information-big-endian-cut-2-bytes-into-its-pixel-data.dcm",
        one(with_meta(big[0][1], implicit=True)[:-2]), 0)
    put("damaged-slice-transfer-syntax-uid-of-70-bytes.dcm",
        one(with_meta(plain, syntax=b"1.2.840.10008.1.2.1" + b"\0" * 51)), 0)

    deflated = deflated_data_set(plain)
    start = dicom_data_set_start(deflated)
    put("good-slice-deflated.dcm", one(deflated), 0)
    put("good-slice-deflated-4-zeros-after-its-stream.dcm", one(deflated + b"\0" * 4), 0)
    put("damaged-slice-deflated-pixel-data-12-of-24-bytes.dcm", one(deflated_data_set(plain, lambda d: d[:-12])), 0)
    put("damaged-slice-deflated-4-zeros-after-its-last-element.dcm",
        one(deflated_data_set(plain, lambda d: d + b"\0" * 4)), 0)
    put("damaged-slice-deflated-8-zeros-at-the-start-of-its-stream.dcm",
        one(deflated[:start] + b"\0" * 8 + deflated[start + 8:]), 0)
    put("damaged-slice-deflated-8-zeros-inside-its-stream.dcm", one(deflated[:-40] + b"\0" * 8 + deflated[-32:]), 0)
    put("damaged-slice-deflated-stream-cut-short.dcm", one(deflated[:-8]), 0)

    other = ROOT / "tests" / "workspace" / "data" / "dicom" / "other"
    jpeg = (other / "ct-1-jpeg-lossless.dcm").read_bytes()
    soi = jpeg.index(b"\xff\xd8")
    huffman = jpeg.index(b"\xff\xc4", soi)
    put("damaged-slice-jpeg-frame-4x3-where-rows-says-400.dcm", one(dicom_edited(jpeg, Rows=400)), 0)
    put("damaged-slice-uncompressed-under-a-jpeg-syntax.dcm",
        one(with_meta(plain, syntax=b"1.2.840.10008.1.2.4.70")), 0)
    put("damaged-slice-jpeg-fragment-that-is-no-jpeg-stream.dcm", one(jpeg[:soi] + b"\x0a" + jpeg[soi + 1:]), 0)
    put("damaged-slice-jpeg-scan-overwritten.dcm",
        one(jpeg[:huffman + 2] + b"\x55" * (len(jpeg) - 12 - huffman - 2) + jpeg[-12:]), 0)
    (WORK / "plain.dcm").write_bytes(plain)
    eight = dicom_slice(values(0), tags={"BitsAllocated": 8, "BitsStored": 8, "HighBit": 7, "PixelRepresentation": 0})
    eight = dicom_edited(eight, PixelData=bytes(range(40, 52)))
    (WORK / "eight.dcm").write_bytes(eight)
    run("dcmcjpls", "plain.dcm", "jpeg-ls.dcm")
    run("dcmcjpeg", "+eb", "eight.dcm", "baseline.dcm")
    put("good-slice-jpeg-ls-dcmtk.dcm", one((WORK / "jpeg-ls.dcm").read_bytes()), 0)
    put("good-slice-jpeg-baseline-dcmtk.dcm", one((WORK / "baseline.dcm").read_bytes()), 0)


def dicom_frame_seeds():
    """Compressed DICOM images in every syntax GDCM decodes, from the image-file tests' data
    (tests/workspace/data/dicom/compressed: dcmtk's JPEG, JPEG-LS and RLE, Pillow's JPEG 2000), sound and with
    their frames over several fragments, and each with the one change a report named: a frame's own header
    disagreeing with the DICOM header in size, precision, process, samples or RLE segments, a frame missing, a
    table of offsets of too few offsets, stray bytes in a JPEG header, a subsampled JPEG 2000 component, 8-bit
    samples of 7 bits stored; SOP classes of the data set and the file meta information that disagree, a report in
    the series' own UID; a deflated data set of 2 MiB."""
    put = lambda name, files, sel: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    one = lambda data: [("im000.dcm", data)]
    data = ROOT / "tests" / "workspace" / "data" / "dicom"
    compressed = lambda name: (data / "compressed" / name).read_bytes()
    ct = lambda s: (data / "ct" / f"{s}.dcm").read_bytes()
    from pydicom.encaps import decode_data_sequence, encapsulate

    def fragments(raw):
        return decode_data_sequence(pydicom.dcmread(io.BytesIO(raw)).PixelData)

    def with_fragments(raw, frames, bot=False):
        ds = pydicom.dcmread(io.BytesIO(raw))
        ds.PixelData = encapsulate(frames, has_bot=bot)
        out = io.BytesIO()
        ds.save_as(out)
        return out.getvalue()

    def first(raw, edit):
        frames = fragments(raw)
        return with_fragments(raw, [edit(bytearray(frames[0]))] + frames[1:])

    def start_of_frame(stream):
        at = 2
        while not (0xC0 <= stream[at + 1] <= 0xCF and stream[at + 1] not in (0xC4, 0xC8, 0xCC)) and stream[at + 1] != 0xF7:
            at += 2 + (stream[at + 2] << 8 | stream[at + 3])
        return at

    def jpeg_precision(p):
        def edit(stream):
            stream[start_of_frame(stream) + 4] = p
            return bytes(stream)
        return edit

    def j2k_precision(p):
        def edit(stream):
            at = stream.index(b"\xff\x51") + 40
            stream[at] = (stream[at] & 0x80) | (p - 1)
            return bytes(stream)
        return edit

    def rle_word(word, value):
        def edit(stream):
            stream[4 * word:4 * word + 4] = struct.pack("<I", value)
            return bytes(stream)
        return edit

    def halves(frames, at=lambda f: len(f) // 2):
        return [piece for f in frames for piece in (f[:at(f) & ~1], f[at(f) & ~1:])]

    for name in ("gray8-jpeg-lossless", "gray8-jpeg-baseline", "gray8-jpeg-ls", "gray8-j2k", "gray8-rle",
                 "gray16-j2k", "ct-1-rle", "ct-1-jpeg-ls", "rgb-rle", "frames-jpeg-ls", "gray7-jpeg-baseline"):
        raw = compressed(name + ".dcm")
        put(f"good-{name}.dcm", one(raw), 0)
        put(f"good-{name}-each-frame-in-two-fragments.dcm", one(with_fragments(raw, halves(fragments(raw)))), 0)
    baseline = compressed("gray8-jpeg-baseline.dcm")
    put("good-jpeg-baseline-frame-header-in-the-second-fragment.dcm",
        one(with_fragments(baseline, halves(fragments(baseline), start_of_frame))), 0)
    put("good-series-first-slice-jpeg-ls-in-two-fragments.dcm",
        [("im000.dcm", with_fragments(compressed("ct-1-jpeg-ls.dcm"), halves(fragments(compressed("ct-1-jpeg-ls.dcm"))),
                                      True)), ("im001.dcm", ct(2)), ("im002.dcm", ct(3))], 1)

    lossless16 = (data / "other" / "ct-1-jpeg-lossless.dcm").read_bytes()
    for p in (12, 2):
        put(f"damaged-jpeg-lossless-16-bit-precision-{p}.dcm", one(first(lossless16, jpeg_precision(p))), 0)
    for p in (2, 12, 16):
        put(f"damaged-jpeg-lossless-8-bit-precision-{p}.dcm",
            one(first(compressed("gray8-jpeg-lossless.dcm"), jpeg_precision(p))), 0)
        put(f"damaged-jpeg-baseline-8-bit-precision-{p}.dcm", one(first(baseline, jpeg_precision(p))), 0)
        put(f"damaged-j2k-8-bit-precision-{p}.dcm", one(first(compressed("gray8-j2k.dcm"), j2k_precision(p))), 0)
    put("damaged-j2k-16-bit-precision-8.dcm", one(first(compressed("gray16-j2k.dcm"), j2k_precision(8))), 0)
    put("damaged-j2k-frame-5x4-where-rows-says-400.dcm", one(dicom_edited(compressed("gray8-j2k.dcm"), Rows=400)), 0)
    for name, counts in (("gray8-rle", (0, 2)), ("ct-1-rle", (0, 1)), ("rgb-rle", (0, 1, 2))):
        for n in counts:
            put(f"damaged-{name}-{n}-segments.dcm", one(first(compressed(name + ".dcm"), rle_word(0, n))), 0)
    put("damaged-rle-first-segment-inside-the-header.dcm",
        one(first(compressed("gray8-rle.dcm"), rle_word(1, 60))), 0)
    put("damaged-rle-colour-ybr-full-422.dcm",
        one(dicom_edited(compressed("rgb-rle.dcm"), PhotometricInterpretation="YBR_FULL_422")), 0)
    put("damaged-jpeg-lossless-under-the-baseline-syntax.dcm",
        one(with_meta(compressed("gray8-jpeg-lossless.dcm"), syntax=b"1.2.840.10008.1.2.4.50\0")), 0)

    def stray(stream):
        at = start_of_frame(stream)
        at += 2 + (stream[at + 2] << 8 | stream[at + 3])
        return bytes(stream[:at]) + b"\0\0" + bytes(stream[at:])
    put("damaged-jpeg-baseline-two-stray-bytes-after-its-frame-header.dcm", one(first(baseline, stray)), 0)

    def subsampled(stream):
        stream[stream.index(b"\xff\x51") + 41] = 2
        return bytes(stream)
    put("damaged-j2k-component-subsampled.dcm", one(first(compressed("gray8-j2k.dcm"), subsampled)), 0)
    frames = fragments(compressed("frames-jpeg-ls.dcm"))
    put("damaged-three-frames-two-fragments.dcm", one(with_fragments(compressed("frames-jpeg-ls.dcm"), frames[:2])), 0)
    pieces = halves(frames)
    table = b"".join(struct.pack("<I", o) for o in
                     (0, 16 + len(pieces[0]) + len(pieces[1]))) if len(pieces) >= 2 else b""
    broken = pydicom.dcmread(io.BytesIO(compressed("frames-jpeg-ls.dcm")))
    items = b"".join(b"\xfe\xff\x00\xe0" + struct.pack("<I", len(p)) + p for p in pieces)
    broken.PixelData = b"\xfe\xff\x00\xe0" + struct.pack("<I", len(table)) + table + items  # pydicom ends them
    broken["PixelData"].is_undefined_length = True
    out = io.BytesIO()
    broken.save_as(out)
    put("damaged-three-frames-table-of-two-offsets.dcm", one(out.getvalue()), 0)
    put("good-8-bit-samples-7-bits-stored.dcm", one(compressed("gray7.dcm")), 0)

    def with_class(raw, meta, uid):
        ds = pydicom.dcmread(io.BytesIO(raw))
        if meta:
            ds.file_meta.MediaStorageSOPClassUID = uid
        else:
            ds.SOPClassUID = uid
        out = io.BytesIO()
        ds.save_as(out, write_like_original=True)  # else pydicom makes the two classes one again
        return out.getvalue()
    for label, uid in (("unknown", "1.2.3.4"), ("of-nul-bytes", "\0" * 26), ("of-76-characters", "1.2." + "3" * 72),
                       ("of-a-dicomdir", "1.2.840.10008.1.3.10")):
        put(f"damaged-sop-class-{label}-beside-ct.dcm", one(with_class(ct(1), False, uid)), 0)
    put("damaged-series-slice-whose-file-meta-says-report.dcm",
        [("im000.dcm", with_class(ct(1), True, "1.2.840.10008.5.1.4.1.1.88.11")), ("im001.dcm", ct(2)),
         ("im002.dcm", ct(3))], 1)
    report = dicom_edited((data / "other" / "report.dcm").read_bytes(),
                          SeriesInstanceUID=pydicom.dcmread(io.BytesIO(ct(1))).SeriesInstanceUID)
    put("good-series-report-of-the-series-uid.dcm",
        [("im000.dcm", ct(1)), ("im001.dcm", ct(2)), ("im002.dcm", ct(3)), ("report.dcm", report)], 1)
    # A GE DWI folder one of whose slices dcmtk compressed (JPEG lossless), sound and with a precision of 12.
    ge = (ROOT / "tests" / "workspace" / "fuzz" / "corpus" / "DicomFilesFuzz" / "dwi-ge-7-channels.dcm").read_bytes()
    slices = [(part.split(b"\n", 1)[0].decode(), part.split(b"\n", 1)[1]) for part in ge[1:].split(SEPARATOR)]
    (WORK / "ge.dcm").write_bytes(slices[3][1])
    run("dcmcjpeg", "ge.dcm", "ge-jpeg.dcm")
    lossless = (WORK / "ge-jpeg.dcm").read_bytes()
    put("good-dwi-ge-one-slice-jpeg-lossless.dcm", slices[:3] + [(slices[3][0], lossless)] + slices[4:], 2)
    put("damaged-dwi-ge-one-slice-jpeg-lossless-precision-12.dcm",
        slices[:3] + [(slices[3][0], first(lossless, jpeg_precision(12)))] + slices[4:], 2)
    large = pydicom.dcmread(io.BytesIO(ct(1)))
    large.Rows = large.Columns = 1024
    large.PixelData = numpy.fromfunction(lambda y, x: (x // 64 + y // 64) % 50, (1024, 1024)).astype("<i2").tobytes()
    out = io.BytesIO()
    large.save_as(out, write_like_original=False)
    put("good-slice-deflated-1024x1024.dcm", one(deflated_data_set(out.getvalue())), 0)


def first_frame_edited(raw, edit):
    """The DICOM file `raw` of encapsulated frames with its first frame's bytes passed through `edit`."""
    from pydicom.encaps import decode_data_sequence, encapsulate
    ds = pydicom.dcmread(io.BytesIO(raw))
    frames = decode_data_sequence(ds.PixelData)
    ds.PixelData = encapsulate([edit(bytes(frames[0]))] + frames[1:], has_bot=False)
    out = io.BytesIO()
    ds.save_as(out)
    return out.getvalue()


def dicom_jpeg_header_seeds():
    """JPEG headers of dcmtk's slices (tests/workspace/data/dicom/compressed) that libjpeg warns about, on which
    GDCM asserts: FF 00 after the frame header (a stuffed zero, then what reads as a length of 2), JFIF of version
    2.01, an RGB stream's Adobe colour transform of 2; and Adobe transforms of 2 libjpeg passes over, in a grey
    stream and in an RGB one with a JFIF marker (both read)."""
    put = lambda name, data: seed("workspace", "DicomFilesFuzz", name, split(0, ("im000.dcm", data)))
    compressed = lambda name: (ROOT / "tests" / "workspace" / "data" / "dicom" / "compressed" / name).read_bytes()
    first = first_frame_edited

    def after_the_frame_header(inserted):
        def edit(stream):
            at = 2
            while stream[at + 1] not in (0xC0, 0xC1, 0xC2, 0xC3):
                at += 2 + (stream[at + 2] << 8 | stream[at + 3])
            at += 2 + (stream[at + 2] << 8 | stream[at + 3])
            return stream[:at] + inserted + stream[at:]
        return edit

    def byte_after(identifier, offset, value):
        def edit(stream):
            at = stream.index(identifier) + offset
            return stream[:at] + bytes([value]) + stream[at + 1:]
        return edit

    adobe = lambda stream: stream[:2] + b"\xff\xee\x00\x0eAdobe\x00\x64\x00\x00\x00\x00\x02" + stream[2:]
    baseline, rgb12 = compressed("gray8-jpeg-baseline.dcm"), compressed("rgb12-jpeg-extended-rgb.dcm")
    put("damaged-jpeg-baseline-ff-00-after-its-frame-header.dcm",
        first(baseline, after_the_frame_header(b"\xff\x00\x00\x02")))
    put("damaged-jpeg-baseline-jfif-version-2.01.dcm", first(baseline, byte_after(b"JFIF", 5, 2)))
    put("damaged-jpeg-extended-rgb-adobe-transform-2.dcm", first(rgb12, byte_after(b"Adobe", 11, 2)))
    put("good-jpeg-baseline-grey-adobe-transform-2.dcm", first(baseline, adobe))
    put("good-jpeg-baseline-rgb-jfif-and-adobe-transform-2.dcm", first(compressed("rgb-jpeg-baseline.dcm"), adobe))


def dicom_deflated_colour_and_fragment_seeds():
    """Sound deflated files as dcmtk's dcmconv +td and GDCM's gdcmconv -d write them (tests/workspace/data/dicom/
    deflated: one file, a series, and a GE DWI folder each of whose slices dcmconv deflated), colour that GDCM decodes
    wrong (16-bit RGB in RLE, 12-bit YCbCr JPEG, JPEG-LS frames of colour in scans of their own) beside its twins
    that read, a JPEG 2000 component of signed samples under either header, a 16-bit JPEG 2000 stream under
    MONOCHROME1 of 12 bits stored, Numbers of Frames past the bound, and a JPEG frame over 5,000 fragments of two
    bytes, with and without a table."""
    put = lambda name, files, sel: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    one = lambda data: [("im000.dcm", data)]
    data = ROOT / "tests" / "workspace" / "data" / "dicom"
    deflated = data / "deflated"
    for name in ("noise12-45x45-deflated", "noise12-45x45-gdcm-deflated", "const8-61x67-deflated",
                 "ramp16-256x256-deflated", "rgb-16x16-deflated"):
        put(f"good-{name}.dcm", one((deflated / (name + ".dcm")).read_bytes()), 0)
    put("good-series-deflated-45x45.dcm",
        [(f"im00{s}.dcm", (deflated / "series" / f"{s + 1}.dcm").read_bytes()) for s in range(3)], 1)
    ge = (ROOT / "tests" / "workspace" / "fuzz" / "corpus" / "DicomFilesFuzz" / "dwi-ge-7-channels.dcm").read_bytes()
    slices = [(part.split(b"\n", 1)[0].decode(), part.split(b"\n", 1)[1]) for part in ge[1:].split(SEPARATOR)]
    deflated_slices = []
    for name, raw in slices:
        (WORK / "plain.dcm").write_bytes(raw)
        run("dcmconv", "+td", "plain.dcm", "deflated.dcm")
        deflated_slices.append((name, (WORK / "deflated.dcm").read_bytes()))
    put("good-dwi-ge-every-slice-deflated.dcm", deflated_slices, 2)

    compressed = lambda name: (data / "compressed" / name).read_bytes()
    for name in ("rgb16-rle", "rgb12-jpeg-extended", "rgb-3f-jpeg-ls-planes", "rgb-3f-planar-gdcm-jpeg-ls"):
        put(f"damaged-{name}.dcm", one(compressed(name + ".dcm")), 0)
    for name in ("rgb12-jpeg-extended-rgb", "rgb-3f-jpeg-ls", "rgb-1f-jpeg-ls-planes", "rgb-jpeg-baseline"):
        put(f"good-{name}.dcm", one(compressed(name + ".dcm")), 0)
    from pydicom.encaps import decode_data_sequence, encapsulate

    def frames_of(raw):
        return decode_data_sequence(pydicom.dcmread(io.BytesIO(raw)).PixelData)

    def with_frames(raw, frames, bot=False, **tags):
        ds = pydicom.dcmread(io.BytesIO(raw))
        ds.PixelData = encapsulate(frames, has_bot=bot)
        for key, value in tags.items():
            setattr(ds, key, value)
        out = io.BytesIO()
        ds.save_as(out)
        return out.getvalue()

    j2k = compressed("gray8-j2k.dcm")
    stream = bytearray(frames_of(j2k)[0])
    stream[stream.index(b"\xff\x51") + 40] |= 0x80
    put("damaged-j2k-signed-component-unsigned-header.dcm", one(with_frames(j2k, [bytes(stream)])), 0)
    put("good-j2k-unsigned-component-signed-header.dcm",
        one(with_frames(compressed("gray16-j2k.dcm"), frames_of(compressed("gray16-j2k.dcm")), PixelRepresentation=1)),
        0)
    put("damaged-j2k-16-bit-monochrome1-12-bits-stored.dcm",
        one(dicom_edited(compressed("gray16-j2k.dcm"), PhotometricInterpretation="MONOCHROME1", BitsStored=12,
                         HighBit=11)), 0)
    for frames in ("1000000001", "4294967296", "1e10"):
        put(f"damaged-number-of-frames-{frames}.dcm", one(dicom_edited(compressed("gray8.dcm"), NumberOfFrames=frames)),
            0)
    baseline = frames_of(compressed("gray8-jpeg-baseline.dcm"))[0]
    padded = baseline[:2] + b"\xff" * 10000 + baseline[2:]
    padded += b"\0" * (len(padded) % 2)
    pieces = [padded[k:k + 2] for k in range(0, len(padded), 2)]
    for label, bot in (("", False), ("-with-a-table", True)):
        ds = pydicom.dcmread(io.BytesIO(compressed("gray8-jpeg-baseline.dcm")))
        table = struct.pack("<I", 0) if bot else b""
        ds.PixelData = (b"\xfe\xff\x00\xe0" + struct.pack("<I", len(table)) + table +
                        b"".join(b"\xfe\xff\x00\xe0" + struct.pack("<I", len(p)) + p for p in pieces))
        ds["PixelData"].is_undefined_length = True
        out = io.BytesIO()
        ds.save_as(out)
        put(f"good-jpeg-baseline-frame-in-{len(pieces)}-two-byte-fragments{label}.dcm", one(out.getvalue()), 0)


def dicom_number_of_frames_seeds():
    """Numbers of Frames as GDCM and pydicom read them: three JPEG-LS frames whose Number of Frames is padded past
    64 bytes, blanks after the number or zeros before it, a tab before it or a line end after it, or given twice as
    the same number (all read); a NUL before the number (pydicom stops on it); given twice
    as two numbers (GDCM reads the first, pydicom the last), begun by another whole number than it gives ("30e-1":
    GDCM reads 30 frames, pydicom 3) and of 65538 bytes (implicit elements); a deflated slice whose Modality is
    given twice, whose header GDCM's read does not hold whole (no memory ran out)."""
    put = lambda name, files, sel: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    one = lambda data: [("im000.dcm", data)]
    data = ROOT / "tests" / "workspace" / "data" / "dicom"

    def frames_written(raw, *values, implicit=False):
        """`raw` (a little endian data set of explicit or implicit elements) with its Number of Frames written as
        each of `values`."""
        tag = b"\x28\x00\x08\x00"
        at = raw.index(tag + (b"" if implicit else b"IS"))
        end = at + (8 + struct.unpack("<I", raw[at + 4:at + 8])[0] if implicit else
                    8 + struct.unpack("<H", raw[at + 6:at + 8])[0])
        values = [v + b" " * (len(v) % 2) for v in values]
        length = (lambda n: struct.pack("<I", n)) if implicit else (lambda n: b"IS" + struct.pack("<H", n))
        return raw[:at] + b"".join(tag + length(len(v)) + v for v in values) + raw[end:]

    jpeg_ls = (data / "compressed" / "frames-jpeg-ls.dcm").read_bytes()
    put("good-frames-jpeg-ls-number-of-frames-3-and-71-blanks.dcm", one(frames_written(jpeg_ls, b"3" + b" " * 71)), 0)
    put("good-frames-jpeg-ls-number-of-frames-3-led-by-71-zeros.dcm", one(frames_written(jpeg_ls, b"0" * 71 + b"3")),
        0)
    put("good-frames-jpeg-ls-number-of-frames-given-twice-3-and-03.dcm", one(frames_written(jpeg_ls, b"3", b"03")), 0)
    put("good-frames-jpeg-ls-number-of-frames-tab-3.dcm", one(frames_written(jpeg_ls, b"\t3")), 0)
    put("good-frames-jpeg-ls-number-of-frames-3-line-end.dcm", one(frames_written(jpeg_ls, b"3\n")), 0)
    put("damaged-frames-jpeg-ls-number-of-frames-given-twice-3-and-1.dcm", one(frames_written(jpeg_ls, b"3", b"1")), 0)
    plain = (data / "compressed" / "frames.dcm").read_bytes()
    put("damaged-frames-number-of-frames-given-twice-1-and-3.dcm", one(frames_written(plain, b"1", b"3")), 0)
    put("damaged-frames-number-of-frames-30e-1.dcm", one(frames_written(plain, b"30e-1")), 0)
    put("damaged-frames-number-of-frames-nul-3.dcm", one(frames_written(plain, b"\x003")), 0)
    put("damaged-frames-implicit-number-of-frames-of-65538-bytes.dcm",
        one(frames_written(dicom_in(plain, pydicom.uid.ImplicitVRLittleEndian), b"3" + b" " * 65537, implicit=True)),
        0)
    modality = b"\x08\x00\x60\x00CS\x02\x00OT"
    put("damaged-slice-deflated-modality-given-twice.dcm",
        one(deflated_data_set((data / "deflated" / "noise12-45x45.dcm").read_bytes(),
                              lambda d: d.replace(modality, modality * 2, 1))), 0)


def dicom_gdcm_undecodable_seeds():
    """What GDCM's own gdcmconv writes and GDCM cannot decode (tests/workspace/data/dicom/compressed): an RLE segment
    of one row of five 8-bit pixels that runs to six bytes, and JPEG 2000 of a precision of 32 bits; beside dcmtk's
    RLE of the same row, which reads."""
    put = lambda name, files, sel: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    compressed = ROOT / "tests" / "workspace" / "data" / "dicom" / "compressed"
    for name in ("gray8-1x5-gdcm-rle", "gray32-gdcm-j2k"):
        put(f"damaged-{name}.dcm", [("im000.dcm", (compressed / (name + ".dcm")).read_bytes())], 0)
    put("good-gray8-1x5-rle.dcm", [("im000.dcm", (compressed / "gray8-1x5-rle.dcm").read_bytes())], 0)


def dicom_stored_bits_rle_runs_and_header_words_seeds():
    """32-bit samples of 24 bits stored (tests/workspace/data/dicom/compressed: pydicom's, which GDCM reads in a copy
    of all 32 bits stored, and opj_compress's JPEG 2000, on which GDCM asserts); RLE runs past their segment's end (the row of five pixels whose last literal run
    takes the pad byte for its count, an RGB frame whose first segment is one byte short); JPEG application and
    comment segments of a length below 2, which libjpeg passes over (read) and CharLS stops on (JPEG-LS, refused)."""
    put = lambda name, data: seed("workspace", "DicomFilesFuzz", name, split(0, ("im000.dcm", data)))
    compressed = lambda name: (ROOT / "tests" / "workspace" / "data" / "dicom" / "compressed" / name).read_bytes()
    first = first_frame_edited

    put("good-gray24-32-bits-allocated-24-stored.dcm", compressed("gray24.dcm"))
    put("damaged-gray24-j2k-32-bits-allocated-24-stored.dcm", compressed("gray24-j2k.dcm"))
    put("damaged-rle-1x5-last-literal-run-past-the-frame.dcm",
        first(compressed("gray8-1x5-rle.dcm"), lambda stream: stream[:64] + b"\x03\x00\x01\x02\x03\x00"))
    offsets = lambda stream, *values: stream[:8] + b"".join(struct.pack("<I", v) for v in values) + stream[16:]
    put("damaged-rle-rgb-first-segment-one-byte-short.dcm",
        first(compressed("rgb-rle.dcm"), lambda stream: offsets(stream, 91, 119)[:91] + stream[92:] + b"\0"))
    for label, raw in (("baseline", compressed("gray8-jpeg-baseline.dcm")),
                       ("lossless", compressed("gray8-jpeg-lossless.dcm"))):
        for marker, what in ((b"\xe1", "app1"), (b"\xfe", "com")):
            for length in (0, 1):
                put(f"good-jpeg-{label}-{what}-of-length-{length}.dcm",
                    first(raw, lambda stream: stream[:2] + b"\xff" + marker + bytes([0, length]) + stream[2:]))
    put("damaged-jpeg-ls-app1-of-length-0.dcm",
        first(compressed("gray8-jpeg-ls.dcm"), lambda stream: stream[:2] + b"\xff\xe1\x00\x00" + stream[2:]))


def dicom_stored_bits_copy_seeds():
    """Stored-bits layouts GDCM stopped on or read wrong (tests/workspace/data/dicom/compressed): 8-bit samples of 7
    bits stored in RLE, JPEG-LS, lossless JPEG and GDCM's own lossy JPEG, 32-bit ones in RLE, 32-bit MONOCHROME1
    uncompressed and in RLE, unsigned and signed, MONOCHROME1 of 7 bits stored in 8, signed MONOCHROME1 of 12 bits
    stored in 16, each as the uncompressed or RLE samples of a copy GDCM reads; and those whose samples cannot be so
    handed to GDCM (JPEG-LS), refused."""
    put = lambda name, data: seed("workspace", "DicomFilesFuzz", name, split(0, ("im000.dcm", data)))
    compressed = lambda name: (ROOT / "tests" / "workspace" / "data" / "dicom" / "compressed" / name).read_bytes()
    ct = (ROOT / "tests" / "workspace" / "data" / "dicom" / "ct" / "1.dcm").read_bytes()
    for name in ("gray7-rle", "gray7-jpeg-ls", "gray7-jpeg-lossless", "gray7-gdcm-jpeg-lossy", "gray32-rle",
                 "gray32-m1-frames", "gray32-m1-frames-rle"):
        put(f"good-{name}.dcm", compressed(name + ".dcm"))
    put("good-gray32-m1-frames-rle-signed.dcm", dicom_edited(compressed("gray32-m1-frames-rle.dcm"), PixelRepresentation=1))
    for name in ("gray7", "gray7-rle"):
        put(f"good-{name}-monochrome1.dcm", dicom_edited(compressed(name + ".dcm"), PhotometricInterpretation="MONOCHROME1"))
    put("damaged-gray7-jpeg-ls-monochrome1.dcm",
        dicom_edited(compressed("gray7-jpeg-ls.dcm"), PhotometricInterpretation="MONOCHROME1"))
    signed12 = dict(BitsStored=12, HighBit=11, PhotometricInterpretation="MONOCHROME1")
    put("good-ct-signed-monochrome1-12-bits-stored.dcm", dicom_edited(ct, **signed12))
    put("good-ct-rle-signed-monochrome1-12-bits-stored.dcm", dicom_edited(compressed("ct-1-rle.dcm"), **signed12))
    put("damaged-ct-jpeg-ls-signed-monochrome1-12-bits-stored.dcm", dicom_edited(compressed("ct-1-jpeg-ls.dcm"), **signed12))
    # JPEG 2000, whose precision GDCM takes for the bits stored: 24 bits under 32 stored, and signed samples of 12
    # bits under signed MONOCHROME1.
    put("damaged-gray24-j2k-under-32-bits-stored.dcm", dicom_edited(compressed("gray24-j2k.dcm"), BitsStored=32, HighBit=31))

    def signed_12_bits(stream):
        stream = bytearray(stream)
        stream[stream.index(b"\xff\x51") + 40] = 0x8B
        return bytes(stream)
    put("damaged-j2k-signed-12-bits-under-signed-monochrome1.dcm",
        dicom_edited(first_frame_edited(compressed("gray16-j2k.dcm"), signed_12_bits), PixelRepresentation=1,
                     **signed12))


def dicom_pixel_module_seeds():
    """Pixel modules the checks and the copy handed to GDCM read by one rule (tests/workspace/DicomPixelModules.h):
    a Photometric Interpretation padded with blanks to 18 bytes, Bits Stored and High Bit, Bits Allocated or Pixel
    Representation given twice, RLE fragments under Explicit VR Little Endian, dcmtk's big-endian 32-bit MONOCHROME1
    and its twin; and a single file and a series whose first slice is replaced by an image of other rows, columns
    and bits allocated (the two versions as files of the folder)."""
    put = lambda name, files, sel=0: seed("workspace", "DicomFilesFuzz", name, split(sel, *files))
    data = ROOT / "tests" / "workspace" / "data" / "dicom"
    compressed = lambda name: (data / "compressed" / name).read_bytes()
    ct = (data / "ct" / "1.dcm").read_bytes()

    def raw(source, **values):
        ds = pydicom.dcmread(io.BytesIO(source))
        for keyword, (vr, value) in values.items():
            ds.add_new(pydicom.datadict.tag_for_keyword(keyword), vr, value)
        out = io.BytesIO()
        ds.save_as(out, write_like_original=True)
        return out.getvalue()
    padded = ("CS", "MONOCHROME1       ")
    put("damaged-ct-signed-monochrome1-12-bits-stored-photometric-padded-to-18-bytes.dcm",
        [("im000.dcm", raw(ct, BitsStored=("US", 12), HighBit=("US", 11), PhotometricInterpretation=padded))])
    put("damaged-gray32-m1-frames-photometric-padded-to-18-bytes.dcm",
        [("im000.dcm", raw(compressed("gray32-m1-frames.dcm"), PhotometricInterpretation=padded))])
    put("damaged-gray7-monochrome1-photometric-padded-to-18-bytes.dcm",
        [("im000.dcm", raw(compressed("gray7.dcm"), PhotometricInterpretation=padded))])
    put("damaged-gray7-bits-stored-and-high-bit-given-twice.dcm",
        [("im000.dcm", raw(compressed("gray7.dcm"), BitsStored=("US", [7, 7]), HighBit=("US", [6, 6])))])
    put("damaged-gray7-bits-allocated-given-twice.dcm",
        [("im000.dcm", raw(compressed("gray7.dcm"), BitsAllocated=("US", [8, 8])))])
    put("damaged-gray32-signed-monochrome1-31-bits-stored-pixel-representation-given-twice.dcm",
        [("im000.dcm", raw(compressed("gray32.dcm"), BitsStored=("US", 31), HighBit=("US", 30),
                           PixelRepresentation=("US", [1, 1]), PhotometricInterpretation=("CS", "MONOCHROME1")))])
    # pydicom would write the fragments as one value under an uncompressed syntax: the UID is changed in place.
    rle = dicom_edited(compressed("gray7-rle.dcm"), PhotometricInterpretation="MONOCHROME1")
    rle = rle.replace(b"1.2.840.10008.1.2.5\0", b"1.2.840.10008.1.2.1\0", 1)
    put("damaged-gray7-monochrome1-rle-fragments-under-explicit-vr-little-endian.dcm", [("im000.dcm", rle)])
    for name in ("gray32-m1-12-big-endian", "gray32-m1-24-big-endian", "gray32-m1-31-big-endian",
                 "gray32-24-big-endian"):
        put(f"good-{name}.dcm", [("im000.dcm", compressed(name + ".dcm"))])
    # The read's copy holds the version it first described: a folder holding both versions of a slice.
    small = raw(ct, Rows=("US", 3), Columns=("US", 4), BitsAllocated=("US", 8), BitsStored=("US", 8),
                HighBit=("US", 7), PixelRepresentation=("US", 0), PixelData=("OB", bytes(range(12))))
    large = raw(ct, Rows=("US", 30), Columns=("US", 40), PixelData=("OW", bytes(range(256)) * 9 + bytes(96)))
    put("good-ct-slice-small-8-bits-beside-a-large-16-bit-one.dcm", [("im000.dcm", small), ("im001.dcm", large)])


# ---------------------------------------------------------------- Raw (by hand)

def raw_seeds():
    put = lambda name, data: seed("workspace", "RawFileFuzz", name, data)
    geometry = lambda pixel_row, order, dims: pixel_row.encode() + order.encode() + bytes(dims)
    put("float-little-4x3x2.raw", geometry("5", "1", (4, 3, 2)) + numpy.arange(24, dtype="<f4").tobytes())
    put("ushort-big-4x3x2-after-header.raw",
        geometry("3", "2", (4, 3, 2)) + b"HEADER" * 8 + numpy.arange(24, dtype=">u2").tobytes())
    put("uchar-8x8x1.raw", geometry("1", "1", (8, 8, 1)) + bytes(range(64)))
    put("double-little-2x2x2.raw", geometry("6", "1", (2, 2, 2)) + numpy.linspace(-1, 1, 8).astype("<f8").tobytes())
    put("short-shorter-than-geometry.raw", geometry("4", "1", (4, 4, 4)) + bytes(20))


# ---------------------------------------------------------------- Atlas folder (kelvix-make-atlas)

def atlas_seeds():
    folder = WORK / "atlas"
    run(BUILD / "tools" / "kelvix-make-atlas", folder, "--size", 8, 8, 8)
    tensors, header, labels = ((folder / n).read_bytes() for n in ("modelo.vtk", "ROIs.mhd", "ROIs.raw"))
    put = lambda name, *files: seed("registration", "AtlasFolderFuzz", name, split(0, *files))
    put("atlas-8x8x8", ("modelo.vtk", tensors), ("ROIs.mhd", header), ("ROIs.raw", labels))
    # The damaged folders keep the corpus small with a 2 x 2 x 2 tensor file (VTK's writer): the labels
    # are read in full before their size is compared with the tensors'.
    small = tensor_points((2, 2, 2))
    damaged = lambda name, t=small, h=header, l=labels: put(name, ("modelo.vtk", t), ("ROIs.mhd", h), ("ROIs.raw", l))
    put("damaged-labels-data-cut", ("modelo.vtk", tensors), ("ROIs.mhd", header), ("ROIs.raw", labels[:100]))
    damaged("damaged-labels-NDims-2147483647", h=replace(header, b"NDims = 3", b"NDims = 2147483647"))
    damaged("damaged-labels-NDims-minus-1", h=replace(header, b"NDims = 3", b"NDims = -1"))
    damaged("damaged-labels-size-differs-from-tensors")
    scalars = vtk.vtkStructuredPoints()
    scalars.DeepCopy(image_data((2, 2, 2), vtk.VTK_FLOAT, [0.1 * i for i in range(8)]))
    damaged("damaged-tensor-file-holds-scalars", t=writer_bytes(vtk.vtkStructuredPointsWriter, scalars, False, 42))
    damaged("damaged-tensor-file-unrecognized-type", t=replace(small, b" float", b" floot"))
    put("damaged-labels-missing", ("modelo.vtk", small))


# ---------------------------------------------------------------- NRRD: long header lines, bzip2, Teem's words

def nrrd_teem_seeds():
    """Header lines the toolkit's NRRD reader ends the program on (a report quoting 955 characters or more
    overruns its buffer), bzip2 data (Teem's unu writes them; the toolkit's copy of Teem cannot read them),
    and damaged files Teem reports in words the user cannot act on."""
    put = lambda name, *files, sel=0: seed("workspace", "NrrdFilesFuzz", name, split(sel, *files))
    (WORK / "v.raw").write_bytes(numpy.arange(24, dtype="<f4").tobytes())
    run("teem-unu", "make", "-i", "v.raw", "-t", "float", "-s", 4, 3, 2, "-en", "little", "-sp", 1, 1, 2.5, "-o",
        "t.nrrd")
    scalar = read("t.nrrd")
    magic, rest = scalar.split(b"\n", 1)
    put("damaged-header-line-1000-characters-no-field.nrrd", ("long.nrrd", magic + b"\n" + b"x" * 1000 + b"\n" + rest))
    # Bzip2, attached and detached, on every road.
    run("teem-unu", "save", "-f", "nrrd", "-e", "bz2", "-i", "t.nrrd", "-o", "bz.nrrd")
    packed = read("bz.nrrd")
    put("good-bzip2-scalar.nrrd", ("bz.nrrd", packed))
    run("teem-unu", "save", "-f", "nrrd", "-e", "bz2", "-i", "t.nrrd", "-o", "dbz.nhdr")
    put("good-bzip2-scalar-detached.nhdr", ("dbz.nhdr", read("dbz.nhdr")), ("dbz.raw.bz2", read("dbz.raw.bz2")))
    (WORK / "l.raw").write_bytes(bytes(range(24)))
    run("teem-unu", "make", "-i", "l.raw", "-t", "uchar", "-s", 4, 3, 2, "-o", "l.nrrd")
    run("teem-unu", "save", "-f", "nrrd", "-e", "bz2", "-i", "l.nrrd", "-o", "lbz.nrrd")
    put("good-bzip2-labels.nrrd", ("lbz.nrrd", read("lbz.nrrd")), sel=3)
    run("teem-tend", "helix", "-s", 3, 3, 2, "-o", "helix.nrrd")
    run("teem-unu", "save", "-f", "nrrd", "-e", "bz2", "-i", "helix.nrrd", "-o", "hbz.nrrd")
    put("good-bzip2-tensor-helix.nrrd", ("hbz.nrrd", read("hbz.nrrd")), sel=1)
    gradients = ["0 0 0", "1 0 0", "0 1 0", "0 0 1", "0.7071 0.7071 0", "0.7071 0 0.7071", "0 0.7071 0.7071"]
    keys = lambda count: ("modality:=DWMRI\nDWMRI_b-value:=1000\n" + "".join(
        f"DWMRI_gradient_{i:04d}:={g}\n" for i, g in enumerate(gradients[:count]))).encode()
    with_keys = lambda data, count=7: replace(data, b"\nencoding:", b"\n" + keys(count)[:-1] + b"\nencoding:")
    (WORK / "dwi.raw").write_bytes(numpy.linspace(100, 30, 28, dtype="<f4").tobytes())
    dwi = ["-t", "float", "-k", "list", "domain", "domain", "domain", "-en", "little"]
    run("teem-unu", "make", "-i", "dwi.raw", *dwi, "-s", 7, 2, 2, 1, "-o", "dwi.nrrd")
    (WORK / "dwi.nrrd").write_bytes(with_keys(read("dwi.nrrd")))
    run("teem-unu", "save", "-f", "nrrd", "-e", "bz2", "-i", "dwi.nrrd", "-o", "dwibz.nrrd")
    put("good-bzip2-dwi.nrrd", ("dwibz.nrrd", read("dwibz.nrrd")), sel=2)
    start = packed.index(b"BZh")
    put("damaged-bzip2-data-cut-in-stream-end.nrrd", ("bz.nrrd", packed[:-4]))
    put("damaged-bzip2-data-hold-96-of-192-bytes.nrrd", ("bz.nrrd", replace(packed, b"sizes: 4 3 2", b"sizes: 4 3 4")))
    put("damaged-bzip2-declared-data-raw.nrrd", ("bz.nrrd", packed[:start] + read("v.raw")))
    # What Teem reports in its own words: data that end early, a dimension read as unsigned, a vector that
    # mixes numbers with nan; the DWI reader's "less than 6 gradient directions!!!".
    # "byte skip: -1" puts the data in the last 96 bytes of a data file that holds 40.
    header_end = scalar.index(b"\n\n") + 1
    put("damaged-byte-skip-minus-1-data-short.nhdr",
        ("skip.nhdr", scalar[:header_end] + b"byte skip: -1\ndata file: skip.raw\n"), ("skip.raw", bytes(40)))
    run("teem-unu", "save", "-f", "nrrd", "-e", "ascii", "-i", "t.nrrd", "-o", "ascii.nrrd")
    text = read("ascii.nrrd")
    put("damaged-ascii-data-22-of-24-values.nrrd", ("ascii.nrrd", b" ".join(text.rstrip().split(b" ")[:-2]) + b"\n"))
    run("teem-unu", "save", "-f", "nrrd", "-e", "hex", "-i", "t.nrrd", "-o", "hex.nrrd")
    # Blanks between the bytes, as any text editor may leave them, hold the data's characters above the
    # most 94 bytes can give: Teem finds them short.
    hex_text = read("hex.nrrd")
    hex_at = hex_text.index(b"\n\n") + 2
    digits = b"".join(hex_text[hex_at:].split())[:-4]
    spaced = b" ".join(digits[i:i + 2] for i in range(0, len(digits), 2))
    put("damaged-hex-data-94-of-96-bytes.nrrd", ("hex.nrrd", hex_text[:hex_at] + spaced + b"\n"))
    put("damaged-dimension-minus-2147483648.nrrd",
        ("dim.nrrd", replace(scalar, b"dimension: 3", b"dimension: -2147483648")))
    in_space = lambda directions: replace(scalar, b"spacings: 1 1 2.5",
                                          b"space: left-posterior-superior\nspace directions: " + directions)
    put("damaged-space-directions-mixing-numbers-and-nan.nrrd",
        ("nan.nrrd", in_space(b"(1,nan,0) (0,1,0) (0,0,2.5)")))
    run("teem-unu", "make", "-i", "dwi.raw", *dwi, "-s", 6, 2, 2, 1, "-o", "five.nrrd")
    put("damaged-dwi-five-gradient-directions.nrrd", ("five.nrrd", with_keys(read("five.nrrd"), 6)), sel=2)
    # Geometry the workspace's rule refuses, on the scalar, tensor and DWI roads.
    put("damaged-space-directions-spacing-1e-7.nrrd", ("tiny.nrrd", in_space(b"(1e-7,0,0) (0,1,0) (0,0,2.5)")))
    helix = read("helix.nrrd")
    sheared = re.sub(rb"space directions: none \(([^,]+),0,0\) \(0,\1,0\)",
                     rb"space directions: none (\1,0,0) (\1,\1,0)", helix)
    assert sheared != helix
    put("damaged-tensor-space-directions-sheared.nrrd", ("shear.nrrd", sheared), sel=1)
    far = replace(read("dwi.nrrd"), b"\nencoding:", b"\nspace: left-posterior-superior\n"
                  b"space directions: none (1,0,0) (0,1,0) (0,0,1)\nspace origin: (0,0,5e9)\nencoding:")
    put("damaged-dwi-space-origin-5e9.nrrd", ("far.nrrd", far), sel=2)
    # Bzip2 data in several streams, as pbzip2 writes them (one for each 100 kB of its input with -b1).
    (WORK / "big.raw").write_bytes(bytes((k // 1000) % 7 for k in range(200000)))
    run("teem-unu", "make", "-i", "big.raw", "-t", "uchar", "-s", 100, 100, 20, "-o", "big.nrrd")
    run("teem-unu", "save", "-f", "nrrd", "-e", "bz2", "-i", "big.nrrd", "-o", "bigbz.nrrd")
    run("pbzip2", "-b1", "-9", "-k", "-f", "big.raw")
    streams = read("big.raw.bz2")
    assert streams.count(b"BZh9") == 2
    big_header = read("bigbz.nrrd")
    put("good-bzip2-two-streams-pbzip2.nrrd", ("bz.nrrd", big_header[:big_header.index(b"\n\n") + 2] + streams))
    (WORK / "dwibig.raw").write_bytes(numpy.tile(numpy.linspace(100, 30, 7, dtype="<f4"), 50 * 50 * 4).tobytes())
    run("teem-unu", "make", "-i", "dwibig.raw", *dwi, "-s", 7, 50, 50, 4, "-o", "dwibig.nrrd")
    (WORK / "dwibig.nrrd").write_bytes(with_keys(read("dwibig.nrrd")))
    run("teem-unu", "save", "-f", "nrrd", "-e", "bz2", "-i", "dwibig.nrrd", "-o", "dwibigbz.nhdr")
    run("pbzip2", "-b1", "-9", "-k", "-f", "dwibig.raw")
    put("good-bzip2-dwi-two-streams-pbzip2.nhdr", ("dwibigbz.nhdr", read("dwibigbz.nhdr")),
        ("dwibigbz.raw.bz2", read("dwibig.raw.bz2")), sel=2)
    # Numbers a user's locale writes with decimal commas, which Teem reads as far as they look like numbers.
    put("damaged-spacings-decimal-commas.nrrd", ("comma.nrrd", replace(scalar, b"spacings: 1 1 2.5", b"spacings: 1 1 2,5")))
    put("damaged-sizes-letter-after-a-size.nrrd", ("x.nrrd", replace(scalar, b"sizes: 4 3 2", b"sizes: 4 3 2x")))
    put("damaged-sizes-zero.nrrd", ("x.nrrd", replace(scalar, b"sizes: 4 3 2", b"sizes: 4 0 2")))
    put("damaged-spacings-zero.nrrd", ("x.nrrd", replace(scalar, b"spacings: 1 1 2.5", b"spacings: 1 0 2.5")))
    put("damaged-space-directions-comma-after-last-number.nrrd", ("x.nrrd", in_space(b"(1,0,0,) (0,1,0) (0,0,2.5)")))
    put("damaged-space-directions-decimal-commas.nrrd", ("comma.nrrd", in_space(b"(1,0,0) (0,1,0) (0,0,2,5)")))
    put("damaged-space-origin-decimal-commas.nrrd",
        ("comma.nrrd", in_space(b"(1,0,0) (0,1,0) (0,0,2.5)\nspace origin: (0,5,0,0)")))
    put("damaged-thicknesses-decimal-comma-labels.nrrd",
        ("comma.nrrd", replace(read("l.nrrd"), b"\nencoding:", b"\nthicknesses: 1 1 0,5\nencoding:")), sel=3)
    comma_origin, count = re.subn(rb"space origin: \(([^)]*)\)", rb"space origin: (0,5,\1)", helix)
    assert count == 1
    put("damaged-tensor-space-origin-decimal-comma.nrrd", ("comma.nrrd", comma_origin), sel=1)
    put("damaged-byte-skip-decimal-comma.nhdr",
        ("skip.nhdr", scalar[:header_end] + b"byte skip: 0,5\ndata file: skip.raw\n"), ("skip.raw", read("v.raw")))
    dwi_text = read("dwi.nrrd")
    put("damaged-dwi-measurement-frame-decimal-comma.nrrd",
        ("comma.nrrd", replace(dwi_text, b"\nencoding:", b"\nspace: left-posterior-superior\n"
                               b"space directions: none (1,0,0) (0,1,0) (0,0,1)\n"
                               b"measurement frame: (1,0,0) (0,1,0) (0,0,0,5)\nencoding:")), sel=2)
    put("damaged-dwi-gradient-decimal-commas.nrrd",
        ("comma.nrrd", replace(dwi_text, b"DWMRI_gradient_0004:=0.7071 0.7071 0", b"DWMRI_gradient_0004:=0,7071 0,7071 0")),
        sel=2)
    put("damaged-dwi-b-value-thousands-comma.nrrd",
        ("comma.nrrd", replace(dwi_text, b"DWMRI_b-value:=1000", b"DWMRI_b-value:=1,000")), sel=2)
    # Headers Teem refuses in words that name neither the line nor what it wants, and the toolkit's
    # refusal of a spacing without a direction in the space the header names.
    put("damaged-header-line-neither-field-nor-key.nrrd", ("line.nrrd", replace(scalar, b"\nendian:", b"\nthis line\nendian:")))
    put("damaged-header-without-encoding.nrrd", ("bare.nrrd", re.sub(rb"encoding: raw\n", b"", scalar)))
    put("damaged-header-endian-littl.nrrd", ("littl.nrrd", replace(scalar, b"endian: little", b"endian: littl")))
    put("damaged-space-and-spacings-no-directions.nrrd",
        ("spaced.nrrd", replace(scalar, b"spacings: 1 1 2.5", b"space: left-posterior-superior\nspacings: 1 1 2.5")))
    put("damaged-space-directions-and-spacings.nrrd",
        ("spaced.nrrd", replace(in_space(b"(1,0,0) (0,1,0) (0,0,2.5)"), b"\nendian:", b"\nspacings: 1 1 2.5\nendian:")))
    # Data in several files, one of them short: Teem's "fread got only 0 4-sized things, not 12" and, with
    # "byte skip: -1", its "failed to fseek(dataFile, 48, SEEK_END)".
    run("teem-unu", "make", "-h", "-i", "data.raw", "-t", "float", "-s", 4, 3, 2, "-o", "slices.nhdr")
    slices = lambda extra: replace(read("slices.nhdr"), b"data file: ./data.raw",
                                   extra + b"data file: LIST\nslice0.raw\nslice1.raw")
    values = read("v.raw")
    put("damaged-data-files-list-short-slice.nhdr", ("slices.nhdr", slices(b"")), ("slice0.raw", values[:48]),
        ("slice1.raw", values[48:60]))
    put("damaged-data-files-list-byte-skip-minus-1-short-slice.nhdr", ("slices.nhdr", slices(b"byte skip: -1\n")),
        ("slice0.raw", values[:48]), ("slice1.raw", values[48:60]), sel=1)
    # The DWMRI key lines alone.
    dwi_keys = lambda name, data: seed("formats", "NrrdDWIHeaderFuzz", name, data)
    dwi_keys("damaged-five-gradient-directions", keys(6) + b"DWMRI_gradient_0006:=0 0 0\n")
    dwi_keys("damaged-type-line-1000-characters-holding-a-key", b"type: " + b"x" * 1000 + b":=1\n" + keys(7))
    dwi_keys("damaged-gradient-decimal-commas", replace(keys(7), b"0.7071 0.7071 0", b"0,7071 0,7071 0"))
    dwi_keys("damaged-b-value-thousands-comma", replace(keys(7), b"DWMRI_b-value:=1000", b"DWMRI_b-value:=1,000"))


# ---------------------------------------------------------------- Line ends, channel axes, value ranges

def line_end_channel_and_range_seeds():
    """NRRD headers whose lines end at carriage returns alone (Teem's line ends; the check of the data files'
    names split lines at line feeds only, and a pattern of forty digits overran Teem's room for ten), DWI
    sets without kinds whose channels are the axis the header places nowhere ("none", or no spacing),
    doubles beyond the largest float in every format that holds them, and the ends of each VTK value
    type's range as writers spell them."""
    nrrd = lambda name, data, sel: seed("workspace", "NrrdFilesFuzz", name, split(sel, (name, data)))
    floats = lambda n, first=0.0: struct.pack(f"<{n}f", *(first + k for k in range(n)))
    doubles = lambda n, at, value: struct.pack(f"<{n}d", *(value if k == at else k + 1.0 for k in range(n)))
    keys = (b"modality:=DWMRI\nDWMRI_b-value:=1000\n" + b"".join(
        b"DWMRI_gradient_%04d:= %s\n" % (i, g) for i, g in enumerate(
            [b"0 0 0", b"1 0 0", b"0 1 0", b"0 0 1", b"0.7071 0.7071 0", b"0.7071 0 0.7071", b"0 0.7071 0.7071"])))
    cr = lambda text: text.replace(b"\n", b"\r")
    wide = b"NRRD0004\ntype: float\ndimension: 4\nsizes: 7 1 1 2\nendian: little\nencoding: raw\n" \
           b"data file: s%040d.raw 0 1 1\nDWMRI_b-value:=1000\n"
    nrrd("damaged-dwi-pattern-forty-digits-carriage-returns.nhdr", cr(wide), 2)
    nrrd("damaged-pattern-forty-digits-carriage-returns.nhdr", cr(wide), 0)
    seed("formats", "NrrdDWIHeaderFuzz", "damaged-data-file-pattern-forty-digits-carriage-returns",
         cr(b"DWMRI_b-value:=1000\ndata file: s%040d.raw 0 6 1\n" + keys[36:]))
    attached = b"NRRD0004\ntype: float\ndimension: 4\nsizes: 7 2 2 1\nkinds: list domain domain domain\n" \
               b"endian: little\nencoding: raw\n" + keys + b"\n"
    nrrd("good-dwi-carriage-returns.nrrd", cr(attached) + floats(28, 100.0), 2)
    nrrd("good-dwi-carriage-returns-line-feeds.nrrd", attached.replace(b"\n", b"\r\n") + floats(28, 100.0), 2)
    placed = lambda sizes, directions: (b"NRRD0004\ntype: float\ndimension: 4\nsizes: " + sizes +
                                        b"\nspace: right-anterior-superior\nspace directions: " + directions +
                                        b"\nendian: little\nencoding: raw\n" + keys + b"\n")
    nrrd("good-dwi-no-kinds-channels-second-axis.nrrd",
         placed(b"7 7 5 3", b"(1,0,0) none (0,1.5,0) (0,0,2)") + floats(735, 1.0), 2)
    nrrd("good-dwi-no-kinds-channels-last.nrrd",
         placed(b"7 5 3 7", b"(1,0,0) (0,1.5,0) (0,0,2) none") + floats(735, 1.0), 2)
    nrrd("damaged-dwi-no-kinds-six-channels-second-axis.nrrd",
         placed(b"7 6 5 3", b"(1,0,0) none (0,1.5,0) (0,0,2)") + floats(630, 1.0), 2)
    spaced = b"NRRD0004\ntype: double\ndimension: 4\nsizes: 4 7 3 2\nspacings: 1 nan 1 1\nendian: little\n" \
             b"encoding: raw\n" + keys + b"\n"
    nrrd("damaged-dwi-no-kinds-double-1e300.nrrd", spaced + doubles(168, 41, 1e300), 2)
    scalar = b"NRRD0004\ntype: double\ndimension: 3\nsizes: 4 3 2\nendian: little\nencoding: raw\n\n"
    nrrd("damaged-double-1e300.nrrd", scalar + doubles(24, 5, 1e300), 0)
    nrrd("good-double-largest-float-as-written.nrrd", scalar + doubles(24, 5, 3.4028235e38), 0)
    seed("workspace", "MetaImageFilesFuzz", "damaged-double-1e300.mha", split(0, ("values.mha", (
        b"ObjectType = Image\nNDims = 3\nDimSize = 4 3 2\nElementType = MET_DOUBLE\nElementByteOrderMSB = False\n"
        b"ElementDataFile = LOCAL\n") + doubles(24, 5, 1e300))))
    vtk_ascii = lambda kind, words: (b"# vtk DataFile Version 3.0\nvalues\nASCII\nDATASET STRUCTURED_POINTS\n"
                                     b"DIMENSIONS 4 1 1\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 4\nSCALARS s " +
                                     kind + b"\nLOOKUP_TABLE default\n" + words + b"\n")
    vtk_image = lambda name, data: seed("workspace", "VTKImageFilesFuzz", name, split(0, ("image.vtk", data)))
    vtk_image("good-ascii-float-largest-as-written.vtk", vtk_ascii(b"float", b"3.4028235e38 -3.4028235e38 0 1"))
    vtk_image("good-ascii-unsigned-long-2^64-1.vtk",
              vtk_ascii(b"unsigned_long", b"0 18446744073709551615 9223372036854775808 1"))
    vtk_image("damaged-ascii-double-1e300.vtk", vtk_ascii(b"double", b"1 1e300 3 4"))


# ---------------------------------------------------------------- Geometry the workspace's rule refuses

def geometry_seeds():
    """Every road refuses an image whose spacing is not from 1e-6 to 1e6 mm, whose directions are not of
    unit length and at right angles, or whose voxels lie beyond 1e9 mm: a direction 1e308 long over a
    spacing of 2 ends the program in the toolkit's matrix library."""
    labels = image_data((8, 8, 8), vtk.VTK_UNSIGNED_CHAR, [i % 34 for i in range(512)])
    header = meta_write(labels, "ROIs.mhd", False)
    huge = replace(replace(header, b"ElementSpacing = 1 1 2.5", b"ElementSpacing = 1 1 2"),
                   b"TransformMatrix = 1 0 0 0 1 0 0 0 1", b"TransformMatrix = 1 0 0 0 1 0 0 0 1e308")
    for lib, target, sel in (("workspace", "MetaImageFilesFuzz", 1), ("tractography", "ROIFileFuzz", 0)):
        seed(lib, target, "damaged-TransformMatrix-1e308-over-spacing-2.mhd",
             split(sel, ("ROIs.mhd", huge), ("ROIs.raw", read("ROIs.raw"))))
    floats = meta_write(image_data((4, 3, 2), vtk.VTK_FLOAT, [i * 0.5 for i in range(24)]), "f.mha", False)
    meta = lambda name, old, new: seed("workspace", "MetaImageFilesFuzz", name, split(0, ("f.mha", replace(floats, old, new))))
    identity = b"TransformMatrix = 1 0 0 0 1 0 0 0 1"
    meta("damaged-TransformMatrix-1e300.mha", identity, b"TransformMatrix = 1 0 0 0 1 0 0 0 1e300")
    meta("damaged-TransformMatrix-shear-1e200.mha", identity, b"TransformMatrix = 1 0 0 1e200 1 0 0 0 1")
    meta("damaged-ElementSpacing-1e-200.mha", b"ElementSpacing = 1 1 2.5", b"ElementSpacing = 1 1 1e-200")
    meta("damaged-voxels-past-1e9-mm.mha", b"Offset = 0 0 0", b"Offset = 0 0 999999999")
    atlas = WORK / "atlas"
    run(BUILD / "tools" / "kelvix-make-atlas", atlas, "--size", 8, 8, 8)
    rois = (atlas / "ROIs.mhd").read_bytes()
    rois = re.sub(rb"TransformMatrix = [^\n]*", b"TransformMatrix = 1 0 0 0 1 0 0 0 1e308", rois)
    rois = re.sub(rb"ElementSpacing = [^\n]*", b"ElementSpacing = 1 1 2", rois)
    seed("registration", "AtlasFolderFuzz", "damaged-labels-TransformMatrix-1e308",
         split(0, ("modelo.vtk", tensor_points((2, 2, 2))), ("ROIs.mhd", rois), ("ROIs.raw", (atlas / "ROIs.raw").read_bytes())))
    # NIfTI (nibabel), legacy VTK (VTK's writer), DICOM (pydicom).
    data = numpy.arange(24, dtype="<f4").reshape(4, 3, 2)
    tiny = nifti_bytes(nibabel.Nifti1Image(data, numpy.diag([1e-7, 1.5, 2.0, 1.0])), "tiny.nii")
    seed("workspace", "NiftiFilesFuzz", "damaged-pixdim-1e-7.nii", split(0, ("tiny.nii", tiny)))
    # The smallest spacing, which a float holds as 9.99999997e-07.
    least = nifti_bytes(nibabel.Nifti1Image(data, numpy.diag([1e-6, 1.5, 2.0, 1.0])), "least.nii")
    seed("workspace", "NiftiFilesFuzz", "good-pixdim-1e-6.nii", split(0, ("least.nii", least)))
    points = vtk.vtkStructuredPoints()
    points.DeepCopy(image_data((4, 3, 2), vtk.VTK_FLOAT, [0.5 * i for i in range(24)]))
    points.SetSpacing(1, 1, 1e-200)
    seed("workspace", "VTKImageFilesFuzz", "damaged-spacing-1e-200.vtk",
         split(0, ("image.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, points, False, 42))))
    tensors = tensor_points((3, 2, 2))
    at = tensors.index(b"ORIGIN")
    seed("workspace", "VTKImageFilesFuzz", "damaged-tensors-origin-2e9.vtk",
         split(1, ("image.vtk", tensors[:at] + b"ORIGIN 0 0 2e9" + tensors[tensors.index(b"\n", at):])))
    values = lambda s: [100 * s + i for i in range(12)]
    small = {"PixelSpacing": ["1e-8", "1e-8"]}
    slices = [(f"im{s:03d}.dcm", dicom_slice(values(s), instance=s + 1, position=(-20.0, 30.0, 5.0 + 2.5 * s),
                                             tags=small)) for s in range(3)]
    seed("workspace", "DicomFilesFuzz", "damaged-pixel-spacing-1e-8.dcm", split(0, slices[0]))
    seed("workspace", "DicomFilesFuzz", "damaged-series-pixel-spacing-1e-8.dcm", split(1, *slices))
    # A DWI folder in GE's layout (see dicom_seeds) whose slices all have that spacing.
    gradients = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (0.7071, 0.7071, 0), (0.7071, 0, 0.7071),
                 (0, 0.7071, 0.7071)]
    channels = []
    for c, g in enumerate(gradients):
        tags = {(0x0043, 0x0010, "LO"): "GEMS_PARM_01", (0x0019, 0x0010, "LO"): "GEMS_ACQU_01",
                "InPlanePhaseEncodingDirection": "COL", (0x0043, 0x1039, "IS"): [0 if c == 0 else 1000, 8, 0, 0],
                (0x0019, 0x10BB, "DS"): g[0], (0x0019, 0x10BC, "DS"): g[1], (0x0019, 0x10BD, "DS"): g[2], **small}
        channels.append((f"im{c:03d}.dcm", dicom_slice(values(c), instance=c + 1, tags=tags)))
    seed("workspace", "DicomFilesFuzz", "damaged-dwi-pixel-spacing-1e-8.dcm", split(2, *channels))


# ---------------------------------------------------------------- Text files of the panels

def text_seeds():
    seed("formats", "PointsFileFuzz", "points-two-lines.txt", b"12.5 40 17 103.25 2\n0.333333 1e-05 7 -2e+06 -4\n")
    seed("formats", "PointsFileFuzz", "points-no-final-line-feed.txt", b"1 2 3 4 5")
    seed("formats", "PointsFileFuzz", "points-long-field.txt", b"1 2 3 4 5\n6 7 8 0.000123456 9\n")
    seed("formats", "PointsFileFuzz", "points-not-numbers.txt", b"1 2 3 4 5\nx y z w 6\n")
    # The target reads with a bound of eight points: eight are read, nine refused without being kept.
    seed("formats", "PointsFileFuzz", "points-eight-at-the-bound.txt", b"1 2 3 4 1\n" * 8)
    seed("formats", "PointsFileFuzz", "points-nine-beyond-the-bound.txt", b"1 2 3 4 1\n" * 9)
    seed("formats", "PointsFileFuzz", "points-zeros.txt", bytes(64))
    seed("formats", "PointsFileFuzz", "points-ends-inside-the-first-line.txt", b"1 2 3")
    seed("formats", "PrototypesFileFuzz", "prototypes-three.txt", b"10 12 3 40 1\n11 14 3 200 2\n\n5 5 5 90 3\n")
    seed("formats", "PrototypesFileFuzz", "damaged-grey-outside-levels.txt", b"1 2 3 300 1\n")
    seed("formats", "PrototypesFileFuzz", "damaged-label-outside-classes.txt", b"1 2 3 30 9\n")
    seed("formats", "PrototypesFileFuzz", "damaged-four-numbers.txt", b"1 2 3 30\n")
    seed("formats", "PrototypesFileFuzz", "prototypes-three-cr-line-ends.txt",
         b"10 12 3 40 1\r11 14 3 200 2\r\r5 5 5 90 3\r")
    seed("formats", "PrototypesFileFuzz", "prototypes-three-crlf-line-ends.txt",
         b"10 12 3 40 1\r\n11 14 3 200 2\r\n\r\n5 5 5 90 3\r\n")
    seed("formats", "PrototypesFileFuzz", "damaged-label-beyond-int.txt",
         b"10 12 3 40 1\n11 14 3 200 4294967297\n")
    seed("formats", "PrototypesFileFuzz", "damaged-label-fraction.txt", b"10 12 3 40 1.9\n")
    seed("formats", "PrototypesFileFuzz", "damaged-text-after-the-label.txt",
         b"10 12 3 40 1\n11 14 3 200 2 5 5 5 90 3\n")
    # The target reads with a bound of eight prototypes; blank lines do not count.
    seed("formats", "PrototypesFileFuzz", "prototypes-eight-among-blank-lines.txt",
         b"1 2 3 40 1\n \t\n\r\n" * 8)
    seed("formats", "PrototypesFileFuzz", "damaged-nine-beyond-the-bound.txt", b"1 2 3 40 1\n" * 9)
    seed("formats", "PrototypesFileFuzz", "damaged-zeros.txt", bytes(64))
    # Closer to 0 than a double holds: a grey value of 0, as the points file reads it; no label.
    seed("formats", "PrototypesFileFuzz", "good-grey-values-1e-400-and-minus-1e-400.txt",
         b"1 2 3 1e-400 1\n1 2 3 -1e-400 0\n")
    seed("formats", "PrototypesFileFuzz", "damaged-label-1e-400.txt", b"1 2 3 40 1e-400\n")
    seed("formats", "PrototypesFileFuzz", "damaged-grey-value-1e400.txt", b"1 2 3 1e400 1\n")
    seed("formats", "PointsFileFuzz", "points-value-1e-400.txt", b"1 2 3 1e-400 1\n")
    marks = vtk.vtkPolyData()
    points_of_marks = vtk.vtkPoints()
    for i in range(12):
        points_of_marks.InsertNextPoint(10 + (i % 4), 20 + (i // 4) * 3, 5 + (i % 3))
    marks.SetPoints(points_of_marks)
    text = writer_bytes(vtk.vtkPolyDataWriter, marks, False, 42)
    seed("segmentation", "KidneyMarksFuzz", "marks-12-4.2-ascii.Punt.vtk", text)
    seed("segmentation", "KidneyMarksFuzz", "marks-12-5.1-binary.Punt.vtk",
         writer_bytes(vtk.vtkPolyDataWriter, marks, True, 51))
    seed("segmentation", "KidneyMarksFuzz", "damaged-coordinate-nan.Punt.vtk",
         replace(text, b"POINTS 12 float\n10 20 5", b"POINTS 12 float\nnan 20 5"))
    seed("segmentation", "KidneyMarksFuzz", "damaged-declares-12-holds-11.Punt.vtk", text[:text.index(b"13 26 7")])
    points_of_marks.SetPoint(5, 11, float("nan"), 7)
    seed("segmentation", "KidneyMarksFuzz", "damaged-binary-coordinate-nan.Punt.vtk",
         writer_bytes(vtk.vtkPolyDataWriter, marks, True, 42))


def line_bound_seeds():
    """Files the workstation reads itself whose line runs past the bound of its reader: refused as the read
    passes the bound, however far the line runs (a file of zeros is one line). Written byte by byte."""
    line = lambda length: b"1 2 3 40 1" + b" " * (length - 10)
    seed("formats", "PrototypesFileFuzz", "damaged-first-line-of-4096-zeros.txt", bytes(4096))
    seed("formats", "PrototypesFileFuzz", "damaged-third-line-of-2048-characters-after-crlf.txt",
         b"1 2 3 40 1\r\n\r\n" + line(2048) + b"\n")
    seed("formats", "PrototypesFileFuzz", "prototypes-line-of-2047-characters.txt", line(2047) + b"\n")
    # A line begun in the first megabyte and passing the bound in the second: BUILT_SEEDS.

    def marks(title):
        text = b"# vtk DataFile Version 4.2\n" + title + b"\nASCII\nDATASET POLYDATA\nPOINTS 12 float\n"
        return text + b"".join(b"%s 1 2\n" % (b"nan" if i == 4 else b"%d" % i) for i in range(12))

    # The reader refuses these; the workstation looks at them itself to name the mark, reading no line past
    # 65536 characters.
    seed("segmentation", "KidneyMarksFuzz", "damaged-line-of-65537-zeros.Punt.vtk", bytes(65537))
    seed("segmentation", "KidneyMarksFuzz", "damaged-nan-mark-title-of-65536-characters.Punt.vtk",
         marks(b"t" * 65536))
    seed("segmentation", "KidneyMarksFuzz", "damaged-nan-mark-title-of-65537-characters.Punt.vtk",
         marks(b"t" * 65537))


# A tensor file as VTK's writer writes it (vtk_array_seeds makes it again and checks it is this): field
# data whose first array's components are named in part and whose information holds keys of every kind
# the writer writes, before the grid. The seeds of its lines too long to keep in git are built from it.
VTK_WRITTEN_TENSORS_WITH_FIELD_DATA = (
    b"# vtk DataFile Version 4.2\n"
    b"vtk output\n"
    b"ASCII\n"
    b"DATASET STRUCTURED_POINTS\n"
    b"FIELD FieldData 2\n"
    b"b 3 2 float\n"
    b"0 1 2 3 4 5 \n"
    b"METADATA\n"
    b"COMPONENT_NAMES\n"
    b"\n"
    b"second\n"
    b"\n"
    b"INFORMATION 4\n"
    b"NAME L2_NORM_RANGE LOCATION vtkDataArray\n"
    b"DATA 2 2.23607 7.07107 \n"
    b"NAME UNITS_LABEL LOCATION vtkDataArray\n"
    b"DATA m%20m%25\n"
    b"NAME GUI_HIDE LOCATION vtkAbstractArray\n"
    b"DATA 1\n"
    b"NAME INPUT_REQUIRED_DATA_TYPE LOCATION vtkAlgorithm\n"
    b"DATA 3\n"
    b"\n"
    b"\n"
    b"vtkImageData\n"
    b"\n"
    b"ids 1 2 vtkIdType\n"
    b"0 1 \n"
    b"DIMENSIONS 3 2 2\n"
    b"SPACING 0.5 1 2\n"
    b"ORIGIN 0 0 0\n"
    b"POINT_DATA 12\n"
    b"TENSORS tensors float\n"
    b"100 0.25 0.5 0.75 1 1.25 1.5 1.75 2 \n"
    b"102.25 2.5 0 0.25 0.5 0.75 1 1.25 1.5 \n"
    b"101.75 2 2.25 2.5 0 0.25 0.5 0.75 1 \n"
    b"101.25 1.5 1.75 2 2.25 2.5 0 0.25 0.5 \n"
    b"100.75 1 1.25 1.5 1.75 2 2.25 2.5 0 \n"
    b"100.25 0.5 0.75 1 1.25 1.5 1.75 2 2.25 \n"
    b"102.5 0 0.25 0.5 0.75 1 1.25 1.5 1.75 \n"
    b"102 2.25 2.5 0 0.25 0.5 0.75 1 1.25 \n"
    b"101.5 1.75 2 2.25 2.5 0 0.25 0.5 0.75 \n"
    b"101 1.25 1.5 1.75 2 2.25 2.5 0 0.25 \n"
    b"100.5 0.75 1 1.25 1.5 1.75 2 2.25 2.5 \n"
    b"100 0.25 0.5 0.75 1 1.25 1.5 1.75 2 \n"
    b"\n"
)
VTK_IMAGE_GRID = b"# vtk DataFile Version 3.0\nimage\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\nSPACING 1 1 1\n"
VTK_IMAGE_ARRAY = b"SCALARS s float\nLOOKUP_TABLE default\n1 2 3 4 5 6 7 8\n"


def edited(data, old, new):
    assert old in data, old
    return data.replace(old, new, 1)


def tensor_lines_of_more_than_64k():
    """Lines of a tensor file longer than the 65536 characters a header line may be: values VTK's reader
    reads on one line, a component name and an information text it reads the first 255 characters of,
    all read; a DIMENSIONS line, refused naming it."""
    written = VTK_WRITTEN_TENSORS_WITH_FIELD_DATA
    many = b"b 3 4000 float\n" + b" ".join(b"%d.125" % (k % 9) for k in range(12000)) + b"\n"
    return {
        "good-field-values-on-a-line-of-84000-characters.vtk":
            lambda: edited(written, b"b 3 2 float\n0 1 2 3 4 5 \n", many),
        "good-component-name-of-65537-characters.vtk":
            lambda: edited(written, b"\nsecond\n", b"\nsecond" + b"x" * 65537 + b"\n"),
        "good-information-text-of-65537-characters.vtk":
            lambda: edited(written, b"DATA m%20m%25", b"DATA m" + b"m" * 65537),
        "damaged-dimensions-line-of-65553-characters.vtk":
            lambda: edited(written, b"DIMENSIONS 3 2 2\n", b"DIMENSIONS 3 2 2" + b" " * 65537 + b"\n"),
    }


# Seeds too large to keep in git (64 KiB or more), written by the build into the build folder (kelvix_add_fuzz_targets,
# cmake/Kelvix.cmake) for the replay and the fuzzer to read with the corpus: <lib>/<Target> to the seeds'
# names and what writes their bytes.
BUILT_SEEDS = {
    "formats/TensorVTKHeaderFuzz": tensor_lines_of_more_than_64k(),
    "workspace/VTKImageFilesFuzz": {
        # What follows the values is looked for through no more than 65536 blanks.
        "damaged-origin-after-70000-blank-lines-after-the-values.vtk":
            lambda: split(0, ("image.vtk", VTK_IMAGE_GRID + b"POINT_DATA 8\n" + VTK_IMAGE_ARRAY + b"\n" * 70000 +
                                            b"ORIGIN -1 2 3.5\n")),
    },
    "formats/PrototypesFileFuzz": {
        # Counted a megabyte at a time: a line begun in the first block and passing the bound in the second.
        "damaged-line-of-zeros-across-the-first-megabyte.txt": lambda: b"\n" * ((1 << 20) - 1000) + bytes(5000),
    },
}


def write_built_seeds(lib, folder, targets):
    """The built seeds of each of `lib`'s targets into folder/<Target>/, and nothing else there: a target
    without built seeds gets an empty folder."""
    for target in targets:
        out = folder / target
        out.mkdir(parents=True, exist_ok=True)
        seeds = BUILT_SEEDS.get(f"{lib}/{target}", {})
        for stale in out.iterdir():
            if stale.name not in seeds:
                stale.unlink()
        for name, data in seeds.items():
            (out / name).write_bytes(data())


def vtk_lines_vtk_stops_on_seeds():
    """Lines of a VTK image VTK's reader stops on, where the toolkit's VTK image plug-in passed over them or
    took them for the grid: a line before the data that begins with no word of the grid or the data, a line
    of the grid among the data or right after the values, a second POINT_DATA after the values; and the
    lines VTK reads there. Tensors with field data before the grid as VTK's writer writes them (an array
    followed by its METADATA, ids as 32-bit integers), which the tensor road passes over, and with an
    array of strings it cannot. Written byte by byte, in the layout of VTK's writer."""
    put = lambda name, data, sel: seed("workspace", "VTKImageFilesFuzz", name, split(sel, ("image.vtk", data)))
    top = b"# vtk DataFile Version 3.0\nimage\n"
    grid = b"DATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\nSPACING 1 1 1\n"
    array = b"SCALARS s float\nLOOKUP_TABLE default\n"
    values = b"1 2 3 4 5 6 7 8\n"
    floats = struct.pack(">8f", *range(1, 9))
    ascii_grid, binary_grid = top + b"ASCII\n" + grid, top + b"BINARY\n" + grid
    put("damaged-origin-after-point-data.vtk", ascii_grid + b"POINT_DATA 8\nORIGIN -1 2 3.5\n" + array + values, 0)
    put("damaged-origin-after-point-data-labels.vtk",
        ascii_grid + b"POINT_DATA 8\nORIGIN -1 2 3.5\n" + array + values, 2)
    put("damaged-spacing-after-cell-data.vtk",
        ascii_grid + b"CELL_DATA 1\nSPACING 2 2 2\nPOINT_DATA 8\n" + array + values, 0)
    put("damaged-vtk-output-line-before-point-data.vtk",
        ascii_grid + b"vtk output\nPOINT_DATA 8\n" + array + values, 0)
    put("damaged-scalars-without-point-data.vtk", ascii_grid + array + values, 2)
    put("damaged-field-data-after-dimensions.vtk",
        ascii_grid + b"FIELD FieldData 1\nnote 1 1 double\n0.5\nPOINT_DATA 8\n" + array + values, 0)
    put("damaged-second-point-data-after-the-values.vtk",
        ascii_grid + b"POINT_DATA 8\n" + array + values + b"POINT_DATA 8\n" + array + values, 0)
    put("damaged-second-point-data-after-binary-values.vtk",
        binary_grid + b"POINT_DATA 8\n" + array + floats + b"\nPOINT_DATA 8\n", 2)
    put("damaged-origin-after-the-values.vtk",
        ascii_grid + b"POINT_DATA 8\n" + array + values + b"ORIGIN -1 2 3.5\n", 0)
    put("scalars-cell-data-after-the-values-then-point-data-again.vtk",
        binary_grid + b"POINT_DATA 8\n" + array + floats + b"\nCELL_DATA 1\n" + array + bytes(4) +
        b"\nPOINT_DATA 8\nSCALARS t float\nLOOKUP_TABLE default\n" + floats + b"\n", 0)

    tensors = b"".join(b"%d 0.1 0.2 0.1 %d 0.3 0.2 0.3 %d \n" % (k, k + 1, k + 2) for k in range(1, 9))
    note = (b"note 2 1 double\n0.5 1.5 \nMETADATA\nCOMPONENT_NAMES\nfirst\nsecond\nINFORMATION 1\n"
            b"NAME L2_NORM_RANGE LOCATION vtkDataArray\nDATA 2 1.58114 1.58114 \n\n")
    with_field = lambda arrays, field: (b"# vtk DataFile Version 5.1\nvtk output\nASCII\nDATASET STRUCTURED_POINTS\n"
                                        b"FIELD FieldData %d\n" % arrays + field +
                                        b"DIMENSIONS 2 2 2\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 8\n"
                                        b"TENSORS tensors float\n" + tensors + b"\n")
    put("good-tensors-field-data-with-metadata-before-dimensions-5.1-ascii.vtk",
        with_field(2, note + b"ids 1 2 vtkIdType\n7 9 \n"), 1)
    put("damaged-tensors-field-data-of-strings.vtk",
        with_field(3, note + b"ids 1 2 vtkIdType\n7 9 \nwords 1 1 string\nhello%20world\n"), 1)


def vtk_array_seeds():
    """Tensor files in every layout VTK's writer writes (field data whose components are named in part, with
    INFORMATION keys of every kind it writes, a list of texts with empty ones among them; cell data, a lookup
    table and other point data before the tensors; six-value symmetric tensors), ASCII and binary, versions
    4.2 and 5.1, for the tensor plug-in and the image road; lines VTK's reader passes over or stops on among
    field data (a form feed, a vertical tab, a value that is no number, long lines, a run of spaces it never
    ends on), a line right after POINT_DATA that is no array, and tensor files of fewer values than they
    declare."""
    def image(tensor_components=9):
        data = vtk.vtkStructuredPoints()
        data.SetDimensions(3, 2, 2)
        data.SetSpacing(0.5, 1, 2)
        tensors = vtk.vtkFloatArray()
        tensors.SetName("tensors")
        tensors.SetNumberOfComponents(tensor_components)
        for k in range(12 * tensor_components):
            tensors.InsertNextValue(0.25 * (k % 11) + (100 if k % tensor_components == 0 else 0))
        data.GetPointData().SetTensors(tensors)
        return data

    def values(array_class, name, components, tuples):
        array = array_class()
        array.SetName(name)
        array.SetNumberOfComponents(components)
        for k in range(components * tuples):
            array.InsertNextValue(k % 7)
        return array

    def field(data):
        named = values(vtk.vtkFloatArray, "b", 3, 2)
        named.SetComponentName(1, "second")
        named.GetRange(-1)
        named.GetInformation().Set(vtk.vtkDataArray.UNITS_LABEL(), "m m%")
        named.GetInformation().Set(vtk.vtkAbstractArray.GUI_HIDE(), 1)
        for text in ("", "", "vtkImageData"):
            named.GetInformation().Append(vtk.vtkAlgorithm.INPUT_REQUIRED_DATA_TYPE(), text)
        data.GetFieldData().AddArray(named)
        data.GetFieldData().AddArray(values(vtk.vtkIdTypeArray, "ids", 1, 2))
        return data

    def before(data):
        scalars = values(vtk.vtkFloatArray, "fa", 2, 12)
        scalars.SetComponentName(0, "first")
        table = vtk.vtkLookupTable()
        table.SetNumberOfTableValues(3)
        table.Build()
        scalars.SetLookupTable(table)
        data.GetPointData().SetScalars(scalars)
        data.GetPointData().SetTCoords(values(vtk.vtkFloatArray, "uv", 2, 12))
        data.GetCellData().SetScalars(values(vtk.vtkDoubleArray, "c", 1, 2))
        return data

    layouts = {"field-data-named-in-part-with-information": lambda: field(image()),
               "cell-data-lookup-table-and-point-data-before-tensors": lambda: before(image()),
               "symmetric-tensors": lambda: image(6)}
    for what, make in layouts.items():
        for binary in (False, True):
            for version in (42, 51):
                name = f"good-{what}-{version / 10}-{'binary' if binary else 'ascii'}.vtk"
                data = writer_bytes(vtk.vtkStructuredPointsWriter, make(), binary, version)
                seed("formats", "TensorVTKHeaderFuzz", name, data)
                seed("workspace", "VTKImageFilesFuzz", name, split(1, ("image.vtk", data)))
    seed("workspace", "VTKImageFilesFuzz", "damaged-symmetric-tensors-on-the-vtk-row.vtk",
         split(0, ("image.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, image(6), False, 42))))

    written = writer_bytes(vtk.vtkStructuredPointsWriter, field(image()), False, 42)
    assert written == VTK_WRITTEN_TENSORS_WITH_FIELD_DATA, "VTK's writer writes the tensor file otherwise"
    ends = b"vtkImageData\n\n"
    values_line = b"0 1 2 3 4 5 \n"
    edits = {
        "good-form-feed-line-after-an-array.vtk": (ends, ends + b"\f\n"),
        "good-vertical-tab-line-after-an-array.vtk": (ends, ends + b"\v\n"),
        "good-form-feed-line-after-the-field-data.vtk": (b"0 1 \n", b"0 1 \n\f\n"),
        "good-255-spaces-after-field-values.vtk": (values_line, values_line[:-2] + b" " * 255 + b"\n"),
        "damaged-field-value-abc.vtk": (b"0 1 2 3", b"0 1 abc 3"),
        "damaged-256-spaces-after-field-values.vtk": (values_line, values_line[:-2] + b" " * 256 + b"\n"),
        "damaged-form-feed-line-before-metadata.vtk": (values_line, values_line + b"\f\n"),
    }
    for name, (old, new) in edits.items():
        seed("formats", "TensorVTKHeaderFuzz", name, replace(written, old, new))

    put = lambda name, data, sel: seed("workspace", "VTKImageFilesFuzz", name, split(sel, ("image.vtk", data)))
    grid, array = VTK_IMAGE_GRID, VTK_IMAGE_ARRAY
    put("damaged-vtk-output-line-after-point-data.vtk", grid + b"POINT_DATA 8\nvtk output\n" + array, 0)
    put("damaged-metadata-line-after-point-data-labels.vtk", grid + b"POINT_DATA 8\nMETADATA\n" + array, 2)
    put("damaged-vtk-output-line-after-cell-data.vtk", grid + b"CELL_DATA 1\nvtk output\nPOINT_DATA 8\n" + array, 0)
    put("damaged-vtk-output-line-right-after-dataset.vtk",
        replace(grid, b"DIMENSIONS", b"vtk output\nDIMENSIONS") + b"POINT_DATA 8\n" + array, 0)
    scalars = vtk.vtkStructuredPoints()
    scalars.DeepCopy(image_data((3, 2, 2), vtk.VTK_FLOAT, range(12)))
    named = values(vtk.vtkFloatArray, "c", 2, 2)
    named.SetComponentName(0, "x")
    named.GetRange(-1)
    scalars.GetCellData().SetScalars(named)
    put("good-cell-data-with-metadata-before-point-data-4.2-ascii.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, scalars, False, 42), 0)
    put("good-cell-data-with-metadata-before-point-data-5.1-binary-labels.vtk",
        writer_bytes(vtk.vtkStructuredPointsWriter, scalars, True, 51), 2)
    put("good-normals-right-after-point-data.vtk",
        grid + b"POINT_DATA 8\nNORMALS n float\n" + b"0 0 1\n" * 8 + array, 0)
    tensors = tensor_points((2, 2, 2)).rstrip(b"\n")
    short = tensors[:tensors.rindex(b"\n") + 1]
    put("damaged-tensors-short-by-a-line.vtk", short, 0)
    put("damaged-tensors-short-by-a-line-then-spacing-labels.vtk", short + b"SPACING 1 1 1\n", 2)
    put("damaged-tensors-short-by-a-line-tensor-road.vtk", short, 1)


# ---------------------------------------------------------------- arrays of every kind and value type around the data

def vtk_array(vtk_type, name, components, tuples):
    """A VTK data array of `tuples` tuples of `components` values: 0 to 6 over and over."""
    values = vtk.vtkDataArray.CreateDataArray(vtk_type)
    values.SetName(name)
    values.SetNumberOfComponents(components)
    values.SetNumberOfTuples(tuples)
    for k in range(components * tuples):
        values.SetComponent(k // components, k % components, float(k % 7))
    return values


def vtk_array_kind_seeds():
    """Files VTK's writer writes with arrays of every kind and value type before the tensors and the
    scalars, each array declared by its line's first word whatever its name holds (VECTORS dir_scalars,
    TEXTURE_COORDINATES tensors_n), symmetric tensors in the cell data with named components; edits VTK's
    reader reads (TENSORS6x, field data lines ending in a carriage return alone); and, on the VTK row, a
    first cell array of a value type the toolkit's plug-in does not read."""
    def tensors(components=9):
        data = vtk.vtkStructuredPoints()
        data.SetDimensions(3, 2, 2)
        data.GetPointData().SetTensors(vtk_array(vtk.VTK_FLOAT, "t", components, 12))
        return data

    def kinds():
        data = tensors()
        data.GetPointData().SetVectors(vtk_array(vtk.VTK_FLOAT, "dir_scalars", 3, 12))
        data.GetPointData().SetNormals(vtk_array(vtk.VTK_DOUBLE, "tensors_n", 3, 12))
        data.GetPointData().SetTCoords(vtk_array(vtk.VTK_FLOAT, "tensors_uv", 2, 12))
        data.GetPointData().SetGlobalIds(vtk_array(vtk.VTK_ID_TYPE, "g", 1, 12))
        data.GetPointData().AddArray(vtk_array(vtk.VTK_LONG_LONG, "more", 2, 12))
        cell = vtk_array(vtk.VTK_FLOAT, "ct", 6, 2)
        for c in range(6):
            cell.SetComponentName(c, "c%d" % c)
        data.GetCellData().SetTensors(cell)
        data.GetCellData().SetScalars(vtk_array(vtk.VTK_UNSIGNED_LONG_LONG, "vectors_c", 1, 2))
        return data

    def typed(vtk_type):
        data = tensors()
        data.GetPointData().SetScalars(vtk_array(vtk_type, "s", 1, 12))
        data.GetCellData().SetScalars(vtk_array(vtk_type, "c", 1, 2))
        return data

    layouts = {"arrays-of-every-kind-before-tensors": kinds,
               "idtype-arrays-before-tensors": lambda: typed(vtk.VTK_ID_TYPE),
               "int64-arrays-before-tensors": lambda: typed(vtk.VTK_LONG_LONG)}
    for what, make in layouts.items():
        for binary in (False, True):
            name = f"good-{what}-{'binary' if binary else 'ascii'}.vtk"
            data = writer_bytes(vtk.vtkStructuredPointsWriter, make(), binary, 42)
            seed("formats", "TensorVTKHeaderFuzz", name, data)
            seed("workspace", "VTKImageFilesFuzz", name, split(1, ("image.vtk", data)))
    symmetric = writer_bytes(vtk.vtkStructuredPointsWriter, tensors(6), True, 42)
    seed("formats", "TensorVTKHeaderFuzz", "good-tensors6x-binary.vtk", replace(symmetric, b"TENSORS6 ", b"TENSORS6x "))
    field = tensors()
    field.GetFieldData().AddArray(vtk_array(vtk.VTK_FLOAT, "note", 2, 3))
    written = writer_bytes(vtk.vtkStructuredPointsWriter, field, False, 42)
    start, grid = written.index(b"FIELD"), written.index(b"DIMENSIONS")
    seed("formats", "TensorVTKHeaderFuzz", "good-field-data-lines-ending-in-carriage-returns.vtk",
         written[:start] + written[start:grid].replace(b"\n", b"\r") + written[grid:])
    for vtk_type, word in ((vtk.VTK_SIGNED_CHAR, "signed-char"), (vtk.VTK_ID_TYPE, "idtype"),
                           (vtk.VTK_LONG_LONG, "int64")):
        image = vtk.vtkStructuredPoints()
        image.SetDimensions(4, 3, 2)
        image.GetPointData().SetScalars(vtk_array(vtk.VTK_FLOAT, "s", 1, 24))
        image.GetCellData().SetScalars(vtk_array(vtk_type, "c", 1, 6))
        image.GetCellData().SetNormals(vtk_array(vtk.VTK_FLOAT, "scalars_n", 3, 6))
        for binary in (False, True):
            name = f"good-first-cell-array-of-{word}-{'binary' if binary else 'ascii'}.vtk"
            seed("workspace", "VTKImageFilesFuzz", name,
                 split(0, ("image.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, image, binary, 42))))


# ---------------------------------------------------------------- labels whose header gives a size "Load ROIs" refuses

def label_size_seeds():
    """Label files whose header announces 1024^3 voxels and which hold a few: "Load ROIs" refuses them from
    their header, before their data are measured, inflated or read (written byte by byte: the point is the
    header's word against the data)."""
    nrrd = b"NRRD0004\ntype: uchar\ndimension: 3\nsizes: 1024 1024 1024\n"
    seed("workspace", "NrrdFilesFuzz", "damaged-labels-1024-cubed-holding-64-bytes.nhdr",
         split(3, ("huge.nhdr", nrrd + b"encoding: raw\ndata file: huge.raw\n\n"), ("huge.raw", b"\x01" * 64)))
    seed("workspace", "NrrdFilesFuzz", "damaged-labels-1024-cubed-holding-64-bytes-gzip.nrrd",
         split(3, ("huge.nrrd", nrrd + b"encoding: gzip\n\n" + gzip.compress(b"\x01" * 64, mtime=0))))

    def nifti(dims):
        header = bytearray(352)
        struct.pack_into("<i", header, 0, 348)
        struct.pack_into("<8h", header, 40, len(dims), *dims, *([1] * (7 - len(dims))))
        struct.pack_into("<hh", header, 70, 2, 8)  # unsigned 8-bit
        struct.pack_into("<8f", header, 76, 1, 1, 1, 1, 1, 1, 1, 1)
        struct.pack_into("<f", header, 108, 352)
        header[344:348] = b"n+1\0"
        return bytes(header) + b"\x01" * 64

    seed("workspace", "NiftiFilesFuzz", "damaged-labels-1024-cubed-holding-64-bytes.nii",
         split(1, ("huge.nii", nifti((1024, 1024, 1024)))))
    seed("workspace", "NiftiFilesFuzz", "damaged-labels-1024-cubed-holding-64-bytes.nii.gz",
         split(1, ("huge.nii.gz", gzip.compress(nifti((1024, 1024, 1024)), mtime=0))))
    # A size the header cannot give: not the size refusal, but the header's own.
    seed("workspace", "NiftiFilesFuzz", "damaged-labels-dim-minus-1024.nii",
         split(1, ("huge.nii", nifti((1024, -1024, 1024)))))
    seed("workspace", "NiftiFilesFuzz", "good-labels-4-4-4.nii", split(1, ("four.nii", nifti((4, 4, 4)))))


# ---------------------------------------------------------------- legacy VTK: the one walk decides every road

def vtk_walk_decides_seeds():
    """Files VTK's writer writes whose array names and component names hold the words the toolkit's VTK
    image plug-in looked for anywhere in a line (a FIELD array "cell_scalars", a component named "vector"),
    images with field data before their grid and strings in their field data, surfaces and fibres with
    METADATA keys VTK does not know and string arrays; and binary files whose values end elsewhere than
    their line declares (a vtkIdType cell array two values short, a point array one value short before the
    tensors)."""
    def image(scalars_type=vtk.VTK_FLOAT):
        data = vtk.vtkStructuredPoints()
        data.SetDimensions(3, 2, 2)
        data.GetPointData().SetScalars(vtk_array(scalars_type, "s", 1, 12))
        return data

    def named(word):
        data = image()
        data.GetFieldData().AddArray(vtk_array(vtk.VTK_FLOAT, word, 1, 2))
        data.GetPointData().AddArray(vtk_array(vtk.VTK_DOUBLE, word, 2, 12))
        data.GetCellData().AddArray(vtk_array(vtk.VTK_INT, word, 1, 2))
        components = vtk_array(vtk.VTK_FLOAT, "c", 3, 12)
        components.SetComponentName(0, word)
        data.GetPointData().AddArray(components)
        data.GetFieldData().AddArray(vtk_strings("labels", ["left tract", ""]))
        return data

    for word in ("cell_scalars", "flow_vectors", "vector", "tensors"):
        for binary in (False, True):
            written = writer_bytes(vtk.vtkStructuredPointsWriter, named(word), binary, 42)
            name = f"good-arrays-named-{word.replace('_', '-')}-{'binary' if binary else 'ascii'}.vtk"
            seed("workspace", "VTKImageFilesFuzz", name, split(0, ("image.vtk", written)))
    seed("workspace", "VTKImageFilesFuzz", "good-idtype-point-scalars-binary.vtk",
         split(2, ("labels.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, image(vtk.VTK_ID_TYPE), True, 42))))
    seed("workspace", "VTKImageFilesFuzz", "good-signed-char-point-scalars-ascii.vtk",
         split(0, ("image.vtk", writer_bytes(vtk.vtkStructuredPointsWriter, image(vtk.VTK_SIGNED_CHAR), False, 51))))

    # Values that end elsewhere than declared: `cut` bytes of the binary values of the array `name` left out.
    def short(point_data, cell_data, name, cut):
        data = vtk.vtkStructuredPoints()
        data.SetDimensions(3, 3, 3)
        for kind, array in point_data + cell_data:
            getattr(data.GetPointData() if (kind, array) in point_data else data.GetCellData(), kind)(array)
        written = writer_bytes(vtk.vtkStructuredPointsWriter, data, True, 42)
        marker = b"SCALARS " + name + b" vtkIdType\nLOOKUP_TABLE default\n"
        at = written.index(marker) + len(marker)
        return written[:at] + written[at + cut:]

    seed("workspace", "VTKImageFilesFuzz", "damaged-idtype-cell-array-two-values-short.vtk",
         split(0, ("image.vtk", short([("SetScalars", vtk_array(vtk.VTK_FLOAT, "s", 1, 27))],
                                      [("SetScalars", vtk_array(vtk.VTK_ID_TYPE, "c", 1, 8))], b"c", 8))))
    seed("formats", "TensorVTKHeaderFuzz", "damaged-idtype-point-array-one-value-short-before-tensors.vtk",
         short([("SetScalars", vtk_array(vtk.VTK_ID_TYPE, "ids", 1, 27)),
                ("SetTensors", vtk_array(vtk.VTK_FLOAT, "t", 9, 27))], [], b"ids", 4))

    # Surfaces and fibres: METADATA keys VTK does not know (it warns and goes on), string arrays.
    fibres = vtk.vtkPolyData()
    points = vtk.vtkPoints()
    lines = vtk.vtkCellArray()
    lines.InsertNextCell(3)
    for k in range(3):
        lines.InsertCellPoint(points.InsertNextPoint(k, 0.5 * k, 0))
    fibres.SetPoints(points)
    fibres.SetLines(lines)
    fa = vtk_array(vtk.VTK_FLOAT, "FA", 2, 3)
    fa.SetComponentName(1, "tensors")
    fa.GetInformation().Set(vtk.vtkDataArray.UNITS_LABEL(), "mm")
    fibres.GetPointData().AddArray(fa)
    fibres.GetPointData().AddArray(vtk_strings("labels", [f"p{k}" for k in range(3)]))
    for binary in (False, True):
        written = writer_bytes(vtk.vtkPolyDataWriter, fibres, binary, 51)
        kind = "binary" if binary else "ascii"
        seed("models", "LegacyVTKFilesFuzz", f"good-fibres-metadata-and-strings-{kind}.vtk", split(1, ("f.vtk", written)))
        unknown = replace(written, b"NAME UNITS_LABEL LOCATION vtkDataArray", b"NAME NO_SUCH_KEY LOCATION vtkNowhere")
        seed("models", "LegacyVTKFilesFuzz", f"good-fibres-metadata-key-vtk-does-not-know-{kind}.vtk",
             split(0, ("f.vtk", unknown)))


# ---------------------------------------------------------------- legacy VTK: the SCALARS header word by word

def vtk_scalars_header_seeds():
    """Files VTK's writer writes whose SCALARS header is laid out as VTK's reader reads it word by word across
    line ends (a blank line before LOOKUP_TABLE, the table's name or the number of components on a line of its
    own, all on one line, leading blanks), on every road: an image, an image whose tensors follow the scalars,
    fibres. Binary scalars without a table, which VTK refuses; a volume's own values one short and one long
    before another array, scalars and tensors; an INFORMATION key of a program's own on every road."""
    layouts = {
        "blank-line-before-lookup-table": b" 1\n\nLOOKUP_TABLE default\n",
        "table-name-on-a-line-of-its-own": b" 1\nLOOKUP_TABLE\ndefault\n",
        "count-on-a-line-of-its-own": b"\n1\nLOOKUP_TABLE default\n",
        "all-on-one-line": b" 1 LOOKUP_TABLE default\n",
        "leading-blanks": b" 1\n \t LOOKUP_TABLE default\n",
    }
    header = re.compile(rb"SCALARS s float( 1)?\nLOOKUP_TABLE default\n")

    def laid_out(written, words):
        assert header.search(written), written[:200]
        return header.sub(lambda _: b"SCALARS s float" + words, written, count=1)

    def image(tensors=False, key=False):
        data = vtk.vtkStructuredPoints()
        data.SetDimensions(3, 3, 3)
        scalars = vtk_array(vtk.VTK_FLOAT, "s", 1, 27)
        if key:
            scalars.GetInformation().Set(vtk.vtkDataArray.UNITS_LABEL(), "mm")
        data.GetPointData().SetScalars(scalars)
        if tensors:
            data.GetPointData().SetTensors(vtk_array(vtk.VTK_FLOAT, "t", 9, 27))
        return data

    fibres = vtk.vtkPolyData()
    points = vtk.vtkPoints()
    lines = vtk.vtkCellArray()
    lines.InsertNextCell(27)
    for k in range(27):
        lines.InsertCellPoint(points.InsertNextPoint(k % 3, k // 3 % 3, k // 9))
    fibres.SetPoints(points)
    fibres.SetLines(lines)
    fibres.GetPointData().SetScalars(vtk_array(vtk.VTK_FLOAT, "s", 1, 27))
    for binary in (False, True):
        kind = "binary" if binary else "ascii"
        scalars = writer_bytes(vtk.vtkStructuredPointsWriter, image(), binary, 42)
        tensors = writer_bytes(vtk.vtkStructuredPointsWriter, image(True), binary, 42)
        bundle = writer_bytes(vtk.vtkPolyDataWriter, fibres, binary, 42)
        for name, words in layouts.items():
            seed("workspace", "VTKImageFilesFuzz", f"good-scalars-{name}-{kind}.vtk",
                 split(0, ("image.vtk", laid_out(scalars, words))))
            seed("workspace", "VTKImageFilesFuzz", f"good-scalars-{name}-{kind}-before-tensors.vtk",
                 split(1, ("image.vtk", laid_out(tensors, words))))
            seed("formats", "TensorVTKHeaderFuzz", f"good-scalars-{name}-{kind}-before-tensors.vtk",
                 laid_out(tensors, words))
            seed("models", "LegacyVTKFilesFuzz", f"good-fibres-scalars-{name}-{kind}.vtk",
                 split(1, ("f.vtk", laid_out(bundle, words))))
    binary_scalars = writer_bytes(vtk.vtkStructuredPointsWriter, image(), True, 42)
    seed("workspace", "VTKImageFilesFuzz", "damaged-binary-scalars-without-lookup-table-labels.vtk",
         split(2, ("image.vtk", laid_out(binary_scalars, b" 1\n"))))
    seed("models", "LegacyVTKFilesFuzz", "damaged-binary-scalars-without-lookup-table.vtk",
         split(0, ("f.vtk", laid_out(writer_bytes(vtk.vtkPolyDataWriter, fibres, True, 42), b" 1\n"))))

    # A volume's own binary values one short and one long before the array VTK's writer puts after them.
    def after_values(written, declaration, next_line, size, longer):
        start = written.index(declaration) + len(declaration)
        end = written.index(b"\n" + next_line, start)
        return written[:start] + bytes(size) + written[start:] if longer else written[:end - size] + written[end:]

    with_vectors = image()
    with_vectors.GetPointData().SetVectors(vtk_array(vtk.VTK_FLOAT, "v", 3, 27))
    written = writer_bytes(vtk.vtkStructuredPointsWriter, with_vectors, True, 42)
    declaration = header.search(written).group(0)
    for longer, what in ((False, "short"), (True, "long")):
        seed("workspace", "VTKImageFilesFuzz", f"damaged-float-volume-one-value-{what}-before-vectors.vtk",
             split(0, ("image.vtk", after_values(written, declaration, b"VECTORS", 4, longer))))
    labels = vtk.vtkStructuredPoints()
    labels.DeepCopy(with_vectors)
    labels.GetPointData().SetScalars(vtk_array(vtk.VTK_UNSIGNED_CHAR, "s", 1, 27))
    written = writer_bytes(vtk.vtkStructuredPointsWriter, labels, True, 42)
    seed("workspace", "VTKImageFilesFuzz", "damaged-labels-one-value-long-before-vectors.vtk",
         split(2, ("image.vtk", after_values(written, b"COLOR_SCALARS s 1\n", b"VECTORS", 1, True))))
    tensors = image(True)
    tensors.GetPointData().AddArray(vtk_array(vtk.VTK_FLOAT, "extra", 1, 27))
    written = writer_bytes(vtk.vtkStructuredPointsWriter, tensors, True, 42)
    seed("formats", "TensorVTKHeaderFuzz", "damaged-tensors-one-value-short-before-field-data.vtk",
         after_values(written, b"TENSORS t float\n", b"FIELD", 4, False))

    # An INFORMATION key of a program's own, as VTK's writer writes it: VTK's reader passes over it.
    own = lambda data: data.replace(b"NAME UNITS_LABEL LOCATION vtkDataArray", b"NAME K_STR LOCATION KLoc")
    keyed = own(writer_bytes(vtk.vtkStructuredPointsWriter, image(True, True), False, 51))
    assert b"K_STR" in keyed
    seed("workspace", "VTKImageFilesFuzz", "good-key-of-a-programs-own-after-the-scalars.vtk", split(0, ("image.vtk", keyed)))
    seed("workspace", "VTKImageFilesFuzz", "good-key-of-a-programs-own-before-tensors.vtk", split(1, ("image.vtk", keyed)))
    fibres.GetPointData().GetScalars().GetInformation().Set(vtk.vtkDataArray.UNITS_LABEL(), "mm")
    seed("models", "LegacyVTKFilesFuzz", "good-fibres-key-of-a-programs-own.vtk",
         split(1, ("f.vtk", own(writer_bytes(vtk.vtkPolyDataWriter, fibres, True, 51)))))


def main():
    global BUILD, WORK
    if sys.argv[1:2] == ["--built"]:
        write_built_seeds(sys.argv[2], pathlib.Path(sys.argv[3]), sys.argv[4:])
        return
    import_tools()
    BUILD = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    WORK = pathlib.Path(tempfile.mkdtemp(prefix="kelvix-seeds-"))
    try:
        make_all()
    finally:
        subprocess.run(["rm", "-rf", str(WORK)], check=True)


def make_all():
    nrrd_seeds()
    data_file_seeds()
    pattern_and_long_line_seeds()
    pattern_of_one_file_seeds()
    nifti_seeds()
    metaimage_seeds("workspace", "MetaImageFilesFuzz", 0, 1)
    metaimage_seeds("tractography", "ROIFileFuzz", None, 0)
    nifti_label_pair_seeds()
    nifti_layout_road_seeds()
    legacy_vtk_seeds()
    vtk_image_seeds()
    vtk_field_data_seeds()
    vol_seeds()
    picture_seeds()
    alpha_and_sample_seeds()
    tiff_directory_seeds()
    tiff_page_and_sample_seeds()
    transposed_frames_palette_and_intercept_seeds()
    byte_count_dimension_and_word_seeds()
    dicom_seeds()
    dicom_colour_and_series_uid_seeds()
    dicom_series_seeds()
    dicom_header_seeds()
    dicom_walk_seeds()
    dicom_frame_seeds()
    dicom_jpeg_header_seeds()
    dicom_deflated_colour_and_fragment_seeds()
    dicom_number_of_frames_seeds()
    dicom_gdcm_undecodable_seeds()
    dicom_stored_bits_rle_runs_and_header_words_seeds()
    dicom_stored_bits_copy_seeds()
    dicom_pixel_module_seeds()
    raw_seeds()
    atlas_seeds()
    text_seeds()
    line_bound_seeds()
    vtk_lines_vtk_stops_on_seeds()
    vtk_array_seeds()
    nrrd_teem_seeds()
    line_end_channel_and_range_seeds()
    geometry_seeds()
    label_size_seeds()
    vtk_array_kind_seeds()
    vtk_walk_decides_seeds()
    vtk_scalars_header_seeds()


if __name__ == "__main__":
    main()
