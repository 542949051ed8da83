// Compressed DICOM pixel data, each frame's own stream held against the DICOM header before GDCM's
// codecs decode it. Sound images that dcmtk and Pillow wrote in every compressed syntax read with the
// values of their uncompressed sources (or, lossy, with pydicom's), however their frames lie in
// fragments; a stream that disagrees with its header in size, samples, precision, process or RLE
// segments, and pixel data that hold fewer frames than the header, are refused naming both values, on
// the DICOM row, in a series and in a GE DWI folder. GDCM would have read memory its codec never wrote,
// asserted, or read other values.
#include "workspace/ImageFiles.h"
#include "workspace/TensorFiles.h"

#include "itkGDCMImageIO.h"

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "../formats/dicom/GEDicomSlice.h"
#include "../testing/DicomEdits.h"
#include "../testing/TestSupport.h"
#include "DicomReads.h"

namespace
{
namespace fs = std::filesystem;

using dicomreads::OpenOnTheDicomRow;
using dicomreads::Sum;
using dicomreads::Voxels;
using kelvixtest::DicomFragments;
using kelvixtest::ExceptionText;
using kelvixtest::WithDicomFragments;

std::string
Compressed(const std::string & name)
{
  return dicomreads::DicomData("compressed/" + name);
}

struct ScratchDir : kelvixtest::ScratchDir
{
  ScratchDir()
      : kelvixtest::ScratchDir("kelvix-dicom-frames")
  {}
};

// Where the start of frame of a JPEG or JPEG-LS stream begins, read through the marker segments before it.
std::size_t
StartOfFrame(const std::string & stream)
{
  std::size_t at = 2;
  for (;;)
  {
    const auto marker = static_cast<unsigned char>(stream.at(at + 1));
    if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xF7)
      return at;
    at += 2 + (static_cast<unsigned char>(stream.at(at + 2)) << 8 | static_cast<unsigned char>(stream.at(at + 3)));
  }
}

// A JPEG or JPEG-LS stream whose frame header gives `precision`.
std::function<std::string(std::string)>
JPEGPrecision(unsigned precision)
{
  return [precision](std::string stream) {
    stream[StartOfFrame(stream) + 4] = static_cast<char>(precision);
    return stream;
  };
}

// Where the components of a JPEG 2000 code stream's image and tile size (SIZ) begin.
std::size_t
SizComponents(const std::string & stream)
{
  return stream.find("\xFF\x51") + 40;
}

// A JPEG 2000 stream whose components have `precision`.
std::function<std::string(std::string)>
J2KPrecision(unsigned precision)
{
  return [precision](std::string stream) {
    stream[SizComponents(stream)] = static_cast<char>((stream[SizComponents(stream)] & 0x80) | (precision - 1));
    return stream;
  };
}

// An RLE frame whose header's first `word` (0: the number of segments, 1: the first offset) is `value`.
std::function<std::string(std::string)>
RLEHeader(unsigned word, std::uint32_t value)
{
  return [word, value](std::string stream) {
    for (unsigned k = 0; k < 4; ++k)
      stream[4 * word + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    return stream;
  };
}

// An RLE frame of `segments`, each in literal runs of at most 128 bytes and of an even length (one run more
// where that makes it so), as dcmtk's encoder lays a frame out.
std::string
RLEFrameOf(const std::vector<std::string> & segments)
{
  std::string frame(64, '\0');
  frame = RLEHeader(0, static_cast<std::uint32_t>(segments.size()))(frame);
  for (std::size_t s = 0; s < segments.size(); ++s)
  {
    frame = RLEHeader(static_cast<unsigned>(s + 1), static_cast<std::uint32_t>(frame.size()))(frame);
    const std::string & segment = segments[s];
    std::size_t         runs = (segment.size() + 127) / 128;
    if ((segment.size() + runs) % 2 != 0)
      ++runs;
    for (std::size_t j = 0, at = 0; j < runs; ++j)
    {
      const std::size_t run = segment.size() / runs + (j < segment.size() % runs ? 1 : 0);
      frame.push_back(static_cast<char>(run - 1));
      frame.append(segment, at, run);
      at += run;
    }
  }
  return frame;
}

// The RLE segments of little-endian samples of `bytes` bytes each: segment s holds byte `bytes` - 1 - s of
// each sample, the most significant first.
std::vector<std::string>
RLESegmentsOf(const std::string & samples, unsigned bytes)
{
  std::vector<std::string> segments(bytes);
  for (std::size_t k = 0; k + bytes <= samples.size(); k += bytes)
    for (unsigned s = 0; s < bytes; ++s)
      segments[s].push_back(samples[k + bytes - 1 - s]);
  return segments;
}

// `source` with its first fragment changed by `edit`.
std::function<void(const std::string &)>
FirstFragment(const std::string & source, const std::function<std::string(std::string)> & edit)
{
  return [source, edit](const std::string & file) {
    std::vector<std::string> fragments = DicomFragments(source);
    fragments.front() = edit(fragments.front());
    WithDicomFragments(source, file, fragments);
  };
}

// Each of `fragments` cut in two at an even offset (`at` gives it for each, else the middle): the
// frame's fragments, as they are listed, and the offsets of a Basic Offset Table of them.
std::vector<std::string>
SplitInTwo(const std::vector<std::string> &                        fragments,
           std::vector<std::uint32_t> &                            offsets,
           const std::function<std::size_t(const std::string &)> & at = nullptr)
{
  std::vector<std::string> halves;
  std::uint32_t            offset = 0;
  for (const std::string & fragment : fragments)
  {
    const std::size_t cut = (at ? at(fragment) : fragment.size() / 2) & ~std::size_t{ 1 };
    offsets.push_back(offset);
    for (const std::string & half : { fragment.substr(0, cut), fragment.substr(cut) })
    {
      halves.push_back(half);
      offset += static_cast<std::uint32_t>(8 + half.size());
    }
  }
  return halves;
}

// A GE DWI folder whose slice `compressed` GDCM's encoder has written as JPEG lossless (first order
// prediction, as GDCM writes it) and `edit` changed, when one is given.
void
WriteCompressedDWIFolder(const std::string &                             folder,
                         const std::string &                             compressed,
                         const std::function<std::string(std::string)> & edit = nullptr)
{
  fs::create_directory(folder);
  const double spacing[2] = { 0.9, 0.9 };
  kelvixtest::WriteGEDWIFolder(
    folder, spacing, [](unsigned file, unsigned, unsigned voxel) { return static_cast<short>(10 * file + voxel); });
  const std::string slice = folder + "/" + compressed;
  gdcm::ImageReader reader;
  reader.SetFileName(slice.c_str());
  ASSERT_TRUE(reader.Read());
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLosslessProcess14_1);
  change.SetInput(reader.GetImage());
  ASSERT_TRUE(change.Change());
  gdcm::ImageWriter writer;
  writer.SetFile(reader.GetFile());
  writer.SetImage(change.GetOutput());
  writer.SetFileName(slice.c_str());
  ASSERT_TRUE(writer.Write());
  if (edit)
    FirstFragment(slice, edit)(slice);
}
} // namespace

// Every compressed image of the test data (dcmtk's JPEG lossless, baseline and JPEG-LS, Pillow's JPEG
// 2000, dcmtk's RLE; grey levels of 8 and 16 bits, signed CT values, RGB, three frames, colour in three
// scans of one frame and line-interleaved in three frames, one row of five pixels) reads with the voxels
// of its uncompressed source (a lossy one with the sums pydicom reads, 1787 and 2256, or as dcmtk decodes
// it), as written and with each frame cut into two fragments (with a Basic Offset Table and, where each
// frame begins a stream, without one; a JPEG baseline frame also cut before its frame header): GDCM's JPEG
// codec stopped on a frame whose header lies over two fragments (or asserted), its JPEG-LS codec on frames
// over several. An image of several frames reads so too with its Number of Frames padded to 72 bytes,
// blanks after the number or zeros before it, which GDCM and pydicom read as the number: the copy handed
// to GDCM took it for one frame and joined the frames into one fragment, which GDCM could not decode; and
// with a tab before the number or a line end after it, which GDCM and pydicom read past (it was refused
// as not a whole number of frames). A series holding a frame cut so reads too.
TEST(DicomFrames, SoundImagesReadWithTheirValuesHoweverTheirFramesLieInFragments)
{
  ScratchDir        dir;
  const std::string ct = std::string(KELVIX_TEST_DATA_DIR) + "/dicom/ct/";
  const struct
  {
    const char * file;
    std::string  source; // uncompressed; empty: lossy, with the sum pydicom reads
    double       sum = 0;
  } cases[] = {
    { "gray8-jpeg-lossless.dcm", Compressed("gray8.dcm") },
    { "gray8-jpeg-ls.dcm", Compressed("gray8.dcm") },
    { "gray8-j2k.dcm", Compressed("gray8.dcm") },
    { "gray8-rle.dcm", Compressed("gray8.dcm") },
    { "gray8-1x5-rle.dcm", Compressed("gray8-1x5.dcm") },
    { "gray16-j2k.dcm", Compressed("gray16.dcm") },
    { "ct-1-rle.dcm", ct + "1.dcm" },
    { "ct-1-jpeg-ls.dcm", ct + "1.dcm" },
    { "rgb-rle.dcm", Compressed("rgb.dcm") },
    { "frames-jpeg-ls.dcm", Compressed("frames.dcm") },
    { "rgb-3f-jpeg-ls.dcm", Compressed("rgb-3f.dcm") },
    { "rgb-1f-jpeg-ls-planes.dcm", Compressed("rgb-1f.dcm") },
    // Lossy, and kept RGB: as dcmtk's dcmdjpeg decodes it.
    { "rgb12-jpeg-extended-rgb.dcm", Compressed("rgb12-jpeg-extended-rgb-dcmdjpeg.dcm") },
    { "gray8-jpeg-baseline.dcm", "", 1787 },
    { "gray7-jpeg-baseline.dcm", "", 2256 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    const std::string              file = Compressed(c.file);
    const ScalarImageType::Pointer source = OpenOnTheDicomRow(c.source.empty() ? file : c.source);
    const std::vector<float>       expected = Voxels(source);
    if (c.source.empty())
    {
      EXPECT_EQ(Sum(OpenOnTheDicomRow(file)), c.sum);
    }
    const std::vector<std::string> fragments = DicomFragments(file);
    std::vector<std::uint32_t>     offsets;
    const std::vector<std::string> halves = SplitInTwo(fragments, offsets);
    std::vector<std::pair<std::string, std::function<void(const std::string &)>>> layouts = {
      { "as written", [&](const std::string & to) { fs::copy_file(file, to); } },
      { "each frame in two fragments", [&](const std::string & to) { WithDicomFragments(file, to, halves, offsets); } },
    };
    if (std::string(c.file).find("jpeg") != std::string::npos && fragments.size() > 1)
      layouts.push_back({ "each frame in two fragments, without a table",
                          [&](const std::string & to) { WithDicomFragments(file, to, halves); } });
    if (std::string(c.file).find("baseline") != std::string::npos)
      layouts.push_back({ "its frame header in the second fragment", [&](const std::string & to) {
                           std::vector<std::uint32_t> unused;
                           WithDicomFragments(file, to, SplitInTwo(fragments, unused, StartOfFrame));
                         } });
    const std::string                          frames = std::to_string(source->GetLargestPossibleRegion().GetSize()[2]);
    const std::pair<const char *, std::string> padded[] = {
      { "its Number of Frames followed by 71 blanks", frames + std::string(71, ' ') },
      { "its Number of Frames led by 71 zeros", std::string(71, '0') + frames },
      { "its Number of Frames led by a tab", "\t" + frames },
      { "its Number of Frames followed by a line end", frames + "\n" },
    };
    for (const auto & [what, value] : padded)
      if (frames != "1")
        layouts.push_back(
          { what, [&file, value = value](const std::string & to) {
             kelvixtest::EditDicom(file, to, { { gdcm::Tag(0x0028, 0x0008), kelvixtest::DicomText(value) } });
           } });
    for (const auto & [layout, write] : layouts)
    {
      SCOPED_TRACE(layout);
      const std::string to = dir / "frame.dcm";
      fs::remove(to);
      write(to);
      ScalarImageType::Pointer read;
      ASSERT_EQ(ExceptionText([&] { read = OpenOnTheDicomRow(to); }), "");
      EXPECT_EQ(Voxels(read), expected);
    }
  }

  const std::string folder = dir / "series";
  fs::create_directory(folder);
  std::vector<std::uint32_t> offsets;
  WithDicomFragments(Compressed("ct-1-jpeg-ls.dcm"),
                     folder + "/1.dcm",
                     SplitInTwo(DicomFragments(Compressed("ct-1-jpeg-ls.dcm")), offsets),
                     offsets);
  for (const char * slice : { "2.dcm", "3.dcm" })
    fs::copy_file(ct + slice, folder + "/" + slice);
  ScalarImageType::Pointer volume;
  testing::internal::CaptureStdout();
  const std::string failure = ExceptionText([&] { volume = kelvix::ReadFirstDicomSeries(folder, 1, nullptr); });
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(failure, "");
  const std::vector<float> first = Voxels(OpenOnTheDicomRow(ct + "1.dcm"));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), volume->GetBufferPointer()));
  // Unsigned JPEG 2000 samples under a signed header read as their bits, as the uncompressed image of that
  // header and pydicom read them.
  const kelvixtest::DicomEdit isSigned{ gdcm::Tag(0x0028, 0x0103), kelvixtest::DicomShorts({ 1 }) };
  kelvixtest::EditDicom(Compressed("gray16-j2k.dcm"), dir / "signed-j2k.dcm", { isSigned });
  kelvixtest::EditDicom(Compressed("gray16.dcm"), dir / "signed.dcm", { isSigned });
  ScalarImageType::Pointer signedRead;
  ASSERT_EQ(ExceptionText([&] { signedRead = OpenOnTheDicomRow(dir / "signed-j2k.dcm"); }), "");
  EXPECT_EQ(Voxels(signedRead), Voxels(OpenOnTheDicomRow(dir / "signed.dcm")));
  EXPECT_EQ(Sum(signedRead), 136416); // pydicom's: four of the values wrap below 0
}

// A frame may lie over as many fragments as a writer likes: the 5 x 4 JPEG baseline frame, its header
// led by 200,000 fill bytes, in 100,000 fragments of two bytes reads with pydicom's sum, alone and as the
// middle slice of a series (its check walked the fragment list from the start for every byte it read: 2.3
// s of processor time for half as many fragments, and at 140,000 GDCM's header read of the fragments ran
// out of the checks' memory); so do three JPEG-LS frames in two-byte fragments without a table, each told
// apart by the start of its stream.
TEST(DicomFrames, AFrameOverAHundredThousandFragmentsReads)
{
  ScratchDir                     dir;
  const std::string              baseline = DicomFragments(Compressed("gray8-jpeg-baseline.dcm")).front();
  const std::string              padded = kelvixtest::LedByFillBytes(baseline, 200000);
  const std::vector<std::string> pieces = kelvixtest::CutIntoFragments(padded, 2);
  ASSERT_GE(pieces.size(), 100000u);
  const std::string folder = dir / "series";
  fs::create_directory(folder);
  WithDicomFragments(Compressed("gray8-jpeg-baseline.dcm"), folder + "/2.dcm", pieces);
  ScalarImageType::Pointer read;
  ASSERT_EQ(ExceptionText([&] { read = OpenOnTheDicomRow(folder + "/2.dcm"); }), "");
  EXPECT_EQ(Sum(read), 1787);
  for (const char * other : { "1.dcm", "3.dcm" })
    fs::copy_file(Compressed("gray8-jpeg-baseline.dcm"), folder + "/" + other);
  std::string failure;
  const auto  volume = dicomreads::ReadSeriesQuietly(folder, failure);
  ASSERT_EQ(failure, "");
  EXPECT_EQ(Sum(volume), 3 * 1787);

  std::vector<std::string> frames;
  for (const std::string & frame : DicomFragments(Compressed("frames-jpeg-ls.dcm")))
    for (const std::string & piece : kelvixtest::CutIntoFragments(frame, 2))
      frames.push_back(piece);
  const std::string file = dir / "frames.dcm";
  WithDicomFragments(Compressed("frames-jpeg-ls.dcm"), file, frames);
  ASSERT_EQ(ExceptionText([&] { read = OpenOnTheDicomRow(file); }), "");
  EXPECT_EQ(Voxels(read), Voxels(OpenOnTheDicomRow(Compressed("frames.dcm"))));
}

// Colour in layouts GDCM decodes into other values than the file holds, with no word: 16-bit RGB in RLE
// (dcmtk's dcmcrle; GDCM built each channel from the wrong segments), 12-bit YCbCr of the DCT processes
// (dcmcjpeg +ee; GDCM handed on Y, Cb and Cr as red, green and blue) and JPEG-LS of several frames whose
// colours lie in scans of their own (dcmcjpls +in, and GDCM's own gdcmconv --jpegls of colour stored in
// planes); and what GDCM's own gdcmconv writes and GDCM cannot decode, which was refused as pixel data that
// cannot be decoded: an RLE segment of one row of five 8-bit pixels that runs to six bytes (gdcmconv --rle
// takes the pixel data's pad byte for a pixel; GDCM stops on a last run past the last pixel) and JPEG 2000
// of a precision of 32 bits (gdcmconv --j2k of 32-bit samples; OpenJPEG, GDCM's decoder, stops on more than
// 31); and 32-bit samples of 24 bits stored as JPEG 2000 (opj_compress), on whose bits above the bits
// stored GDCM's clean-up asserts, ending the reader program (GDCM takes the stream's precision for the bits
// stored: uncompressed, they read, DicomStoredBitsTest). Each is refused naming its layout, on the DICOM
// row, the registry's and the colour road; their twins read as the tools decode them (above; 8-bit colour
// JPEG within GDCM's rounding of the colour transform, which differs from dcmtk's by one at most), and
// 32-bit samples of all 32 bits stored with pydicom's values.
TEST(DicomFrames, LayoutsThatGDCMDecodesWrongOrNotAtAllAreRefusedNamingThem)
{
  const std::string planes = "The JPEG-LS stream of frame 1 of @ holds its three colour components in scans of their "
                             "own (JPEG-LS without interleave), which the DICOM library (GDCM) reads wrong in an image "
                             "of several frames (its Number of Frames (0028,0008) 3)";
  const std::string fewerBits = "The Bits Stored (0028,0101) of @ is 24, and its Bits Allocated 32: the DICOM library "
                                "(GDCM) reads 32-bit samples only with all 32 bits stored";
  const struct
  {
    const char * file;
    std::string  refusal; // "@": the file
  } cases[] = {
    { "rgb16-rle.dcm",
      "The RLE data of @ hold colour samples of 16 bits (its Samples per Pixel (0028,0002) 3 and Bits Allocated "
      "(0028,0100) 16), whose 6 segments the DICOM library (GDCM) puts together into the wrong colour channels" },
    { "rgb12-jpeg-extended.dcm",
      "The JPEG stream of frame 1 of @ holds colour of 12 bits in YCbCr (its Photometric Interpretation (0028,0004) "
      "\"YBR_FULL_422\"), which the DICOM library (GDCM) hands on without converting it to RGB" },
    { "rgb-3f-jpeg-ls-planes.dcm", planes },
    { "rgb-3f-planar-gdcm-jpeg-ls.dcm", planes },
    { "gray8-1x5-gdcm-rle.dcm",
      "Segment 1 of the RLE data of frame 1 of @ runs to 6 bytes, past the 5 of its 5 x 1 pixels (its Columns "
      "(0028,0011) and Rows (0028,0010)): the DICOM library (GDCM) stops on a segment whose last run passes its last "
      "pixel" },
    { "gray32-gdcm-j2k.dcm",
      "The JPEG 2000 stream of frame 1 of @ gives its component 1 a precision of 32 bits: the DICOM library (GDCM) "
      "decodes JPEG 2000 samples of no more than 31 bits (its decoder, OpenJPEG, stops on more)" },
    { "gray24-j2k.dcm", fewerBits },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.file);
    const std::string file = Compressed(c.file);
    const std::string refusal =
      c.refusal.substr(0, c.refusal.find('@')) + file + c.refusal.substr(c.refusal.find('@') + 1);
    EXPECT_EQ(ExceptionText([&] { OpenOnTheDicomRow(file); }), refusal);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ScalarImageType>(file, nullptr, 1, nullptr); }), refusal);
    EXPECT_EQ(ExceptionText([&] { kelvix::ReadImage<ColorImageType>(file, nullptr, 1, nullptr); }), refusal);
  }

  ScalarImageType::Pointer gray32;
  ASSERT_EQ(ExceptionText([&] { gray32 = OpenOnTheDicomRow(Compressed("gray32.dcm")); }), "");
  std::vector<float> values;
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x)
      values.push_back(static_cast<float>(53000000.0 * x + 490000000.0 * y + 7));
  EXPECT_EQ(Voxels(gray32), values);

  const ColorImageType::Pointer read =
    kelvix::ReadImage<ColorImageType>(Compressed("rgb-jpeg-baseline.dcm"), nullptr, 1, nullptr);
  const ColorImageType::Pointer dcmtk =
    kelvix::ReadImage<ColorImageType>(Compressed("rgb-jpeg-baseline-dcmdjpeg.dcm"), nullptr, 1, nullptr);
  ASSERT_EQ(read->GetLargestPossibleRegion(), dcmtk->GetLargestPossibleRegion());
  float farthest = 0;
  for (std::size_t k = 0; k < read->GetLargestPossibleRegion().GetNumberOfPixels(); ++k)
    for (unsigned c = 0; c < 3; ++c)
      farthest = std::max(farthest, std::fabs(read->GetBufferPointer()[k][c] - dcmtk->GetBufferPointer()[k][c]));
  EXPECT_LE(farthest, 1.0f);
}

// Streams whose own header disagrees with the DICOM header, one change each from a sound file: refused
// naming both values, opened alone and as the middle file of a series beside its sound source. GDCM
// read the JPEG 2000 frame of 5 x 4 pixels under Rows 400 from memory its codec never wrote (a sum that
// differs each run), asserted on JPEG precisions below the bits stored or below 8, on a JPEG header
// libjpeg warns about (a stray byte or a stuffed zero FF 00 between two marker segments, JFIF of version
// 2.01, an Adobe colour transform of 2 in an RGB stream), on RLE of no segments (a division by zero) and
// on RLE colour of YBR_FULL_422, on a JPEG 2000 stream of 24 bits under 32 bits stored (it takes the
// stream's precision for the bits stored, and its clean-up of the bits above them asserts on 32-bit
// samples) and on one of signed samples of 12 bits under signed MONOCHROME1 (its inversion of signed samples
// of 12 bits stored asserts), and read other values than dcmtk and pydicom
// for a precision above the bits allocated, RLE segments other than one for each byte of each sample, a
// lossless stream under the baseline syntax, a JPEG 2000 component of signed samples under Pixel
// Representation 0 (shifted by half their range: sum 2722 for pydicom's 2210), a JPEG 2000 stream of 16
// bits under MONOCHROME1 of 12 bits stored (Pillow writes 12-bit data at 16: inverted over 16 bits), and an
// RLE run that passes its segment's end, whose bytes GDCM took from the next segment or from past the frame
// (the row of five pixels read sum 6; pydicom refuses both). A marker segment whose length is less than the
// two bytes of the length itself is named so (libjpeg stops on one of a table, CharLS on any).
TEST(DicomFrames, StreamsThatDisagreeWithTheirHeaderAreRefusedNamingBothValues)
{
  ScratchDir        dir;
  const std::string ct = std::string(KELVIX_TEST_DATA_DIR) + "/dicom/ct/1.dcm";
  const std::string gray8 = Compressed("gray8.dcm");
  const std::string jpeg = "The JPEG stream of frame 1 of ";
  const std::string j2k = "The JPEG 2000 stream of frame 1 of ";
  const std::string rle = "The RLE header of frame 1 of ";
  const auto        jpegPrecision = [](unsigned p, unsigned allocated, unsigned stored, const std::string & range) {
    return " has a precision of " + std::to_string(p) + " bits, and its Bits Allocated (0028,0100) " +
           std::to_string(allocated) + " and Bits Stored (0028,0101) " + std::to_string(stored) + " call for " + range;
  };
  const auto j2kPrecision = [](unsigned p, unsigned allocated, const std::string & range) {
    return " gives its component 1 a precision of " + std::to_string(p) + " bits, and its Bits Allocated (0028,0100) " +
           std::to_string(allocated) + " and Bits Stored (0028,0101) " + std::to_string(allocated) + " call for " +
           range;
  };
  const auto segments = [](unsigned n, unsigned samples, unsigned allocated) {
    return " gives " + std::to_string(n) + (n == 1 ? " segment" : " segments") +
           ", and its Samples per Pixel (0028,0002) " + std::to_string(samples) + " and Bits Allocated (0028,0100) " +
           std::to_string(allocated) + " call for " + std::to_string(samples * allocated / 8) +
           " (one for each byte of each sample)";
  };
  const std::string baseline = DicomFragments(Compressed("gray8-jpeg-baseline.dcm")).front();
  const std::size_t afterFrameHeader = StartOfFrame(baseline) + 2 +
                                       (static_cast<unsigned char>(baseline[StartOfFrame(baseline) + 2]) << 8 |
                                        static_cast<unsigned char>(baseline[StartOfFrame(baseline) + 3]));
  // The JPEG baseline slice with `bytes` after its frame header.
  const auto afterTheFrameHeader = [&](const std::string & bytes) {
    return FirstFragment(Compressed("gray8-jpeg-baseline.dcm"), [&, bytes](const std::string & stream) {
      return stream.substr(0, afterFrameHeader) + bytes + stream.substr(afterFrameHeader);
    });
  };
  const std::string              rgb12 = DicomFragments(Compressed("rgb12-jpeg-extended-rgb.dcm")).front();
  const std::vector<std::string> frames = DicomFragments(Compressed("frames-jpeg-ls.dcm"));
  struct Case
  {
    std::string                              what;
    std::function<void(const std::string &)> write;
    std::string                              before, after; // the refusal: before + file + after
    std::string                              source;        // of the other files of the series
  };
  std::vector<Case> cases = {
    { "a JPEG 2000 frame of 5 x 4 under Rows 400",
      [](const std::string & file) {
        kelvixtest::EditDicom(
          Compressed("gray8-j2k.dcm"), file, { { gdcm::Tag(0x0028, 0x0010), kelvixtest::DicomShorts({ 400 }) } });
      },
      j2k,
      " holds 5 x 4 pixels (columns x rows) of 1 component, and its Columns (0028,0011), Rows (0028,0010) and "
      "Samples per Pixel (0028,0002) give 5 x 400 of 1",
      gray8 },
    { "a JPEG baseline stream with two bytes after its frame header that begin no marker segment",
      afterTheFrameHeader(std::string(2, '\0')),
      jpeg,
      " holds 2 bytes that begin no marker segment at byte " + std::to_string(afterFrameHeader) +
        " of its header, which the DICOM library (GDCM) stops on (the stream is damaged)",
      gray8 },
    // FF 00 followed by what reads as a length of 2: a marker segment of its own to a walk that takes every
    // byte after FF for a marker.
    { "a JPEG baseline stream with FF 00 00 02 after its frame header",
      afterTheFrameHeader(std::string("\xFF\x00\x00\x02", 4)),
      jpeg,
      " holds the bytes FF 00 (a zero stuffed after FF, as in image data) that begin no marker segment at byte " +
        std::to_string(afterFrameHeader) +
        " of its header, which the DICOM library (GDCM) stops on (the stream is damaged)",
      gray8 },
    { "a JPEG baseline stream of JFIF version 2.01",
      FirstFragment(Compressed("gray8-jpeg-baseline.dcm"),
                    [](std::string stream) {
                      stream[stream.find("JFIF") + 5] = 2;
                      return stream;
                    }),
      jpeg,
      " gives JFIF version 2.01 in its APP0 marker segment at byte " + std::to_string(baseline.find("JFIF") - 4) +
        ": the DICOM library (GDCM) stops on any JFIF version but 1.x (the stream is damaged)",
      gray8 },
    { "a 12-bit RGB JPEG extended stream of Adobe colour transform 2",
      FirstFragment(Compressed("rgb12-jpeg-extended-rgb.dcm"),
                    [](std::string stream) {
                      stream[stream.find("Adobe") + 11] = 2;
                      return stream;
                    }),
      jpeg,
      " gives the Adobe colour transform 2 in its APP14 marker segment at byte " +
        std::to_string(rgb12.find("Adobe") - 4) +
        " and has no JFIF marker: the DICOM library (GDCM) stops on any transform of three components but 0 (RGB) "
        "and 1 (YCbCr) (the stream is damaged)",
      Compressed("rgb12.dcm") },
    { "a lossless JPEG stream under the baseline syntax",
      [](const std::string & file) {
        kelvixtest::WithDicomSyntax(Compressed("gray8-jpeg-lossless.dcm"), file, "1.2.840.10008.1.2.4.50");
      },
      jpeg,
      " is lossless (SOF3), and its transfer syntax (1.2.840.10008.1.2.4.50) allows baseline (SOF0) streams only",
      gray8 },
    { "RGB compressed as RLE under YBR_FULL_422",
      [](const std::string & file) {
        kelvixtest::EditDicom(
          Compressed("rgb-rle.dcm"), file, { { gdcm::Tag(0x0028, 0x0004), kelvixtest::DicomText("YBR_FULL_422") } });
      },
      "The Photometric Interpretation (0028,0004) of ",
      " is \"YBR_FULL_422\", and its transfer syntax (1.2.840.10008.1.2.5) is RLE, whose colour pixels are RGB or "
      "YBR_FULL",
      Compressed("rgb.dcm") },
    { "an RLE header whose first segment begins inside it",
      FirstFragment(Compressed("gray8-rle.dcm"), RLEHeader(1, 60)),
      rle,
      " gives its segment 1 the offset 60, where the first segment begins at 64, after the header",
      gray8 },
    { "a JPEG 2000 component of signed samples under an unsigned header",
      FirstFragment(Compressed("gray8-j2k.dcm"),
                    [](std::string stream) {
                      stream[SizComponents(stream)] = static_cast<char>(stream[SizComponents(stream)] | 0x80);
                      return stream;
                    }),
      j2k,
      " gives its component 1 signed samples, and its Pixel Representation (0028,0103) 0 calls for unsigned ones",
      gray8 },
    { "a 16-bit JPEG 2000 stream under MONOCHROME1 of 12 bits stored",
      [](const std::string & file) {
        kelvixtest::EditDicom(Compressed("gray16-j2k.dcm"),
                              file,
                              { { gdcm::Tag(0x0028, 0x0004), kelvixtest::DicomText("MONOCHROME1") },
                                { gdcm::Tag(0x0028, 0x0101), kelvixtest::DicomShorts({ 12 }) },
                                { gdcm::Tag(0x0028, 0x0102), kelvixtest::DicomShorts({ 11 }) } });
      },
      j2k,
      " gives its component 1 a precision of 16 bits, and its Photometric Interpretation (0028,0004) \"MONOCHROME1\" "
      "and Bits Stored (0028,0101) 12 call for 12: the DICOM library (GDCM) would invert its values over 16 bits",
      Compressed("gray16.dcm") },
    { "a JPEG 2000 component subsampled",
      FirstFragment(Compressed("gray8-j2k.dcm"),
                    [](std::string stream) {
                      stream[SizComponents(stream) + 1] = 2;
                      return stream;
                    }),
      j2k,
      " subsamples its component 1 (2 x 1), where a DICOM image holds every sample of every pixel",
      gray8 },
    { "three frames of which the pixel data hold two",
      [&](const std::string & file) {
        WithDicomFragments(Compressed("frames-jpeg-ls.dcm"), file, { frames[0], frames[1] });
      },
      "The Pixel Data (7FE0,0010) of ",
      " hold 2 fragments of compressed data, fewer than its 3 frames (its Number of Frames (0028,0008))",
      Compressed("frames.dcm") },
    { "a Basic Offset Table of two offsets for three frames",
      [&](const std::string & file) {
        std::vector<std::uint32_t>     offsets;
        const std::vector<std::string> halves = SplitInTwo(frames, offsets);
        offsets.pop_back();
        WithDicomFragments(Compressed("frames-jpeg-ls.dcm"), file, halves, offsets);
      },
      "The Basic Offset Table of the Pixel Data (7FE0,0010) of ",
      " gives 2 offsets, and its Number of Frames (0028,0008) 3",
      Compressed("frames.dcm") },
    { "a 16-bit JPEG 2000 stream of signed samples of 12 bits under signed MONOCHROME1 of 12 bits stored",
      [](const std::string & file) {
        FirstFragment(Compressed("gray16-j2k.dcm"), [](std::string stream) {
          stream[SizComponents(stream)] = static_cast<char>(0x80 | 11);
          return stream;
        })(file);
        kelvixtest::EditDicom(file,
                              file,
                              { { gdcm::Tag(0x0028, 0x0004), kelvixtest::DicomText("MONOCHROME1") },
                                { gdcm::Tag(0x0028, 0x0101), kelvixtest::DicomShorts({ 12 }) },
                                { gdcm::Tag(0x0028, 0x0102), kelvixtest::DicomShorts({ 11 }) },
                                { gdcm::Tag(0x0028, 0x0103), kelvixtest::DicomShorts({ 1 }) } });
      },
      j2k,
      " gives its component 1 a precision of 12 bits, which the DICOM library (GDCM) takes for the bits stored of its "
      "signed samples under the Photometric Interpretation (0028,0004) \"MONOCHROME1\", and stops on inverting "
      "signed samples of 12 bits stored",
      Compressed("gray16.dcm") },
    { "a 32-bit JPEG 2000 stream of 24 bits under 32 bits stored",
      [](const std::string & file) {
        kelvixtest::EditDicom(Compressed("gray24-j2k.dcm"),
                              file,
                              { { gdcm::Tag(0x0028, 0x0101), kelvixtest::DicomShorts({ 32 }) },
                                { gdcm::Tag(0x0028, 0x0102), kelvixtest::DicomShorts({ 31 }) } });
      },
      j2k,
      " gives its component 1 a precision of 24 bits, and its Bits Allocated (0028,0100) 32 and Bits Stored "
      "(0028,0101) 32 call for 32",
      Compressed("gray32.dcm") },
    { "a JPEG baseline stream with a table segment of length 1 after its frame header",
      afterTheFrameHeader(std::string("\xFF\xDB\x00\x01", 4)),
      jpeg,
      " has a marker segment (FF DB) at byte " + std::to_string(afterFrameHeader) +
        " whose length is 1, less than the 2 bytes of the length itself (the stream is damaged)",
      gray8 },
    { "a JPEG-LS stream with an application segment of length 0",
      FirstFragment(Compressed("gray8-jpeg-ls.dcm"),
                    [](const std::string & stream) {
                      return stream.substr(0, 2) + std::string("\xFF\xE1\x00\x00", 4) + stream.substr(2);
                    }),
      "The JPEG-LS stream of frame 1 of ",
      " has a marker segment (FF E1) at byte 2 whose length is 0, less than the 2 bytes of the length itself (the "
      "stream is damaged)",
      gray8 },
    // The row of five pixels in a segment of four literal bytes (03 00 01 02 03) and the pad byte, which
    // reads as a literal run of one byte past the frame's end.
    { "an RLE segment whose last run takes a byte past the frame's end",
      FirstFragment(
        Compressed("gray8-1x5-rle.dcm"),
        [](const std::string & stream) { return stream.substr(0, 64) + std::string("\x03\x00\x01\x02\x03\x00", 6); }),
      "Segment 1 of the RLE data of frame 1 of ",
      " holds 6 bytes, up to the end of the frame, and its run at byte 5 of them takes 2 bytes: it passes the "
      "segment's end (the segment is cut short, or damaged)",
      Compressed("gray8-1x5.dcm") },
    // The RGB frame's segments begin at 64, 92 and 120, the first of four literal runs of six bytes.
    { "an RGB RLE frame whose first segment is one byte short",
      FirstFragment(Compressed("rgb-rle.dcm"),
                    [](const std::string & stream) {
                      const std::string moved = RLEHeader(3, 119)(RLEHeader(2, 91)(stream));
                      return moved.substr(0, 91) + moved.substr(92) + std::string(1, '\0');
                    }),
      "Segment 1 of the RLE data of frame 1 of ",
      " holds 27 bytes, up to the start of segment 2, and its run at byte 21 of them takes 7 bytes: it passes the "
      "segment's end (the segment is cut short, or damaged)",
      Compressed("rgb.dcm") },
  };
  // Each RLE frame of one sample a pixel, its last segment one byte short of the last pixel: GDCM took the
  // missing byte of the 16-bit one for a zero, and the copy handed to GDCM padded the segment so.
  const struct
  {
    const char *                       what;
    std::string                        rle, uncompressed;
    unsigned                           bytes;
    std::vector<kelvixtest::DicomEdit> edits;
  } shortSegments[] = {
    { "a signed 16-bit MONOCHROME1 RLE frame of 12 bits stored whose last segment is one byte short",
      Compressed("ct-1-rle.dcm"),
      ct,
      2,
      { { gdcm::Tag(0x0028, 0x0101), kelvixtest::DicomShorts({ 12 }) },
        { gdcm::Tag(0x0028, 0x0102), kelvixtest::DicomShorts({ 11 }) },
        { gdcm::Tag(0x0028, 0x0103), kelvixtest::DicomShorts({ 1 }) },
        { gdcm::Tag(0x0028, 0x0004), kelvixtest::DicomText("MONOCHROME1") } } },
    { "an 8-bit MONOCHROME1 RLE frame of 7 bits stored whose segment is one byte short",
      Compressed("gray7-rle.dcm"),
      Compressed("gray7.dcm"),
      1,
      { { gdcm::Tag(0x0028, 0x0004), kelvixtest::DicomText("MONOCHROME1") } } },
  };
  for (const auto & r : shortSegments)
  {
    std::vector<std::string> segments = RLESegmentsOf(kelvixtest::DicomPixelBytes(r.uncompressed), r.bytes);
    const std::size_t        pixels = segments.back().size();
    segments.back().pop_back();
    auto io = itk::GDCMImageIO::New();
    io->SetFileName(r.uncompressed);
    io->ReadImageInformation();
    const std::string edited = dir / "edited.dcm";
    cases.push_back({ r.what,
                      [r, segments, edited](const std::string & file) {
                        kelvixtest::EditDicom(r.rle, edited, r.edits);
                        WithDicomFragments(edited, file, { RLEFrameOf(segments) });
                      },
                      "Segment " + std::to_string(r.bytes) + " of the RLE data of frame 1 of ",
                      " runs to " + std::to_string(pixels - 1) + " bytes, fewer than the " + std::to_string(pixels) +
                        " of its " + std::to_string(io->GetDimensions(0)) + " x " +
                        std::to_string(io->GetDimensions(1)) +
                        " pixels (its Columns (0028,0011) and Rows (0028,0010)): it is cut short, or damaged",
                      r.uncompressed });
  }
  // RLE frames each over two fragments, without an offset table: an RLE frame has no mark of its start, and
  // the refusal said there was none in each frame's first fragment, which does begin a frame.
  {
    const std::string              rle = Compressed("gray32-m1-frames-rle.dcm");
    const std::size_t              frames = DicomFragments(rle).size();
    std::vector<std::uint32_t>     unused;
    const std::vector<std::string> halves = SplitInTwo(DicomFragments(rle), unused);
    cases.push_back({ "RLE frames each over two fragments, without a Basic Offset Table",
                      [rle, halves](const std::string & file) { WithDicomFragments(rle, file, halves); },
                      "The Pixel Data (7FE0,0010) of ",
                      " hold " + std::to_string(2 * frames) + " fragments of compressed data for its " +
                        std::to_string(frames) +
                        " frames, and no Basic Offset Table: an RLE frame begins with no mark of its own, so only "
                        "the table, or one fragment a frame, tells where each frame begins",
                      Compressed("gray32-m1-frames.dcm") });
  }
  for (const unsigned p : { 12u, 2u })
    cases.push_back(
      { "a 16-bit lossless JPEG stream of precision " + std::to_string(p),
        FirstFragment(std::string(KELVIX_TEST_DATA_DIR) + "/dicom/other/ct-1-jpeg-lossless.dcm", JPEGPrecision(p)),
        jpeg,
        jpegPrecision(p, 16, 16, "16"),
        ct });
  for (const unsigned p : { 2u, 12u, 16u })
  {
    cases.push_back({ "an 8-bit lossless JPEG stream of precision " + std::to_string(p),
                      FirstFragment(Compressed("gray8-jpeg-lossless.dcm"), JPEGPrecision(p)),
                      jpeg,
                      jpegPrecision(p, 8, 8, "8"),
                      gray8 });
    cases.push_back({ "an 8-bit JPEG baseline stream of precision " + std::to_string(p),
                      FirstFragment(Compressed("gray8-jpeg-baseline.dcm"), JPEGPrecision(p)),
                      jpeg,
                      jpegPrecision(p, 8, 8, "8"),
                      gray8 });
    cases.push_back({ "an 8-bit JPEG 2000 stream of precision " + std::to_string(p),
                      FirstFragment(Compressed("gray8-j2k.dcm"), J2KPrecision(p)),
                      j2k,
                      j2kPrecision(p, 8, "8"),
                      gray8 });
  }
  cases.push_back({ "a 16-bit JPEG 2000 stream of precision 8",
                    FirstFragment(Compressed("gray16-j2k.dcm"), J2KPrecision(8)),
                    j2k,
                    j2kPrecision(8, 16, "9 to 16"),
                    Compressed("gray16.dcm") });
  const struct
  {
    const char * file;
    const char * source;
    unsigned     samples, allocated;
    unsigned     counts[2];
  } rles[] = { { "gray8-rle.dcm", "gray8.dcm", 1, 8, { 0, 2 } },
               { "ct-1-rle.dcm", "", 1, 16, { 0, 1 } },
               { "rgb-rle.dcm", "rgb.dcm", 3, 8, { 0, 2 } } };
  for (const auto & r : rles)
    for (const unsigned n : r.counts)
      cases.push_back({ std::string(r.file) + " of " + std::to_string(n) + " segments",
                        FirstFragment(Compressed(r.file), RLEHeader(0, n)),
                        rle,
                        segments(n, r.samples, r.allocated),
                        *r.source ? Compressed(r.source) : ct });

  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / "series";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string file = folder + "/2.dcm";
    c.write(file);
    EXPECT_EQ(ExceptionText([&] { OpenOnTheDicomRow(file); }), c.before + file + c.after);
    for (const char * other : { "1.dcm", "3.dcm" })
      fs::copy_file(c.source, folder + "/" + other);
    testing::internal::CaptureStdout();
    const std::string failure = ExceptionText([&] { kelvix::ReadFirstDicomSeries(folder, 1, nullptr); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure, c.before + file + c.after);
  }
}

// Adobe colour transforms libjpeg reads without a warning, and GDCM so reads: that of a grey stream
// (libjpeg weighs the transform of three components only) and that of an RGB stream with a JFIF marker
// (JFIF says YCbCr, whatever the transform). Each stream with an Adobe marker segment of the transform 2
// reads with the values of the stream without it; an RGB stream of that transform without a JFIF marker
// is refused (above).
TEST(DicomFrames, AnAdobeTransformLibjpegPassesOverReads)
{
  ScratchDir dir;
  const auto withAdobe = [](const std::string & stream) {
    const std::string adobe("\xFF\xEE\x00\x0E"
                            "Adobe\x00\x64\x00\x00\x00\x00\x02",
                            16);
    return stream.substr(0, 2) + adobe + stream.substr(2);
  };
  for (const char * name : { "gray8-jpeg-baseline.dcm", "rgb-jpeg-baseline.dcm" })
  {
    SCOPED_TRACE(name);
    const std::string file = dir / name;
    FirstFragment(Compressed(name), withAdobe)(file);
    ASSERT_NE(DicomFragments(file).front().find("Adobe"), std::string::npos);
    ScalarImageType::Pointer read;
    ASSERT_EQ(ExceptionText([&] { read = OpenOnTheDicomRow(file); }), "");
    EXPECT_EQ(Voxels(read), Voxels(OpenOnTheDicomRow(Compressed(name))));
  }
}

// An application or comment marker segment whose length is 0 or 1, less than the two bytes of the length
// itself, libjpeg passes over as a segment of its length alone, and GDCM decodes the stream as without it
// (gdcmconv --raw): each at the start of the baseline and the lossless stream reads with the values of the
// stream without it (it was refused as bytes that begin no marker segment, on which GDCM was said to stop).
TEST(DicomFrames, AnApplicationOrCommentSegmentOfALengthBelowTwoReads)
{
  ScratchDir dir;
  for (const char * name : { "gray8-jpeg-baseline.dcm", "gray8-jpeg-lossless.dcm" })
    for (const char marker : { '\xE0', '\xE1', '\xFE' })
      for (const char length : { '\0', '\1' })
      {
        SCOPED_TRACE(std::string(name) + ", FF " + std::to_string(static_cast<unsigned char>(marker)) + " of length " +
                     std::to_string(length));
        const std::string file = dir / "short-segment.dcm";
        fs::remove(file);
        FirstFragment(Compressed(name), [marker, length](const std::string & stream) {
          return stream.substr(0, 2) + std::string{ '\xFF', marker, '\0', length } + stream.substr(2);
        })(file);
        ScalarImageType::Pointer read;
        ASSERT_EQ(ExceptionText([&] { read = OpenOnTheDicomRow(file); }), "");
        EXPECT_EQ(Voxels(read), Voxels(OpenOnTheDicomRow(Compressed(name))));
      }
}

// A GE DWI folder one of whose slices GDCM's own encoder wrote as JPEG lossless reads as the folder
// written uncompressed; with that slice's frame header giving a precision of 12 bits, the folder is
// refused naming the slice and both values.
TEST(DicomFrames, ACompressedSliceOfADWIFolderIsHeldAgainstItsHeader)
{
  ScratchDir        dir;
  const std::string plain = dir / "plain", compressed = dir / "compressed", damaged = dir / "damaged";
  fs::create_directory(plain);
  const double spacing[2] = { 0.9, 0.9 };
  kelvixtest::WriteGEDWIFolder(
    plain, spacing, [](unsigned file, unsigned, unsigned voxel) { return static_cast<short>(10 * file + voxel); });
  const std::string slice = fs::directory_iterator(plain)->path().filename().string();
  WriteCompressedDWIFolder(compressed, slice);
  WriteCompressedDWIFolder(damaged, slice, JPEGPrecision(12));

  DWImagesType::Pointer set;
  ASSERT_EQ(ExceptionText([&] { set = kelvix::ReadDicomDWI(compressed, 1, nullptr); }), "");
  const DWImagesType::Pointer expected = kelvix::ReadDicomDWI(plain, 1, nullptr);
  ASSERT_EQ(set->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
  const std::size_t n =
    expected->GetLargestPossibleRegion().GetNumberOfPixels() * expected->GetNumberOfComponentsPerPixel();
  EXPECT_TRUE(std::equal(expected->GetBufferPointer(), expected->GetBufferPointer() + n, set->GetBufferPointer()));

  EXPECT_EQ(ExceptionText([&] { kelvix::ReadDicomDWI(damaged, 1, nullptr); }),
            "Not a DWI series: " + damaged + ": The JPEG stream of frame 1 of " + damaged + "/" + slice +
              " has a precision of 12 bits, and its Bits Allocated (0028,0100) 16 and Bits Stored (0028,0101) 16 "
              "call for 16");
}
