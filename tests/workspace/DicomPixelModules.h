// DICOM files whose image pixel module the stored-bits table and the copy handed to GDCM must read by
// one rule, and what the workstation reads of each: the stored values pydicom reads (each sample whole),
// MONOCHROME1 inverted over the bits stored (a signed sample -1 - v), or the words of its refusal. Each is
// a file the field's tools wrote with one element written otherwise: a Photometric Interpretation padded
// with blanks, a binary element given twice (GDCM and the checks read the first value, where the copy
// found none it could rewrite and GDCM was handed the file as it is), RLE fragments under a transfer
// syntax of uncompressed data; and the 32-bit samples dcmtk's dcmconv +tb writes big endian, as OW (two
// 16-bit words each big endian, the low word first: gray32-*big-endian.dcm, from gray32.dcm with the bits
// stored and the photometric interpretation of their names), which the copy inverted as one big-endian
// number.
#ifndef KELVIX_TESTS_WORKSPACE_DICOMPIXELMODULES_H
#define KELVIX_TESTS_WORKSPACE_DICOMPIXELMODULES_H

#include "../testing/DicomEdits.h"

#include <cmath>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#ifndef KELVIX_WORKSPACE_DICOM_DIR
#  define KELVIX_WORKSPACE_DICOM_DIR KELVIX_TEST_DATA_DIR "/dicom"
#endif

namespace pixelmodules
{
using kelvixtest::DicomEdit;
using kelvixtest::DicomShorts;
using kelvixtest::DicomText;

inline std::string
DicomData(const std::string & name)
{
  return std::string(KELVIX_WORKSPACE_DICOM_DIR) + "/" + name;
}

// The stored values of uncompressed pixel data `bytes`, samples of `allocated` bits in little endian, as
// pydicom reads them: each sample whole.
inline std::vector<double>
StoredValues(const std::string & bytes, unsigned allocated, bool isSigned)
{
  std::vector<double> values;
  const std::size_t   size = allocated / 8;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size)
  {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < size; ++k)
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    const std::uint32_t sign = std::uint32_t{ 1 } << (allocated - 1);
    values.push_back(isSigned && (bits & sign)
                       ? static_cast<double>(bits) - std::ldexp(1.0, static_cast<int>(allocated))
                       : static_cast<double>(bits));
  }
  return values;
}

// MONOCHROME1 as the workstation reads it: a stored value v of `bits` stored inverted over them (the bits
// above them, which no value holds, left out), 2^bits - 1 - v; a signed one -1 - v.
inline double
Inverted(double v, unsigned bits, bool isSigned)
{
  if (isSigned)
    return -1.0 - v;
  const double top = std::ldexp(1.0, static_cast<int>(bits));
  return top - 1.0 - std::fmod(v, top);
}

// A file of the rows below: as its tool wrote it (`source`, in the test data's DICOM folder), with
// `edits`, and then `syntax` as its transfer syntax ("" keeps its own).
struct Row
{
  const char *           what;
  std::string            source;
  std::vector<DicomEdit> edits;
  std::string            syntax;
  std::string            values; // the uncompressed file whose stored values the read gives; "" when refused
  unsigned               allocated, stored;
  bool                   isSigned, monochrome1;
  double                 intercept;
  std::string            refusal; // "@": the file

  // Writes the file to `file`.
  void
  Write(const std::string & file) const
  {
    if (edits.empty() && syntax.empty())
      std::filesystem::copy_file(DicomData(source), file, std::filesystem::copy_options::overwrite_existing);
    else
      kelvixtest::EditDicom(DicomData(source), file, edits);
    if (!syntax.empty())
      kelvixtest::WithDicomSyntax(file, file, syntax);
  }

  // The voxels its read gives (floats, as a volume holds them).
  std::vector<double>
  Expected() const
  {
    std::vector<double> expected = StoredValues(kelvixtest::DicomPixelBytes(DicomData(values)), allocated, isSigned);
    for (double & v : expected)
      v = static_cast<float>((monochrome1 ? Inverted(v, stored, isSigned) : v) + intercept);
    return expected;
  }

  // The words of its refusal, naming `file`.
  std::string
  Refusal(const std::string & file) const
  {
    std::string words = refusal;
    if (!words.empty())
      words.replace(words.find('@'), 1, file);
    return words;
  }
};

inline std::vector<Row>
Rows()
{
  const gdcm::Tag photometric(0x0028, 0x0004), allocated(0x0028, 0x0100), stored(0x0028, 0x0101), high(0x0028, 0x0102),
    representation(0x0028, 0x0103);
  // "MONOCHROME1" and seven blanks: 18 bytes, which pydicom and GDCM read as MONOCHROME1.
  const DicomEdit padded{ photometric, std::string("MONOCHROME1       ") };
  const DicomEdit monochrome1{ photometric, DicomText("MONOCHROME1") };
  const auto      bits = [&](unsigned b) {
    return std::vector<DicomEdit>{ { stored, DicomShorts({ b }) }, { high, DicomShorts({ b - 1 }) } };
  };
  const auto with = [](std::vector<DicomEdit> edits, const std::vector<DicomEdit> & more) {
    edits.insert(edits.end(), more.begin(), more.end());
    return edits;
  };
  const std::string gray7 = "compressed/gray7.dcm", gray32 = "compressed/gray32.dcm", ct = "ct/1.dcm",
                    m1 = "compressed/gray32-m1-frames.dcm";
  return {
    { "signed 16-bit MONOCHROME1 of 12 bits stored, its Photometric Interpretation padded to 18 bytes",
      ct,
      with(bits(12), { padded, { representation, DicomShorts({ 1 }) } }),
      "",
      ct,
      16,
      12,
      true,
      true,
      -1024,
      "" },
    { "32-bit MONOCHROME1 of 32 bits stored, padded so", m1, { padded }, "", m1, 32, 32, false, true, 0, "" },
    { "8-bit MONOCHROME1 of 7 bits stored, padded so", gray7, { padded }, "", gray7, 8, 7, false, true, 0, "" },
    { "8-bit samples of 7 bits stored, Bits Stored and High Bit given twice",
      gray7,
      { { stored, DicomShorts({ 7, 7 }) }, { high, DicomShorts({ 6, 6 }) } },
      "",
      gray7,
      8,
      7,
      false,
      false,
      0,
      "" },
    { "8-bit samples of 7 bits stored, Bits Allocated given twice",
      gray7,
      { { allocated, DicomShorts({ 8, 8 }) } },
      "",
      gray7,
      8,
      7,
      false,
      false,
      0,
      "" },
    { "signed 32-bit MONOCHROME1 of 31 bits stored, Pixel Representation given twice",
      gray32,
      with(bits(31), { monochrome1, { representation, DicomShorts({ 1, 1 }) } }),
      "",
      gray32,
      32,
      31,
      true,
      true,
      0,
      "" },
    { "32-bit MONOCHROME1 of 12 bits stored, whose samples hold bits above them",
      gray32,
      with(bits(12), { monochrome1 }),
      "",
      gray32,
      32,
      12,
      false,
      true,
      0,
      "" },
    { "8-bit MONOCHROME1 of 7 bits stored, RLE fragments under Explicit VR Little Endian",
      "compressed/gray7-rle.dcm",
      { monochrome1 },
      "1.2.840.10008.1.2.1",
      "",
      8,
      7,
      false,
      true,
      0,
      "The Pixel Data (7FE0,0010) of @ are stored as fragments (of undefined length) under the transfer syntax "
      "\"1.2.840.10008.1.2.1\", which stores them uncompressed: their samples cannot be handed to the DICOM library "
      "(GDCM) as it reads them rightly" },
    { "32-bit MONOCHROME1 of 12 bits stored, big endian (dcmconv +tb)",
      "compressed/gray32-m1-12-big-endian.dcm",
      {},
      "",
      gray32,
      32,
      12,
      false,
      true,
      0,
      "" },
    { "the same of 24 bits stored",
      "compressed/gray32-m1-24-big-endian.dcm",
      {},
      "",
      gray32,
      32,
      24,
      false,
      true,
      0,
      "" },
    { "the same of 31 bits stored",
      "compressed/gray32-m1-31-big-endian.dcm",
      {},
      "",
      gray32,
      32,
      31,
      false,
      true,
      0,
      "" },
    { "the MONOCHROME2 twin of 24 bits stored",
      "compressed/gray32-24-big-endian.dcm",
      {},
      "",
      gray32,
      32,
      24,
      false,
      false,
      0,
      "" },
  };
}
} // namespace pixelmodules

#endif
