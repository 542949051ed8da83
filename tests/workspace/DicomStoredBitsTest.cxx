// DICOM images of every stored-bits layout the field's writers write (Bits Allocated, Bits Stored, Pixel
// Representation, Photometric Interpretation, transfer syntax) read with the values of their bits stored
// (signed where Pixel Representation is 1; the bits above them left out), their MONOCHROME1 samples
// inverted as the workstation inverts them at 16 bits (over the bits stored; -1 - v when signed), or are
// refused before GDCM sees them, naming the element and what GDCM cannot do. GDCM
// asserted on 8-bit samples of fewer bits stored (gdcmconv --lossy keeps them in JPEG), on 32-bit ones
// of fewer, and on signed MONOCHROME1 samples of 12 bits stored, which ended the reader program; it
// left the image of 32-bit MONOCHROME1 samples unwritten, so that a read gave whatever memory held.
#include "formats/itkDICOMForGDCM.h"
#include "formats/itkKelvixRefusal.h"
#include "workspace/ImageFiles.h"

#include "itkGDCMImageIO.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../testing/DicomEdits.h"
#include "../testing/TeemPrograms.h"
#include "../testing/TestSupport.h"
#include "DicomPixelModules.h"
#include "DicomReads.h"

namespace
{
namespace fs = std::filesystem;

using dicomreads::DicomData;
using kelvixtest::DicomEdit;
using kelvixtest::DicomShorts;
using kelvixtest::DicomText;
using kelvixtest::ExceptionText;
using pixelmodules::Inverted;
using pixelmodules::StoredValues;

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-dicom-stored-bits")
  {}
};

const gdcm::Tag kPhotometric(0x0028, 0x0004);
const gdcm::Tag kBitsStored(0x0028, 0x0101);
const gdcm::Tag kHighBit(0x0028, 0x0102);
const gdcm::Tag kRepresentation(0x0028, 0x0103);

const DicomEdit kMonochrome1{ kPhotometric, DicomText("MONOCHROME1") };
const DicomEdit kSigned{ kRepresentation, DicomShorts({ 1 }) };
const DicomEdit kInterceptMinus1024{ gdcm::Tag(0x0028, 0x1052), DicomText("-1024") };
const DicomEdit kSlopeOne{ gdcm::Tag(0x0028, 0x1053), DicomText("1") };

std::vector<DicomEdit>
BitsStored(unsigned bits)
{
  return { { kBitsStored, DicomShorts({ bits }) }, { kHighBit, DicomShorts({ bits - 1 }) } };
}

// The voxels of `file` on a road: the DICOM row of "Open Scalar", the registry's, or the series road of
// the folder holding it alone.
std::vector<double>
ReadOn(const std::string & road, const std::string & file)
{
  ScalarImageType::Pointer image;
  if (road == "DICOM row")
    image = dicomreads::OpenOnTheDicomRow(file);
  else if (road == "registry")
    image = kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr);
  else
  {
    std::string failure;
    image = dicomreads::ReadSeriesQuietly(fs::path(file).parent_path().string(), failure);
    if (!failure.empty())
      itk::Refuse(failure);
  }
  return std::vector<double>(image->GetBufferPointer(),
                             image->GetBufferPointer() + image->GetLargestPossibleRegion().GetNumberOfPixels());
}

// `expected` as a volume of floats holds it.
std::vector<double>
AsFloats(std::vector<double> expected)
{
  for (double & v : expected)
    v = static_cast<float>(v);
  return expected;
}

// While it lives, no file the process writes grows past `bytes`: a write beyond fails with EFBIG (the
// signal the kernel sends for it ignored meanwhile).
class FileSizeBound
{
public:
  explicit FileSizeBound(rlim_t bytes)
      : m_Signal(std::signal(SIGXFSZ, SIG_IGN))
  {
    ::getrlimit(RLIMIT_FSIZE, &m_Before);
    rlimit bound = m_Before;
    bound.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &bound);
  }
  ~FileSizeBound()
  {
    ::setrlimit(RLIMIT_FSIZE, &m_Before);
    std::signal(SIGXFSZ, m_Signal);
  }
  FileSizeBound(const FileSizeBound &) = delete;
  FileSizeBound &
  operator=(const FileSizeBound &) = delete;

private:
  void (*m_Signal)(int);
  rlimit m_Before{};
};

std::string
Compressed(const std::string & name)
{
  return DicomData("compressed/" + name);
}
} // namespace

// Each layout of the test data (written by pydicom, dcmtk and gdcmconv) and of one edit of it: those GDCM
// stopped on or read wrong read with their stored values on the DICOM row, the registry's road and the
// series road; those whose samples cannot be handed to GDCM rightly are refused naming the element and
// what GDCM cannot do.
TEST(DicomStoredBits, EachLayoutReadsWithItsStoredValuesOrIsRefusedNamingWhatGDCMCannotDo)
{
  const std::string            gray7 = Compressed("gray7.dcm"), gray24 = Compressed("gray24.dcm");
  const std::string            m1 = Compressed("gray32-m1-frames.dcm"), ct = DicomData("ct/1.dcm");
  const std::vector<DicomEdit> signed12 = { BitsStored(12)[0], BitsStored(12)[1], kMonochrome1 };
  const struct
  {
    const char *           what;
    std::string            file;  // as written by its tool
    std::vector<DicomEdit> edits; // then
    bool                   deflate = false;
    std::string            source; // uncompressed, whose stored values the read gives; "" when refused
    unsigned               allocated = 8, stored = 8;
    bool                   isSigned = false, monochrome1 = false;
    double                 intercept = 0;
    std::string            refusal = std::string(); // "@": the file
  } cases[] = {
    { "8-bit samples of 7 bits stored, uncompressed (pydicom)", gray7, {}, false, gray7, 8, 7 },
    { "the same in RLE (dcmcrle)", Compressed("gray7-rle.dcm"), {}, false, gray7, 8, 7 },
    { "the same in JPEG-LS (dcmcjpls)", Compressed("gray7-jpeg-ls.dcm"), {}, false, gray7, 8, 7 },
    { "the same in lossless JPEG (dcmcjpeg)", Compressed("gray7-jpeg-lossless.dcm"), {}, false, gray7, 8, 7 },
    { "the same in baseline JPEG (gdcmconv -J --lossy), as dcmdjpeg decodes it",
      Compressed("gray7-gdcm-jpeg-lossy.dcm"),
      {},
      false,
      Compressed("gray7-gdcm-jpeg-lossy-dcmdjpeg.dcm"),
      8,
      7 },
    { "the same, signed", gray7, { kSigned }, false, gray7, 8, 7, true },
    { "the same, MONOCHROME1", gray7, { kMonochrome1 }, false, gray7, 8, 7, false, true },
    { "the same, MONOCHROME1 in RLE", Compressed("gray7-rle.dcm"), { kMonochrome1 }, false, gray7, 8, 7, false, true },
    // A compressed sample is narrowed once GDCM has decoded it (a stored 94 reads as -34, inverted 33).
    { "the same, signed MONOCHROME1 in JPEG-LS",
      Compressed("gray7-jpeg-ls.dcm"),
      { kSigned, kMonochrome1 },
      false,
      gray7,
      8,
      7,
      true,
      true },
    // Streams that keep the bits above the bits stored, as dcmtk's encoders write them: the 8-bit samples
    // of gray8.dcm, whose top bit is often set, declared of fewer bits stored.
    { "8-bit samples whose top bit is set, of 7 bits stored in lossless JPEG",
      Compressed("gray8-jpeg-lossless.dcm"),
      BitsStored(7),
      false,
      Compressed("gray8.dcm"),
      8,
      7 },
    { "the same in JPEG-LS", Compressed("gray8-jpeg-ls.dcm"), BitsStored(7), false, Compressed("gray8.dcm"), 8, 7 },
    { "the same of 5 bits stored, signed, in lossless JPEG",
      Compressed("gray8-jpeg-lossless.dcm"),
      { BitsStored(5)[0], BitsStored(5)[1], kSigned },
      false,
      Compressed("gray8.dcm"),
      8,
      5,
      true },
    { "the same in JPEG-LS",
      Compressed("gray8-jpeg-ls.dcm"),
      { BitsStored(5)[0], BitsStored(5)[1], kSigned },
      false,
      Compressed("gray8.dcm"),
      8,
      5,
      true },
    // The toolkit's plug-in hands rescaled samples on in a wider type.
    { "the same, rescaled (Rescale Intercept -1024)",
      Compressed("gray8-jpeg-ls.dcm"),
      { BitsStored(5)[0], BitsStored(5)[1], kSigned, kInterceptMinus1024, kSlopeOne },
      false,
      Compressed("gray8.dcm"),
      8,
      5,
      true,
      false,
      -1024 },
    { "32-bit samples of 24 bits stored, uncompressed (pydicom)", gray24, {}, false, gray24, 32, 24 },
    { "the same, MONOCHROME1", gray24, { kMonochrome1 }, false, gray24, 32, 24, false, true },
    { "32-bit samples of 17 bits stored",
      Compressed("gray32.dcm"),
      BitsStored(17),
      false,
      Compressed("gray32.dcm"),
      32,
      17 },
    { "32-bit samples of 31 bits stored",
      Compressed("gray32.dcm"),
      BitsStored(31),
      false,
      Compressed("gray32.dcm"),
      32,
      31 },
    // RLE segments whose samples hold bits above the bits stored: edited whole, the sign copied into the
    // segments of the bytes above it.
    { "8-bit samples of 8 bits stored in RLE (dcmcrle), given 5 stored, signed",
      Compressed("gray8-rle.dcm"),
      { BitsStored(5)[0], BitsStored(5)[1], kSigned },
      false,
      Compressed("gray8.dcm"),
      8,
      5,
      true },
    { "32-bit samples of 32 bits stored in RLE (dcmcrle), given 24 stored, signed",
      Compressed("gray32-rle.dcm"),
      { BitsStored(24)[0], BitsStored(24)[1], kSigned },
      false,
      Compressed("gray32.dcm"),
      32,
      24,
      true },
    { "the same, MONOCHROME1",
      Compressed("gray32-rle.dcm"),
      { BitsStored(24)[0], BitsStored(24)[1], kSigned, kMonochrome1 },
      false,
      Compressed("gray32.dcm"),
      32,
      24,
      true,
      true },
    { "the same, unsigned, of 17 bits stored",
      Compressed("gray32-rle.dcm"),
      BitsStored(17),
      false,
      Compressed("gray32.dcm"),
      32,
      17 },
    { "32-bit MONOCHROME1, uncompressed (pydicom)", m1, {}, false, m1, 32, 32, false, true },
    { "the same in RLE (dcmcrle)", Compressed("gray32-m1-frames-rle.dcm"), {}, false, m1, 32, 32, false, true },
    { "the same, signed", m1, { kSigned }, false, m1, 32, 32, true, true },
    { "the same, signed in RLE", Compressed("gray32-m1-frames-rle.dcm"), { kSigned }, false, m1, 32, 32, true, true },
    { "16-bit signed MONOCHROME1 of 12 bits stored, uncompressed", ct, signed12, false, ct, 16, 12, true, true, -1024 },
    { "the same in RLE (dcmcrle)", Compressed("ct-1-rle.dcm"), signed12, false, ct, 16, 12, true, true, -1024 },
    { "8-bit MONOCHROME1 of 7 bits stored in JPEG-LS",
      Compressed("gray7-jpeg-ls.dcm"),
      { kMonochrome1 },
      false,
      "",
      8,
      7,
      false,
      true,
      0,
      "The Photometric Interpretation (0028,0004) of @ is \"MONOCHROME1\", and its Bits Allocated 8, Bits Stored 7 and "
      "Pixel Representation 0: the DICOM library (GDCM) stops on 8-bit samples of fewer bits stored, and inverts "
      "MONOCHROME1 ones over all 8 bits, not the 7 stored; only uncompressed samples or RLE runs can be handed to it "
      "inverted (its transfer syntax (1.2.840.10008.1.2.4.80) is JPEG-LS)" },
    { "8-bit samples of 7 bits stored in a deflated data set (gdcmconv -d)",
      gray7,
      {},
      true,
      "",
      8,
      7,
      false,
      false,
      0,
      "The Bits Stored (0028,0101) of @ is 7, and its Bits Allocated 8: the DICOM library (GDCM) stops on 8-bit "
      "samples of fewer bits stored, and those of a deflated data set cannot be handed to it as 8 bits stored" },
    { "16-bit signed MONOCHROME1 of 12 bits stored in JPEG-LS (dcmcjpls)",
      Compressed("ct-1-jpeg-ls.dcm"),
      signed12,
      false,
      "",
      16,
      12,
      true,
      true,
      0,
      "The Photometric Interpretation (0028,0004) of @ is \"MONOCHROME1\", and its Bits Allocated 16, Bits Stored 12 "
      "and Pixel Representation 1: the DICOM library (GDCM) stops on inverting signed MONOCHROME1 samples of 12 bits "
      "stored; only uncompressed samples or RLE runs can be handed to it inverted (its transfer syntax "
      "(1.2.840.10008.1.2.4.80) is JPEG-LS)" },
    { "32-bit samples of 24 bits stored in a deflated data set",
      gray24,
      {},
      true,
      "",
      32,
      24,
      false,
      false,
      0,
      "The Bits Stored (0028,0101) of @ is 24, and its Bits Allocated 32: the DICOM library (GDCM) reads 32-bit "
      "samples only with all 32 bits stored, and those of a deflated data set cannot be handed to it as such" },
    { "32-bit MONOCHROME1 in a deflated data set",
      m1,
      {},
      true,
      "",
      32,
      32,
      false,
      true,
      0,
      "The Photometric Interpretation (0028,0004) of @ is \"MONOCHROME1\", and its Bits Allocated 32, Bits Stored 32 "
      "and Pixel Representation 0: the DICOM library (GDCM) inverts no 32-bit MONOCHROME1 samples (it leaves the "
      "image's memory as it found it); only uncompressed samples or RLE runs can be handed to it inverted (its data "
      "set is deflated)" },
  };
  ScratchDir dir;
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / "series";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string file = folder + "/layout.dcm";
    if (c.edits.empty())
      fs::copy_file(c.file, file);
    else
      kelvixtest::EditDicom(c.file, file, c.edits);
    if (c.deflate)
      kelvixtest::DeflateDicomAsGDCMDoes(file, file);
    std::vector<double> expected;
    if (!c.source.empty())
    {
      expected = StoredValues(kelvixtest::DicomPixelBytes(c.source), c.allocated, c.stored, c.isSigned);
      for (double & v : expected)
        v = (c.monochrome1 ? Inverted(v, c.stored, c.isSigned) : v) + c.intercept;
      expected = AsFloats(expected);
    }
    std::string refusal = c.refusal;
    if (!refusal.empty())
      refusal.replace(refusal.find('@'), 1, file);
    for (const char * road : { "DICOM row", "registry", "series" })
    {
      SCOPED_TRACE(road);
      std::vector<double> read;
      EXPECT_EQ(ExceptionText([&] { read = ReadOn(road, file); }), refusal);
      if (refusal.empty())
      {
        EXPECT_EQ(read, expected);
      }
    }
  }
}

// Images of 32-bit MONOCHROME1 samples, unsigned and signed, uncompressed and in RLE, read twice in place
// give the same values, inverted over their 32 bits, each time; and the toolkit's GDCM plug-in, as the
// DICOM row gives it the file, fills a buffer poisoned with 0xA5, and then with 0x5A, with those values:
// GDCM's inversion wrote nothing for 32-bit samples, and the reads gave whatever the buffer held (one 5 x
// 3 x 2 image summed 1.79e9 and 2.09e9 at two reads; its stored values sum 6.40e10).
TEST(DicomStoredBits, ThirtyTwoBitMonochrome1ReadsTheSameEveryTime)
{
  ScratchDir dir;
  for (const char * name : { "gray32-m1-frames.dcm", "gray32-m1-frames-rle.dcm" })
    for (const bool isSigned : { false, true })
    {
      SCOPED_TRACE(std::string(name) + (isSigned ? ", signed" : ", unsigned"));
      const std::string file = dir / "m1.dcm";
      kelvixtest::EditDicom(
        Compressed(name), file, isSigned ? std::vector<DicomEdit>{ kSigned } : std::vector<DicomEdit>{});
      std::vector<double> stored =
        StoredValues(kelvixtest::DicomPixelBytes(Compressed("gray32-m1-frames.dcm")), 32, 32, isSigned);
      for (double & v : stored)
        v = Inverted(v, 32, isSigned);
      const std::vector<double> first = ReadOn("DICOM row", file);
      EXPECT_EQ(first, AsFloats(stored));
      EXPECT_EQ(ReadOn("DICOM row", file), first);

      for (const unsigned char poison : { 0xA5, 0x5A })
      {
        auto io = itk::GDCMImageIO::New();
        io->SetFileName(file);
        const auto forGDCM = itk::DICOMForGDCM::ForTheToolkitsPlugIn(*io);
        io->ReadImageInformation();
        ASSERT_EQ(io->GetImageSizeInBytes(), stored.size() * 4);
        std::vector<char> buffer(io->GetImageSizeInBytes(), static_cast<char>(poison));
        io->Read(buffer.data());
        std::vector<double> values;
        for (std::size_t k = 0; k < stored.size(); ++k)
        {
          std::uint32_t bits;
          std::memcpy(&bits, buffer.data() + 4 * k, 4);
          values.push_back(isSigned ? static_cast<double>(static_cast<std::int32_t>(bits)) : bits);
        }
        EXPECT_EQ(values, stored) << "poisoned with " << int(poison);
      }
    }
}

// The bytes of `explicitFile`, a file of Explicit VR Little Endian whose data set holds no sequence, as
// Implicit VR Little Endian: its file meta information given that transfer syntax, and each element of its
// data set up to the Pixel Data written without its value representation (what follows them as it stands).
// GDCM writes no fragments in an implicit data set.
std::string
AsImplicit(const std::string & explicitFile)
{
  const std::string bytes = kelvixtest::ReadFile(explicitFile);
  const auto        u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                           << 8);
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const auto le = [](std::uint32_t v, unsigned n) {
    std::string out;
    for (unsigned k = 0; k < n; ++k)
      out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    return out;
  };
  const auto isLong = [](const std::string & vr) {
    return vr == "OB" || vr == "OW" || vr == "OF" || vr == "SQ" || vr == "UT" || vr == "UN";
  };
  std::string meta, dataSet;
  std::size_t at = 132;
  while (u16(at) == 0x0002)
  {
    const std::string vr = bytes.substr(at + 4, 2);
    const std::size_t head = isLong(vr) ? 12 : 8, length = isLong(vr) ? u32(at + 8) : u16(at + 6);
    if (u16(at + 2) == 0x0010)
      meta += bytes.substr(at, 6) + le(18, 2) + std::string("1.2.840.10008.1.2\0", 18);
    else if (u16(at + 2) != 0x0000)
      meta += bytes.substr(at, head + length);
    at += head + length;
  }
  meta = bytes.substr(132, 8) + le(static_cast<std::uint32_t>(meta.size()), 4) + meta;
  while (at < bytes.size() && !(u16(at) == 0x7FE0 && u16(at + 2) == 0x0010))
  {
    const std::string vr = bytes.substr(at + 4, 2);
    const std::size_t head = isLong(vr) ? 12 : 8, length = isLong(vr) ? u32(at + 8) : u16(at + 6);
    dataSet += bytes.substr(at, 4) + le(static_cast<std::uint32_t>(length), 4) + bytes.substr(at + head, length);
    at += head + length;
  }
  return bytes.substr(0, 132) + meta + dataSet + bytes.substr(at, 4) + le(0xFFFFFFFFu, 4) + bytes.substr(at + 12);
}

// Pixel data stored as fragments under a syntax of uncompressed data are damage: the toolkit's plug-in,
// handed such an 8-bit MONOCHROME1 slice, gave 255 minus whatever its buffer held. Handed it through the
// read's copy, it is refused, on each syntax, before a value is placed: a buffer filled first keeps its
// fill.
TEST(DicomStoredBits, FragmentsUnderAnUncompressedSyntaxPlaceNoValue)
{
  ScratchDir        dir;
  const std::size_t voxels = kelvixtest::DicomPixelBytes(Compressed("gray8.dcm")).size();
  for (const char * syntax : { "1.2.840.10008.1.2.1", "1.2.840.10008.1.2", "1.2.840.10008.1.2.2" })
  {
    SCOPED_TRACE(syntax);
    const std::string file = dir / (std::string(syntax) + ".dcm");
    kelvixtest::EditDicom(Compressed("gray8-rle.dcm"), file, { kMonochrome1 });
    if (std::string(syntax) == "1.2.840.10008.1.2")
      kelvixtest::WriteFile(file, AsImplicit(file));
    else
      kelvixtest::WithDicomSyntax(file, file, syntax);
    const std::string words = file +
                              " is damaged: its Pixel Data (7FE0,0010) are stored as fragments (of undefined length) "
                              "under the transfer syntax \"" +
                              syntax + "\", which stores them uncompressed";
    for (const unsigned char fill : { 0xA5, 0x5A })
    {
      std::vector<char> buffer(voxels, static_cast<char>(fill));
      auto              io = itk::GDCMImageIO::New();
      io->SetFileName(file);
      EXPECT_EQ(ExceptionText([&] {
                  const auto forGDCM = itk::DICOMForGDCM::ForTheToolkitsPlugIn(*io);
                  io->ReadImageInformation();
                  io->Read(buffer.data());
                }),
                words);
      EXPECT_EQ(std::count(buffer.begin(), buffer.end(), static_cast<char>(fill)), static_cast<std::ptrdiff_t>(voxels));
    }
    EXPECT_EQ(ExceptionText([&] { ReadOn("DICOM row", file); }), words);
  }
}

// Every layout the field's writers write, of 8, 16 and 32 bits allocated, fewer bits stored and all,
// unsigned and signed, MONOCHROME2, MONOCHROME1 and RGB, as pydicom writes it uncompressed and in RLE,
// dcmtk's dcmcrle, dcmcjpeg (+eb +ee +ep +el +e1) and dcmcjpls, GDCM's gdcmconv (-J -K -R --jpegls, -J
// --lossy) and OpenJPEG's opj_compress write it (write_stored_bits.py, with the tools where they are
// installed): each reads on the DICOM row with the values pydicom reads (dcmtk's decompression where
// pydicom has no decoder; lossy colour, whose pixels pydicom leaves in YCbCr, within GDCM's rounding of the
// colour transform of dcmtk's), MONOCHROME1 inverted, or is refused naming the file and what GDCM cannot do
// (none ends the program); and the layouts whose samples the file holds, and 8-bit samples of fewer bits
// stored in JPEG and JPEG-LS but unsigned MONOCHROME1, read.
TEST(DicomStoredBits, EveryLayoutTheWritersWriteReadsWithPydicomsValuesOrIsRefusedNamingIt)
{
  for (const char * tool :
       { "dcmcrle", "dcmcjpeg", "dcmcjpls", "dcmdjpeg", "dcmdjpls", "dcmdrle", "gdcmconv", "opj_compress" })
    if (!kelvixtest::Run(std::string("command -v ") + tool))
      GTEST_SKIP() << tool << " (dcmtk, libgdcm-tools, libopenjp2-tools) is not installed";
  if (!kelvixtest::Run("/usr/bin/python3 -c 'import pydicom, numpy, PIL'"))
    GTEST_SKIP() << "/usr/bin/python3 has no pydicom, numpy or Pillow (python3-pydicom, python3-numpy, python3-pil)";
  ScratchDir dir;
  ASSERT_TRUE(
    kelvixtest::Run("/usr/bin/python3 '" + DicomData("write_stored_bits.py") + "' '" + dir.path.string() + "'"));
  std::ifstream manifest(dir / "manifest.txt");
  std::string   line;
  std::size_t   files = 0;
  while (std::getline(manifest, line))
  {
    std::vector<std::string> field;
    std::stringstream        fields(line);
    for (std::string f; std::getline(fields, f, '|');)
      field.push_back(f);
    ASSERT_EQ(field.size(), 8u) << line;
    const std::string & file = field[0];
    SCOPED_TRACE(fs::path(file).filename().string());
    ++files;
    const unsigned      allocated = std::stoul(field[1]), stored = std::stoul(field[2]), samples = std::stoul(field[5]);
    const bool          isSigned = field[3] == "1", monochrome1 = field[4] == "MONOCHROME1";
    const std::string   syntax = field[6];
    const bool          uncompressed = syntax == "1.2.840.10008.1.2.1", rle = syntax == "1.2.840.10008.1.2.5";
    const bool          jpeg = syntax.rfind("1.2.840.10008.1.2.4.", 0) == 0 && syntax < "1.2.840.10008.1.2.4.9";
    const bool          lossyColour = samples == 3 && syntax.rfind("1.2.840.10008.1.2.4.5", 0) == 0;
    std::vector<double> expected(fs::file_size(field[7]) / 8);
    std::ifstream(field[7], std::ios::binary).read(reinterpret_cast<char *>(expected.data()), expected.size() * 8);
    for (double & v : expected)
      v = static_cast<float>(monochrome1 ? Inverted(v, stored, isSigned) : v);

    std::vector<double> read;
    const std::string   refusal = ExceptionText([&] {
      if (samples == 1)
        read = ReadOn("DICOM row", file);
      else
      {
        const ColorImageType::Pointer colour =
          kelvix::ReadImage<ColorImageType>(file, itk::GDCMImageIO::New(), 1, nullptr);
        for (std::size_t k = 0; k < colour->GetLargestPossibleRegion().GetNumberOfPixels(); ++k)
          for (unsigned c = 0; c < 3; ++c)
            read.push_back(colour->GetBufferPointer()[k][c]);
      }
    });
    const bool mustRead = ((uncompressed || rle) && !(rle && samples == 3 && allocated > 8)) ||
                          (allocated == 8 && stored < 8 && jpeg && (isSigned || !monochrome1));
    if (!refusal.empty())
    {
      EXPECT_FALSE(mustRead) << refusal;
      EXPECT_EQ(refusal.rfind("The ", 0), 0u) << refusal;
      EXPECT_NE(refusal.find(" of " + file), std::string::npos) << refusal;
      EXPECT_EQ(refusal.find("damaged"), std::string::npos) << refusal;
      continue;
    }
    ASSERT_EQ(read.size(), expected.size());
    if (!lossyColour)
    {
      EXPECT_EQ(read, expected);
      continue;
    }
    double farthest = 0;
    for (std::size_t k = 0; k < read.size(); ++k)
      farthest = std::max(farthest, std::fabs(read[k] - expected[k]));
    EXPECT_LE(farthest, 1.0);
  }
  EXPECT_GT(files, 0u);
}

// Pixel modules written otherwise than the field's tools write them, whose elements the checks read by
// GDCM's rule while the copy handed to GDCM found none it could rewrite (GDCM was handed the file as it
// is: it asserted on signed MONOCHROME1 of 12 bits stored under a padded Photometric Interpretation and on
// 8-bit samples of 7 bits stored under a Bits Stored given twice, read memory no one wrote for 32-bit
// MONOCHROME1, and read 8-bit MONOCHROME1 inverted over 8 bits and signed samples as unsigned), RLE
// fragments under a syntax of uncompressed data, and dcmtk's big-endian 32-bit samples (inverted as one
// big-endian number: 24 bits stored read about 4.28e9): each reads on every road with the workstation's
// rule, or is refused in words.
namespace
{
// Each of `rows` reads on every road as it says, or is refused in its words.
void
ReadEachOnEveryRoad(const std::vector<pixelmodules::Row> & rows)
{
  ScratchDir dir;
  for (const pixelmodules::Row & row : rows)
  {
    SCOPED_TRACE(row.what);
    const std::string folder = dir / "series";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string file = folder + "/layout.dcm";
    row.Write(file);
    for (const char * road : { "DICOM row", "registry", "series" })
    {
      SCOPED_TRACE(road);
      std::vector<double> read;
      EXPECT_EQ(ExceptionText([&] { read = ReadOn(road, file); }), row.Refusal(file));
      if (row.refusal.empty())
      {
        EXPECT_EQ(read, row.Expected());
      }
    }
  }
}
} // namespace

TEST(DicomStoredBits, EachPixelModuleReadsByTheRuleTheCopyAndTheChecksShareOrIsRefused)
{
  ReadEachOnEveryRoad(pixelmodules::Rows());
}

// Samples of every word size whose bits above the bits stored are set read with the values of their
// bits stored alone, signed where Pixel Representation is 1, on both photometric interpretations and in
// both byte orders: 8 bits allocated with 7 stored kept the bits above as MONOCHROME2 and cleared them
// as MONOCHROME1, 32 with 24 kept them, and signed samples of 8 and 32 bits allocated were not signed
// from their high bit. 16-bit samples of a big-endian data set written as bytes (OB, UN) read as
// big-endian words on both photometric interpretations (MONOCHROME2 read them byte-swapped, MONOCHROME1
// was refused).
TEST(DicomStoredBits, EveryWordSizeReadsTheValuesOfItsBitsStoredAlone)
{
  ReadEachOnEveryRoad(pixelmodules::StoredBitsRows());
}

// Bits Allocated, Bits Stored, High Bit and Pixel Representation of one byte are refused in words that
// give the length (they said "is empty").
TEST(DicomStoredBits, APixelModuleValueOfOneByteIsRefusedGivingItsLength)
{
  ReadEachOnEveryRoad(pixelmodules::OneByteRows());
}

// The RLE frames of the copy handed to GDCM, whose samples it narrowed, are written again segment by
// segment: each segment of an even length, as DICOM stores them (a run more where the runs of 128 bytes
// would leave it odd: 20 bytes of gray8 in one run would take 21), and each frame in one fragment of the
// length it holds.
TEST(DicomStoredBits, TheRLESegmentsOfTheCopyKeepAnEvenLength)
{
  ScratchDir dir;
  for (const char * name : { "gray8-rle.dcm", "gray32-rle.dcm" })
  {
    SCOPED_TRACE(name);
    const std::string file = dir / "rle.dcm";
    kelvixtest::EditDicom(Compressed(name), file, { BitsStored(5)[0], BitsStored(5)[1], kSigned });
    const itk::DICOMForGDCM        copy(file);
    const std::vector<std::string> fragments = kelvixtest::DicomFragments(copy.FileName());
    ASSERT_FALSE(fragments.empty());
    for (const std::string & frame : fragments)
    {
      ASSERT_GE(frame.size(), 64u);
      const auto at = [&](std::size_t k) {
        std::uint32_t v = 0;
        for (unsigned b = 0; b < 4; ++b)
          v |= std::uint32_t{ static_cast<unsigned char>(frame[k + b]) } << (8 * b);
        return v;
      };
      const std::uint32_t segments = at(0);
      ASSERT_GE(segments, 1u);
      for (std::uint32_t k = 0; k < segments; ++k)
      {
        const std::size_t end = k + 1 < segments ? at(8 + 4 * k) : frame.size();
        EXPECT_EQ((end - at(4 + 4 * k)) % 2, 0u) << "segment " << k + 1;
      }
    }
  }
}

// Where the copy handed to GDCM cannot be made (here its memory file may not grow past 64 bytes: the
// process's bound of a file's size), the read is refused naming the bound, on every
// road: GDCM is never handed the file itself (it gave other values of gray32-m1-frames.dcm at every read).
// Without the bound the same read gives the file's values.
TEST(DicomStoredBits, AReadWhoseCopyCannotBeMadeIsRefusedSayingSo)
{
  ScratchDir        dir;
  const std::string folder = dir / "series";
  fs::create_directory(folder);
  const std::string file = folder + "/m1.dcm";
  fs::copy_file(Compressed("gray32-m1-frames.dcm"), file);
  std::vector<double> expected = StoredValues(kelvixtest::DicomPixelBytes(file), 32, 32, false);
  for (double & v : expected)
    v = static_cast<float>(Inverted(v, 32, false));
  for (const char * road : { "DICOM row", "registry", "series" })
  {
    SCOPED_TRACE(road);
    std::string refusal;
    {
      const FileSizeBound bound(64);
      refusal = ExceptionText([&] { ReadOn(road, file); });
    }
    EXPECT_NE(refusal.find(file + ": the copy of it in memory that the DICOM library (GDCM) reads in its place could "
                                  "not be made (setting the copy's size: the file-size limit this program was started "
                                  "with, 64 bytes (ulimit -f), is smaller than the copy)"),
              std::string::npos)
      << refusal;
    EXPECT_EQ(ReadOn(road, file), expected);
  }
}
