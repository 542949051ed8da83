// What the NRRD reader helpers tell from a header and its data before the toolkit reads them: the
// header lines the toolkit's NRRD reader cannot report on without ending the program, the measure of
// bzip2 data, and the read of bzip2 data with the system's Teem in the toolkit's own layout.
#include "FormatsTestUtil.h"

#include "formats/itkNrrdChannelReader.h"

#include "itkNrrdImageIO.h"

#include "../../testing/Sanitizer.h"

#include <bzlib.h>
#include <teem/nrrd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace kelvixtest;
using itk::NrrdChannelReader;

namespace
{
const std::string kScalarHeader = "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nendian: little\n";

// The header line `start` followed by x's up to `length` characters.
std::string
Line(const std::string & start, std::size_t length)
{
  return start + std::string(length - start.size(), 'x');
}

// `bytes` compressed by libbz2 as one bzip2 stream.
std::string
Bzip2(const std::string & bytes)
{
  std::vector<char> out(bytes.size() + bytes.size() / 100 + 700);
  auto              size = static_cast<unsigned int>(out.size());
  std::string       in = bytes;
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, in.data(), static_cast<unsigned int>(in.size()), 9, 0, 0),
            BZ_OK);
  return std::string(out.data(), size);
}

// `count` floats 0, 1, 2, ... as little-endian bytes.
std::string
Floats(unsigned int count)
{
  std::string bytes;
  for (unsigned int k = 0; k < count; ++k)
  {
    const float v = static_cast<float>(k);
    bytes.append(reinterpret_cast<const char *>(&v), 4);
  }
  return bytes;
}

// The toolkit's NRRD plug-in's voxels of `path`, in its layout.
std::string
ToolkitVoxels(const std::string & path)
{
  auto io = itk::NrrdImageIO::New();
  io->SetFileName(path);
  io->ReadImageInformation();
  std::string buffer(io->GetImageSizeInBytes(), '\0');
  io->Read(buffer.data());
  return buffer;
}
} // namespace

// The toolkit's copy of Teem formats each report into 1025 bytes, and quotes a line it cannot parse
// after 71 characters of its own: a line of 954 characters is reported, one of 955 ends the program.
// Every line whose fault it would quote is refused from 955 characters on; comments, key/value pairs
// and free-text fields, which it never quotes, pass at any length. Teem ends a line at a carriage
// return too, and takes a line for a key/value pair only when its ":=" comes before any ": " and any
// NUL byte.
TEST(NrrdChannelReader, HeaderLinesTheToolkitCannotReportAreRefusedFrom955Characters)
{
  const struct
  {
    const char * what;
    std::string  before;  // header text before the long line
    std::string  start;   // the long line's first characters
    std::string  refusal; // what the refusal of its 955-character form holds; empty: it passes
  } cases[] = {
    { "text that is no field", "", "", "its line 6, of 955 characters (\"xxxx" },
    { "an unknown field", "", "colour: ", "is no NRRD field, and the NRRD reader cannot report a line that long" },
    { "a field whose value is checked", "", "type: ", "has a \"type\" line longer than the NRRD reader can check" },
    { "a field named in capitals", "", "TYPE: ", "has a \"type\" line" },
    { "a field by its other name", "", "centerings: ", "has a \"centers\" line" },
    { "a known field holding \":=\"", "", "sizes: 4:=", "has a \"sizes\" line" },
    { "the key/value field without \":=\"", "", "key/value: ", "has a \"key/value\" line" },
    { "a line after free text and a carriage return", "content: x\r", "", "its line 7, of 955 characters" },
    // Teem looks for ":=" only before the first ": ".
    { "a key separator after an unknown field name", "", "colour: x:=", "is no NRRD field" },
    // Teem looks for them in the line as a C string, which ends at a NUL byte.
    { "a key separator after a NUL", "", std::string("x\0key:=", 7), "is no NRRD field" },
    { "a key/value pair", "", "key:=", "" },
    { "a key/value pair whose value holds \": \"", "", "key:=x: ", "" },
    { "a comment", "", "#", "" },
    { "content", "", "content: ", "" },
    { "sample units", "", "sample units: ", "" },
    { "a data file name after LIST", "data file: LIST\n", "", "" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    for (const std::size_t length : { std::size_t(954), std::size_t(955), std::size_t(100000) })
    {
      SCOPED_TRACE(length);
      const std::string path = ScratchPath("long.nrrd");
      WriteFile(path,
                kScalarHeader + c.before + Line(c.start, length) + "\nencoding: raw\n\n" + std::string(256, '\0'));
      const std::string problem = NrrdChannelReader::HeaderLineProblem(path);
      if (c.refusal.empty() || length == 954)
        EXPECT_EQ(problem, "");
      else
      {
        EXPECT_EQ(problem.rfind("The NRRD header of " + path, 0), 0u) << problem;
        if (length == 955)
        {
          EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
        }
      }
    }
  }
  // Without the NRRD magic the reader reads no further than the first line.
  const std::string other = ScratchPath("other.nrrd");
  WriteFile(other, "P5\n" + Line("", 2000) + "\n");
  EXPECT_EQ(NrrdChannelReader::HeaderLineProblem(other), "");
  // The whole refusal of a line that is no field.
  const std::string path = ScratchPath("words.nrrd");
  WriteFile(path, "NRRD0004\n" + Line("", 1000) + "\n" + kScalarHeader.substr(9) + "encoding: raw\n\n");
  EXPECT_EQ(NrrdChannelReader::HeaderLineProblem(path),
            "The NRRD header of " + path + " is damaged: its line 2, of 1000 characters (\"" + std::string(60, 'x') +
              "...\"), is no NRRD field, and the NRRD reader cannot report a line that long (954 characters at most)");
}

// The limit is the toolkit's own: it reports a line of 954 characters that is no field, and ends the
// program on one of 955.
TEST(NrrdChannelReader, TheToolkitsNrrdReaderEndsTheProgramOnALineOf955Characters)
{
#ifdef KELVIX_TEST_ASAN
  // The toolkit's library is built with fortified string functions, whose check the sanitizer's own
  // functions replace: the overflow then goes unseen by both.
  GTEST_SKIP() << "the toolkit's overflow check is replaced under AddressSanitizer";
#endif
  // A forked child reads the file its parent wrote: one run anew from main would make a scratch folder of
  // its own, which its end would leave behind.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const char * start : { "", "colour: ", "colour: x:=" })
  {
    SCOPED_TRACE(start);
    const auto read = [](const std::string & path) {
      auto io = itk::NrrdImageIO::New();
      io->SetFileName(path);
      io->ReadImageInformation();
    };
    const std::string reported = ScratchPath("954.nrrd"), fatal = ScratchPath("955.nrrd");
    WriteFile(reported, "NRRD0004\n" + Line(start, 954) + "\n" + kScalarHeader.substr(9) + "encoding: raw\n\n");
    WriteFile(fatal, "NRRD0004\n" + Line(start, 955) + "\n" + kScalarHeader.substr(9) + "encoding: raw\n\n");
    EXPECT_NE(ExceptionText([&] { read(reported); }).find("trouble parsing NRRD field identifier"), std::string::npos);
    // "*** buffer overflow detected ***", or a sanitizer's "stack-buffer-overflow".
    EXPECT_DEATH(read(fatal), "buffer.overflow");
  }
}

// Bzip2 data are decompressed stream by stream, as bzip2 -d reads them (pbzip2 writes a stream for each
// chunk of its input; Teem would read the first only), to the end of the stream that holds the last byte
// wanted, before a volume is allocated for them: data that hold less than the header declares, end
// inside a stream, fail a block's check sum or are no bzip2 data are refused; more data than declared
// pass, as the reader takes the first bytes, and so do bytes after the last stream that are none.
TEST(NrrdChannelReader, Bzip2DataAreDecompressedStreamByStreamBeforeTheyAreRead)
{
  const std::string values = Floats(64);
  const std::string whole = Bzip2(values);
  // A stream long enough for a changed byte in its middle to fail the block's check.
  std::string noise;
  for (unsigned int k = 0; k < 4096; ++k)
    noise += static_cast<char>((k * 2654435761u) >> 24);
  std::string damaged = Bzip2(noise);
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
  const struct
  {
    const char * what;
    std::string  sizes, extra, data;
    std::string  start, end; // of the refusal after "The voxel data of <file> "; both empty: the data pass
  } cases[] = {
    { "whole", "4 4 4", "", whole, "", "" },
    { "more than declared", "4 4 3", "", whole, "", "" },
    { "a byte skip within the data", "4 4 3", "byte skip: 16\n", whole, "", "" },
    { "fewer than declared",
      "4 4 4",
      "",
      Bzip2(Floats(60)),
      "are shorter than its header declares (its " + std::to_string(Bzip2(Floats(60)).size()) +
        " compressed bytes hold 240 of the 256 bytes declared)",
      "" },
    { "a byte skip past the data",
      "4 4 4",
      "byte skip: 16\n",
      whole,
      "are shorter than its header declares (its " + std::to_string(whole.size()) +
        " compressed bytes hold 240 of the 256 bytes declared)",
      "" },
    { "two streams", "4 4 8", "", whole + whole, "", "" },
    { "two streams and a byte skip across them", "4 4 7", "byte skip: 16\n", whole + whole, "", "" },
    { "bytes after the last stream that are none", "4 4 4", "", whole + "tail", "", "" },
    { "two streams and bytes after them, short of what is declared",
      "4 4 9",
      "",
      whole + whole + "tail",
      "are shorter than its header declares (its " + std::to_string(2 * whole.size() + 4) +
        " compressed bytes hold 512 of the 576 bytes declared, and the 4 bytes after their last bzip2 stream are "
        "no bzip2 data)",
      "" },
    { "cut inside the stream",
      "4 4 4",
      "",
      whole.substr(0, whole.size() / 2),
      "are shorter than its header declares (its " + std::to_string(whole.size() / 2) + " compressed bytes hold ",
      " of the 256 bytes declared, and the file ends inside bzip2 stream 1)" },
    { "cut inside the second stream",
      "4 4 8",
      "",
      whole + whole.substr(0, whole.size() / 2),
      "are shorter than its header declares (its " + std::to_string(whole.size() + whole.size() / 2) +
        " compressed bytes hold ",
      " of the 512 bytes declared, and the file ends inside bzip2 stream 2)" },
    { "cut in the stream's end",
      "4 4 4",
      "",
      whole.substr(0, whole.size() - 4),
      "are cut short: the file ends inside bzip2 stream 1, before its check sum, so its bytes cannot be verified",
      "" },
    { "a changed byte",
      "16 16 4",
      "",
      damaged,
      "are damaged: in bzip2 stream 1, a check sum does not match its bytes, or a block of it does not decode",
      "" },
    { "a changed byte in the second stream",
      "16 16 8",
      "",
      Bzip2(noise) + damaged,
      "are damaged: in bzip2 stream 2, a check sum does not match its bytes, or a block of it does not decode",
      "" },
    { "no bzip2 data",
      "4 4 4",
      "",
      values,
      "are not bzip2 data, although its header declares them compressed with bzip2",
      "" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = ScratchPath("packed.nrrd");
    WriteFile(path,
              "NRRD0004\ntype: float\ndimension: 3\nsizes: " + c.sizes + "\nendian: little\nencoding: bzip2\n" +
                c.extra + "\n" + c.data);
    const std::string problem = NrrdChannelReader::DataShortfall(path);
    if (c.start.empty())
    {
      EXPECT_EQ(problem, "");
      continue;
    }
    const std::string prefix = "The voxel data of " + path + " " + c.start;
    EXPECT_EQ(problem.rfind(prefix, 0), 0u) << problem;
    EXPECT_TRUE(c.end.empty() || (problem.size() >= c.end.size() &&
                                  problem.compare(problem.size() - c.end.size(), c.end.size(), c.end) == 0))
      << problem;
  }
}

// The read of bzip2 data, in two streams that part within a value, gives the voxels the toolkit's
// plug-in gives for the same data unpacked, in the same layout: a range axis that is not the first
// moved to the front, the mask of masked tensors left out, big-endian values turned round. Other
// encodings are not its to read.
TEST(NrrdChannelReader, Bzip2DataReadTakeTheToolkitsLayout)
{
  // Values that differ in every byte, of 2 bytes each for the big-endian case.
  const auto ramp = [](std::size_t bytes) {
    std::string data(bytes, '\0');
    for (std::size_t k = 0; k < bytes; ++k)
      data[k] = static_cast<char>(k * 7 + 3);
    return data;
  };
  const struct
  {
    const char * what;
    std::string  header; // without encoding
    std::size_t  bytes;
  } cases[] = {
    { "scalars", "type: float\ndimension: 3\nsizes: 4 3 2\nendian: little\n", 96 },
    { "channels last, as DWI sets are written",
      "type: float\ndimension: 4\nsizes: 3 2 2 5\nkinds: space space space list\nendian: little\n",
      240 },
    { "masked tensors",
      "type: float\ndimension: 4\nsizes: 7 2 2 1\nkinds: 3D-masked-symmetric-matrix space space space\n"
      "endian: little\n",
      112 },
    { "big-endian vectors in the middle",
      "type: ushort\ndimension: 4\nsizes: 3 2 4 2\nkinds: space list space space\nendian: big\n",
      96 },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string data = ramp(c.bytes);
    const std::string raw = ScratchPath("twin.nrrd"), packed = ScratchPath("packed.nrrd");
    WriteFile(raw, "NRRD0004\n" + c.header + "encoding: raw\n\n" + data);
    const std::size_t half = data.size() / 2 + 1;
    WriteFile(packed,
              "NRRD0004\n" + c.header + "encoding: bzip2\n\n" + Bzip2(data.substr(0, half)) + Bzip2(data.substr(half)));
    const std::string expected = ToolkitVoxels(raw);
    std::string       read(expected.size(), '\0');
    std::string       error;
    ASSERT_EQ(NrrdChannelReader::ReadBzip2(packed, read.data(), read.size(), error), NrrdChannelReader::Result::Read)
      << error;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(NrrdChannelReader::ReadBzip2(raw, read.data(), read.size(), error),
              NrrdChannelReader::Result::NotApplicable);
    // A buffer of another size is not filled.
    EXPECT_EQ(NrrdChannelReader::ReadBzip2(packed, read.data(), read.size() - 1, error),
              NrrdChannelReader::Result::Failed);
  }
}

// Teem traces each read on standard error when its verbosity is 2 or more (as its own programs set
// it): an unfinished line "(_nrrdFormatNRRD_read: reading ASCII data ... " that would run into the
// workstation's messages. The helpers' reads write nothing there.
TEST(NrrdChannelReader, TeemsReadsWriteNoTraceOnStandardError)
{
  struct Verbosity
  {
    int previous = nrrdStateVerboseIO;
    ~Verbosity() { nrrdStateVerboseIO = previous; }
  } restored;
  const std::string packed = ScratchPath("packed.nrrd"), text = ScratchPath("text.nrrd");
  WriteFile(packed, kScalarHeader + "encoding: bzip2\n\n" + Bzip2(Floats(64)));
  std::string numbers;
  for (int k = 0; k < 64; ++k)
    numbers += std::to_string(k) + " ";
  WriteFile(text, kScalarHeader + "encoding: ascii\n\n" + numbers + "\n");
  std::string buffer(256, '\0'), error;
  // Each read with Teem as verbose as its programs make it.
  const auto loud = [](auto read) {
    nrrdStateVerboseIO = 2;
    return read();
  };
  testing::internal::CaptureStderr();
  const auto read = loud([&] { return NrrdChannelReader::ReadBzip2(packed, buffer.data(), buffer.size(), error); });
  const auto textRead = loud([&] { return NrrdChannelReader::ReadGzip(text, buffer.data(), buffer.size(), error); });
  const std::string shortfalls = loud([&] { return NrrdChannelReader::DataShortfall(packed); }) +
                                 loud([&] { return NrrdChannelReader::DataShortfall(text); });
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read, NrrdChannelReader::Result::Read);
  EXPECT_EQ(textRead, NrrdChannelReader::Result::NotApplicable);
  EXPECT_EQ(shortfalls, "");
  EXPECT_EQ(trace, "");
}
