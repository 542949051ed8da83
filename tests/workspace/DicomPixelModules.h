// DICOM files whose image pixel module the stored-bits table and the copy handed to GDCM must read by
// one rule, and what the workstation reads of each: the values of the bits stored of each sample (signed
// where Pixel Representation is 1; the bits above them left out, as dcmtk reads them), MONOCHROME1 inverted over the
// bits stored (a signed sample -1 - v), or the words of its refusal. Each is a file the field's tools wrote with one
// element written otherwise: a Photometric Interpretation padded with blanks, a binary element given twice (GDCM and
// the checks read the first value, where the copy found none it could rewrite and GDCM was handed the file as it is),
// RLE fragments under a transfer syntax of uncompressed data; and the 32-bit samples dcmtk's dcmconv +tb writes big
// endian, as OW (two 16-bit words each big endian, the low word first: gray32-*big-endian.dcm, from gray32.dcm with the
// bits stored and the photometric interpretation of their names), which the copy inverted as one big-endian number.
#ifndef KELVIX_TESTS_WORKSPACE_DICOMPIXELMODULES_H
#define KELVIX_TESTS_WORKSPACE_DICOMPIXELMODULES_H

#include "../testing/DicomEdits.h"
#include "../testing/TestSupport.h"

#include <gtest/gtest.h>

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

// The stored values of uncompressed pixel data `bytes`, samples of `allocated` bits in little endian: the
// `stored` bits of each (High Bit is Bits Stored - 1), signed where `isSigned` (two's complement over the
// bits stored); the bits above them hold no part of the value.
inline std::vector<double>
StoredValues(const std::string & bytes, unsigned allocated, unsigned stored, bool isSigned)
{
  std::vector<double> values;
  const std::size_t   size = allocated / 8;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size)
  {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < size; ++k)
      bits |= std::uint64_t{ static_cast<unsigned char>(bytes[at + k]) } << (8 * k);
    bits &= (std::uint64_t{ 1 } << stored) - 1;
    values.push_back(isSigned && (bits >> (stored - 1)) != 0
                       ? static_cast<double>(bits) - std::ldexp(1.0, static_cast<int>(stored))
                       : static_cast<double>(bits));
  }
  return values;
}

// MONOCHROME1 as the workstation reads it: a stored value v of `bits` stored inverted over them,
// 2^bits - 1 - v; a signed one -1 - v.
inline double
Inverted(double v, unsigned bits, bool isSigned)
{
  return isSigned ? -1.0 - v : std::ldexp(1.0, static_cast<int>(bits)) - 1.0 - v;
}

// A file of the rows below: as its tool wrote it (`source`, in the test data's DICOM folder), with
// `edits`, and then `syntax` as its transfer syntax ("" keeps its own).
struct Row
{
  std::string            what;
  std::string            source;
  std::vector<DicomEdit> edits;
  std::string            syntax;
  std::string            values; // the uncompressed file whose stored values the read gives; "" when refused
  unsigned               allocated, stored;
  bool                   isSigned, monochrome1;
  double                 intercept;
  std::string            refusal; // "@": the file
  // Where given: the voxels its read gives, in place of those of `values`.
  std::vector<double> expected = {};
  // Where given: the value of its Pixel Data (its last element) as the file holds them once written.
  std::string pixelBytes = std::string();
  // Where given: values of its image pixel module (element, bytes) written in place at the end, at
  // any length (the source explicit little endian).
  std::vector<std::pair<std::uint16_t, std::string>> inPlace = {};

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
    for (const auto & [element, bytes] : inPlace)
      kelvixtest::WriteFile(file,
                            kelvixtest::WithShortElement(kelvixtest::ReadFile(file), 0x0028, element, "US", bytes));
    if (!pixelBytes.empty())
    {
      const std::string written = kelvixtest::ReadFile(file);
      EXPECT_EQ(written.substr(written.size() - std::min(written.size(), pixelBytes.size())), pixelBytes)
        << file << " does not end with the pixel data written";
    }
  }

  // The voxels its read gives (floats, as a volume holds them).
  std::vector<double>
  Expected() const
  {
    if (!expected.empty())
      return expected;
    std::vector<double> expected =
      StoredValues(kelvixtest::DicomPixelBytes(DicomData(values)), allocated, stored, isSigned);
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
      "@ is damaged: its Pixel Data (7FE0,0010) are stored as fragments (of undefined length) under the transfer "
      "syntax \"1.2.840.10008.1.2.1\", which stores them uncompressed" },
    // GDCM read these, giving values of memory it never wrote (255 minus what the memory held).
    { "8-bit MONOCHROME1 of 8 bits stored, RLE fragments under Explicit VR Little Endian",
      "compressed/gray8-rle.dcm",
      { monochrome1 },
      "1.2.840.10008.1.2.1",
      "",
      8,
      8,
      false,
      true,
      0,
      "@ is damaged: its Pixel Data (7FE0,0010) are stored as fragments (of undefined length) under the transfer "
      "syntax \"1.2.840.10008.1.2.1\", which stores them uncompressed" },
    { "the same under Explicit VR Big Endian",
      "compressed/gray8-rle.dcm",
      { monochrome1 },
      "1.2.840.10008.1.2.2",
      "",
      8,
      8,
      false,
      true,
      0,
      "@ is damaged: its Pixel Data (7FE0,0010) are stored as fragments (of undefined length) under the transfer "
      "syntax \"1.2.840.10008.1.2.2\", which stores them uncompressed" },
    { "16-bit signed CT samples, RLE fragments under Explicit VR Little Endian",
      "compressed/ct-1-rle.dcm",
      {},
      "1.2.840.10008.1.2.1",
      "",
      16,
      16,
      true,
      false,
      0,
      "@ is damaged: its Pixel Data (7FE0,0010) are stored as fragments (of undefined length) under the transfer "
      "syntax \"1.2.840.10008.1.2.1\", which stores them uncompressed" },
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

// The voxel a sample `raw` of `stored` bits stored gives (StoredValues), MONOCHROME1 inverted as the
// workstation inverts it (Inverted).
inline double
StoredValueOf(std::uint32_t raw, unsigned stored, bool isSigned, bool monochrome1)
{
  const std::string bytes{
    static_cast<char>(raw), static_cast<char>(raw >> 8), static_cast<char>(raw >> 16), static_cast<char>(raw >> 24)
  };
  const double v = StoredValues(bytes, 32, stored, isSigned).front();
  return static_cast<float>(monochrome1 ? Inverted(v, stored, isSigned) : v);
}

// 4 x 5 samples of `allocated` bits, whose stored values (of `stored` bits) take the extremes, 0, 1 and
// -1, and whose bits above them are all set, clear, or a pattern by turns: the raw samples.
inline std::vector<std::uint32_t>
SamplesWithBitsAbove(unsigned allocated, unsigned stored)
{
  const std::uint32_t        all = allocated == 32 ? 0xFFFFFFFFu : (std::uint32_t{ 1 } << allocated) - 1;
  const std::uint32_t        mask = stored == 32 ? 0xFFFFFFFFu : (std::uint32_t{ 1 } << stored) - 1;
  const std::uint32_t        top = std::uint32_t{ 1 } << (stored - 1);
  const std::uint32_t        values[] = { 0, 1, mask, top, top - 1, mask - 1, top + 1, 2 };
  std::vector<std::uint32_t> samples;
  for (std::uint32_t k = 0; k < 20; ++k)
  {
    const std::uint32_t value = k < 8 ? values[k] : (k * 2654435761u) & mask;
    const std::uint32_t above = k % 3 == 0 ? ~0u : k % 3 == 1 ? 0u : 0xA5A5A5A5u;
    samples.push_back(((value & mask) | (above & ~mask)) & all);
  }
  return samples;
}

// `samples` of `allocated` bits as a data set holds them: little endian, or big endian (16-bit words
// each big endian, the low word of a 32-bit sample first, as an OW value of a big-endian data set).
inline std::string
SampleBytes(const std::vector<std::uint32_t> & samples, unsigned allocated, bool bigEndian)
{
  std::string bytes;
  for (const std::uint32_t sample : samples)
    for (unsigned k = 0; k < allocated / 8; ++k)
    {
      const unsigned byte = bigEndian && allocated > 8 ? (k ^ 1u) : k;
      bytes.push_back(static_cast<char>(sample >> (8 * byte)));
    }
  return bytes;
}

// Uncompressed samples of 8, 16 and 32 bits allocated, of fewer bits stored, unsigned and signed,
// MONOCHROME2 and MONOCHROME1, little and big endian (a 4 x 5 image of gray7.dcm rewritten), whose
// bits above the bits stored are set: each reads with the values of its bits stored. And 16-bit samples
// of a big-endian data set written as bytes (OB, or UN), which read as big-endian words, as pydicom reads
// them.
inline std::vector<Row>
StoredBitsRows()
{
  const gdcm::Tag photometric(0x0028, 0x0004), allocatedTag(0x0028, 0x0100), storedTag(0x0028, 0x0101),
    high(0x0028, 0x0102), representation(0x0028, 0x0103), pixelData(0x7FE0, 0x0010);
  const std::string bigEndian = "1.2.840.10008.1.2.2";
  const auto        row = [&](const std::string &                what,
                       unsigned                           allocated,
                       unsigned                           stored,
                       bool                               isSigned,
                       bool                               monochrome1,
                       const std::string &                syntax,
                       const std::string &                bytes,
                       gdcm::VR::VRType                   vr,
                       const std::string &                inFile,
                       const std::vector<std::uint32_t> & samples) {
    Row r{ what,
           "compressed/gray7.dcm",
           { { photometric, DicomText(monochrome1 ? "MONOCHROME1" : "MONOCHROME2") },
             { allocatedTag, DicomShorts({ allocated }) },
             { storedTag, DicomShorts({ stored }) },
             { high, DicomShorts({ stored - 1 }) },
             { representation, DicomShorts({ isSigned ? 1u : 0u }) },
             { pixelData, bytes, vr } },
           syntax,
           "",
           allocated,
           stored,
           isSigned,
           monochrome1,
           0,
           "" };
    for (const std::uint32_t sample : samples)
      r.expected.push_back(StoredValueOf(sample, stored, isSigned, monochrome1));
    r.pixelBytes = inFile;
    return r;
  };
  std::vector<Row> rows;
  const unsigned   layouts[][2] = { { 8, 7 }, { 8, 5 }, { 16, 12 }, { 16, 10 }, { 32, 24 }, { 32, 31 } };
  for (const auto & layout : layouts)
    for (const bool isSigned : { false, true })
      for (const bool monochrome1 : { false, true })
        for (const bool big : { false, true })
        {
          const unsigned                   allocated = layout[0], stored = layout[1];
          const std::vector<std::uint32_t> samples = SamplesWithBitsAbove(allocated, stored);
          rows.push_back(row(std::to_string(allocated) + "-bit " + (isSigned ? "signed " : "unsigned ") +
                               (monochrome1 ? "MONOCHROME1" : "MONOCHROME2") + " of " + std::to_string(stored) +
                               " bits stored, bits above them set, " + (big ? "big" : "little") + " endian",
                             allocated,
                             stored,
                             isSigned,
                             monochrome1,
                             big ? bigEndian : "",
                             SampleBytes(samples, allocated, false),
                             allocated == 8 ? gdcm::VR::OB : gdcm::VR::OW,
                             SampleBytes(samples, allocated, big),
                             samples));
        }
  // Written as bytes, the big-endian words stay as they are.
  for (const gdcm::VR::VRType vr : { gdcm::VR::OB, gdcm::VR::UN })
    for (const bool monochrome1 : { false, true })
      for (const unsigned stored : { 12u, 16u })
      {
        const std::vector<std::uint32_t> samples = SamplesWithBitsAbove(16, stored);
        rows.push_back(row(std::string("16-bit ") + (monochrome1 ? "MONOCHROME1" : "MONOCHROME2") + " of " +
                             std::to_string(stored) + " bits stored in a big-endian data set, as " +
                             gdcm::VR::GetVRString(vr),
                           16,
                           stored,
                           false,
                           monochrome1,
                           bigEndian,
                           SampleBytes(samples, 16, true),
                           vr,
                           SampleBytes(samples, 16, true),
                           samples));
      }
  return rows;
}

// The elements of the image pixel module read as 16-bit values, each given one byte: refused in words
// that give its length.
inline std::vector<Row>
OneByteRows()
{
  std::vector<Row> rows;
  const struct
  {
    std::uint16_t element;
    const char *  label;
    char          value;
  } elements[] = { { 0x0100, "Bits Allocated (0028,0100)", 8 },
                   { 0x0101, "Bits Stored (0028,0101)", 7 },
                   { 0x0102, "High Bit (0028,0102)", 6 },
                   { 0x0103, "Pixel Representation (0028,0103)", 0 } };
  for (const auto & e : elements)
  {
    Row r{ std::string(e.label) + " of one byte",
           "compressed/gray7.dcm",
           {},
           "",
           "",
           8,
           7,
           false,
           false,
           0,
           "The " + std::string(e.label) +
             " of @ is 1 byte long, where its values take two bytes each: it holds no whole number of values (its "
             "header is damaged)" };
    r.inPlace.emplace_back(e.element, std::string(1, e.value));
    rows.push_back(r);
  }
  return rows;
}
} // namespace pixelmodules

#endif
