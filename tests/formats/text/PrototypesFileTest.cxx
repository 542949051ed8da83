// The prototypes file of the nearest-neighbour classification as its read refuses it, line by line, and
// as it is read: within a bound, a megabyte at a time, telling how far it has come and stopping when
// told.
#include "formats/PrototypesFile.h"
#include "../../testing/ProcessMemory.h"
#include "../../testing/TestSupport.h"
#include "text/KernelFile.h"

#include <itkMacro.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>


TEST(PrototypesFile, RefusesWhatIsNoPrototypeNamingTheLine)
{
  // The files are named as the user gives them, relative to the working folder; the grey values of a
  // volume of values 0 to 255.
  kelvixtest::ScratchDir    dir("kelvix-prototypes-refused");
  kelvixtest::WorkingFolder folder(dir.path);
  const std::string         longLine = "1 2 3 " + std::string(3000, ' ') + "10 1";
  std::ofstream("knn_long.txt") << "1 2 3 10 1\n" << longLine << "\n";
  std::ofstream("knn_count.txt") << "1 2 3 10 1\n1 2 3 abc 1\n";
  std::ofstream("knn_short.txt") << "1 2 3 10\n";
  std::ofstream("knn_grey_low.txt") << "1 2 3 -1 0\n";
  std::ofstream("knn_label_high.txt") << "1 2 3 10 1\n1 2 3 20 3\n";
  std::ofstream("knn_label_low.txt") << "1 2 3 10 -1\n";
  std::ofstream("knn_empty.txt") << "\n  \n";
  // An integer is read from the label's front: 4294967297 would wrap to 1 and 1.9 become 1; with a
  // sixth field the line holds more than one prototype, or text the format does not have.
  std::ofstream("knn_label_huge.txt") << "10 12 3 40 1\n11 14 3 200 4294967297\n";
  std::ofstream("knn_label_fraction.txt") << "10 12 3 40 1.9\n";
  std::ofstream("knn_label_text.txt") << "10 12 3 40 1\n10 12 3 50 1abc\n";
  std::ofstream("knn_label_nan.txt") << "10 12 3 40 nan\n";
  // Beyond what a double holds: larger than the largest, or, for a label, closer to 0 than the least.
  std::ofstream("knn_grey_huge.txt") << "10 12 3 1e400 1\n";
  std::ofstream("knn_label_tiny.txt") << "10 12 3 40 1e-400\n";
  std::ofstream("knn_six_fields.txt") << "10 12 3 40 1\n11 14 3 200 2 5 5 5 90 3\n";
  std::ofstream("knn_comment.txt") << "10 12 3 40 1 # bone\n";
  std::ofstream("knn_cr_six_fields.txt", std::ios::binary) << "10 12 3 40 1\r\r11 14 3 200 2 0\r";
  std::ofstream("knn_crlf_fraction.txt", std::ios::binary) << "10 12 3 40 1\r\n11 14 3 200 2\r\n5 5 5 90 0.5\r\n";
  // Named for what they are before anything is read (a pipe: BlockReaderTest.cxx).
  std::filesystem::create_directory("knn_folder.txt");
  std::filesystem::create_symlink("/dev/zero", "knn_zero.txt");
  struct Case
  {
    const char * file;
    const char * says;
  };
  const Case cases[] = {
    { "knn_long.txt", "line 2: the line is longer" },
    { "knn_count.txt", "line 2: expected" },
    { "knn_short.txt", "line 1: expected" },
    { "knn_grey_low.txt", "line 1: the grey value" },
    { "knn_label_high.txt", "class label 3" },
    { "knn_label_low.txt", "class label -1" },
    { "knn_empty.txt", "holds no prototype" },
    { "knn_label_huge.txt",
      "line 2: the class label 4294967297 is beyond the integers a label holds (-2147483648 to 2147483647)." },
    { "knn_label_fraction.txt", "line 1: the class label \"1.9\" is not an integer." },
    { "knn_label_text.txt", "line 2: the class label \"1abc\" is not an integer." },
    { "knn_label_nan.txt", "line 1: the class label \"nan\" is not an integer." },
    { "knn_grey_huge.txt", "line 1: the grey value 1e400 lies outside 0..255." },
    { "knn_label_tiny.txt", "line 1: the class label \"1e-400\" is not an integer." },
    { "knn_six_fields.txt", "line 2: the line holds 10 fields, but a prototype is five (\"x y z grey label\")" },
    { "knn_comment.txt", "line 1: the line holds 7 fields" },
    { "knn_cr_six_fields.txt", "line 3: the line holds 6 fields" },
    { "knn_crlf_fraction.txt", "line 3: the class label \"0.5\" is not an integer." },
    { "knn_folder.txt", "knn_folder.txt is a folder, not a prototypes file." },
    { "knn_zero.txt", "knn_zero.txt is a device, not a prototypes file." },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.file);
    try
    {
      kelvix::ReadPrototypes(c.file, 256);
      ADD_FAILURE() << "accepted";
    }
    catch (const itk::ExceptionObject & e)
    {
      EXPECT_NE(std::string(e.GetDescription()).find(c.says), std::string::npos) << e.GetDescription();
    }
  }
  // A grey value closer to 0 than a double holds is 0, as the points file reads such a value.
  std::ofstream("knn_grey_tiny.txt") << "10 12 3 1e-400 1\n10 12 3 -1e-400 2\n10 12 3 2.5e-400 0\n";
  const std::vector<kelvix::Prototype> tiny = kelvix::ReadPrototypes("knn_grey_tiny.txt", 256);
  ASSERT_EQ(tiny.size(), 3u);
  for (std::size_t i = 0; i < tiny.size(); ++i)
    EXPECT_EQ(tiny[i].Grey, 0) << i;
  EXPECT_EQ(tiny[1].Label, 2);
  EXPECT_EQ(kelvix::ReadClickedPoints("knn_grey_tiny.txt").newestFirst.back().value, 0.0);
}

// The prototypes file is read within a bound, a megabyte at a time, telling how far it has come and
// stopping when told; what cannot be opened is named for what it is. A file over the bound is refused
// naming its size, or, for a file of /sys whose size is not what it holds, the bytes read. A file refused
// leaves nothing behind: the next read reads.
TEST(PrototypesFile, IsReadWithinItsBoundAndMayBeCancelled)
{
  kelvixtest::ScratchDir dir("kelvix-prototypes-bounded");
  const std::string      three = dir / "three.txt", four = dir / "four.txt", blanks = dir / "blanks.txt",
                    dangling = dir / "dangling.txt", loop = dir / "loop.txt", zeros = dir / "zeros.txt",
                    big = dir / "big.txt";
  std::ofstream(three) << "1 2 3 10 1\n\n1 2 3 20 2\r\n1 2 3 30 3";
  std::ofstream(four) << "1 2 3 10 1\n1 2 3 20 2\n1 2 3 30 3\n1 2 3 40 0\n";
  std::ofstream(blanks) << "1 2 3 10 1\n" << std::string(3 << 20, '\n') << " \t\n1 2 3 20 2\n";
  std::filesystem::create_symlink(dir / "gone.txt", dangling);
  std::filesystem::create_symlink(loop, loop);
  std::ofstream(zeros, std::ios::binary) << std::string(1 << 20, '\0');
  {
    std::ofstream out(big);
    for (int i = 0; i < 250000; ++i) // 2.75 MB: three blocks
      out << "1 2 3 " << i % 256 << " 1\n";
  }
  struct Case
  {
    std::string file;
    std::size_t prototypes; // read, when it is read
    std::string says;       // part of the refusal
    std::size_t most = 3;   // the bound
  };
  const std::optional<kelvixtest::KernelFile> kernel = kelvixtest::SmallSysfsFile();
  std::vector<Case>                           cases = {
                              { three, 3, "" },
                              { four,
                                0,
                                "The prototypes file \"" + four +
                                  "\" (44 bytes) holds more than 3 prototypes, the most the classification "
                                                            "takes: it was not read." },
                              { blanks, 2, "" }, // blank lines, however many, are no prototypes
                              // Counted no further than its first megabyte, which its size does not contradict.
                              { big,
                                0,
                                "The prototypes file \"" + big + "\" (" + std::to_string(std::filesystem::file_size(big)) +
                                  " bytes) holds more than 3 prototypes" },
                              { dangling,
                                0,
                                "Cannot open the prototypes file: " + dangling + " is a link to " + dir / "gone.txt" +
                                  ", which does not exist." },
                              { loop, 0, "Cannot open the prototypes file: " + loop + " is a loop of symbolic links." },
                              { zeros, 0, "line 1: the line is longer than 2047 characters." },
                              { three, 3, "" }, // after the refusals
  };
  if (kernel)
    cases.insert(cases.end() - 1,
                 { kernel->path,
                   0,
                   "The prototypes file \"" + kernel->path + "\" (" + std::to_string(kernel->text.size()) +
                     " bytes read; the file gives no size) holds more than 0 prototypes",
                   0 });
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.file);
    try
    {
      const auto read = kelvix::ReadPrototypes(c.file, 256, nullptr, c.most);
      EXPECT_EQ(read.size(), c.prototypes);
      EXPECT_EQ(c.says, "");
    }
    catch (const itk::ExceptionObject & e)
    {
      EXPECT_NE(c.says, "") << e.GetDescription();
      EXPECT_NE(std::string(e.GetDescription()).find(c.says), std::string::npos) << e.GetDescription();
    }
  }
  // Told before the first block and after each block of the count and of the read; stopped before
  // the first, while counting or while reading.
  std::vector<float> told;
  EXPECT_EQ(kelvix::ReadPrototypes(big, 256, [&](float p) { return told.push_back(p), true; }).size(), 250000u);
  ASSERT_EQ(told.size(), 7u);
  EXPECT_EQ(told.front(), 0.0f);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), 1.0f);
  for (std::size_t stopAt : { 0u, 2u, 5u })
  {
    SCOPED_TRACE(stopAt);
    std::size_t calls = 0;
    try
    {
      kelvix::ReadPrototypes(big, 256, [&](float) { return calls++ < stopAt; });
      ADD_FAILURE() << "not stopped";
    }
    catch (const itk::ProcessAborted & e)
    {
      EXPECT_EQ(std::string(e.GetDescription()), "The read of " + big + " was cancelled");
    }
    EXPECT_EQ(calls, stopAt + 1);
  }
  if (!kernel)
    GTEST_SKIP() << "no small file of /sys can be read here: the words on one were not tried";
}

// A line longer than the format allows stops the count where it passes the bound, at the block that
// holds its 2048th character: the file is refused naming the line, as the reading pass numbers lines
// (LF, CR and CR LF end one line each, also where a block ends between CR and LF), without being read
// to its end. A file of 2 GB of zeros (one line) is refused after its first megabyte, the process's
// memory no larger; 2047 characters read.
TEST(PrototypesFile, ALineLongerThanTheFormatAllowsIsRefusedWhereTheCountMeetsIt)
{
  kelvixtest::ScratchDir dir("kelvix-prototypes-long-line");
  const std::size_t      mb = std::size_t{ 1 } << 20;
  const std::string      prototype = "1 2 3 10 1";
  const auto padded = [&](std::size_t length) { return prototype + std::string(length - prototype.size(), ' '); };
  struct Case
  {
    const char * what;
    std::string  text;
    std::size_t  line;   // refused naming it; 0: read
    std::size_t  blocks; // the count's, up to the refusal
  };
  const Case cases[] = {
    { "2047 characters", "\n" + padded(2047) + "\r\n", 0, 1 },
    { "2048 characters, the file's end", prototype + "\n" + padded(2048), 2, 1 },
    { "after CR LF and an empty line", prototype + "\r\n\r\n" + padded(2048) + "\n", 3, 1 },
    { "after CRs", prototype + "\r\r" + std::string(5000, 'x'), 3, 1 },
    { "begun in the first block, passing the bound in the second",
      std::string(mb - 1000, '\n') + std::string(5000, '0') + "\n",
      mb - 1000 + 1,
      2 },
    { "after a CR that ends the first block and its LF", std::string(mb - 1, '\n') + "\r\n" + padded(3000), mb + 1, 2 },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "long.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    std::size_t       told = 0;
    const std::string said = kelvixtest::ExceptionText(
      [&] { EXPECT_EQ(kelvix::ReadPrototypes(file, 256, [&](float) { return ++told, true; }).size(), 1u); });
    if (c.line == 0)
    {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(said,
              "Prototypes file \"" + file + "\", line " + std::to_string(c.line) +
                ": the line is longer than 2047 characters.");
    // Told before the first block and after each block counted; none read.
    EXPECT_EQ(told, 1 + c.blocks);
  }

  const std::string zeros = dir / "zeros.txt";
  std::ofstream(zeros).close();
  ASSERT_EQ(::truncate(zeros.c_str(), off_t{ 2 } << 30), 0); // sparse: no disk taken
  const std::size_t resident = kelvixtest::ResidentBytes();
  std::size_t       told = 0;
  EXPECT_EQ(kelvixtest::ExceptionText([&] { kelvix::ReadPrototypes(zeros, 256, [&](float) { return ++told, true; }); }),
            "Prototypes file \"" + zeros + "\", line 1: the line is longer than 2047 characters.");
  EXPECT_EQ(told, 2u);
  EXPECT_LT(kelvixtest::ResidentBytes(), resident + 16 * mb);
}
