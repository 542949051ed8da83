// The points file as the viewers read it: a bounded read, a megabyte at a time, that says how far it
// has come and can be stopped, and that says why no point was read.
#include "../../testing/TestSupport.h"
#include "text/KernelFile.h"

#include "formats/ClickedPointsFile.h"

#include <itkMacro.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{
void
Write(const std::filesystem::path & path, const std::string & text)
{
  std::ofstream(path, std::ios::binary) << text;
}

// `lines` copies of the sound line "1 2 3 4 1".
std::string
SoundLines(std::size_t lines)
{
  std::string text;
  text.reserve(lines * 10);
  for (std::size_t i = 0; i < lines; ++i)
    text += "1 2 3 4 1\n";
  return text;
}

// The description of what `read` raised, or nothing.
template<typename F>
std::optional<std::string>
Raised(F && read)
{
  try
  {
    read();
  }
  catch (const itk::ExceptionObject & e)
  {
    return std::string(e.GetDescription());
  }
  return std::nullopt;
}
} // namespace

// Each kind of file: what the read gives, and what it says when no point came of it, naming the bytes
// read, not the size a file of /sys gives.
TEST(ClickedPointsFile, ReadsWithinItsBoundAndSaysWhyNothingWasRead)
{
  kelvixtest::ScratchDir dir("kelvix-points-file");
  const std::string sound = dir.path / "sound.txt", atBound = dir.path / "three.txt", tooMany = dir.path / "four.txt",
                    dangling = dir.path / "dangling.txt", loop = dir.path / "loop.txt", zeros = dir.path / "zeros.txt",
                    empty = dir.path / "empty.txt", broken = dir.path / "broken.txt";
  Write(sound, "1 2 3 10 1\n4 5 6 20 2\n");
  Write(atBound, SoundLines(3));
  Write(tooMany, SoundLines(4));
  std::filesystem::create_symlink(dir.path / "gone.txt", dangling);
  std::filesystem::create_symlink(loop, loop);
  Write(zeros, std::string(3 << 20, '\0'));
  Write(empty, "");
  Write(broken, "1 2 3");
  struct Case
  {
    std::string file;
    std::size_t points;
    std::string nothingRead; // the start of what is said when no point was read
    std::string refused;     // what the refusal says, when the file is refused
  };
  std::vector<Case> cases = {
    { sound, 2, "", "" },
    { atBound, 3, "", "" },
    { tooMany,
      0,
      "",
      "The points file " + tooMany + " (40 bytes) holds more than 3 points, the most a viewer keeps: it was not read" },
    { dangling,
      0,
      "No point was read: " + dangling + " is a link to " + (dir.path / "gone.txt").string() + ", which does not exist",
      "" },
    { loop, 0, "No point was read: " + loop + " is a loop of symbolic links", "" },
    { zeros, 0, "No point was read: the first line of " + zeros + " holds a field longer than nine characters", "" },
    { empty, 0, "No point was read: " + empty + " is empty", "" },
    { broken, 0, "No point was read: " + broken + " (5 bytes) ends inside its first line", "" },
  };
  const std::optional<kelvixtest::KernelFile> kernel = kelvixtest::SmallSysfsFile();
  if (kernel)
    cases.push_back({ kernel->path,
                      0,
                      "No point was read: " + kernel->path + " (" + std::to_string(kernel->text.size()) +
                        " bytes) ends inside its first line",
                      "" });
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.file);
    kelvix::ClickedPointsRead        read;
    const std::optional<std::string> refused = Raised([&] { read = kelvix::ReadClickedPoints(c.file, nullptr, 3); });
    EXPECT_EQ(refused.value_or(""), c.refused);
    EXPECT_EQ(read.newestFirst.size(), c.points);
    EXPECT_EQ(read.nothingRead.rfind(c.nothingRead, 0), 0u) << read.nothingRead;
    EXPECT_EQ(read.nothingRead.empty(), c.nothingRead.empty()) << read.nothingRead;
  }
  // Newest first: the file's last line at the front.
  const kelvix::ClickedPointsRead read = kelvix::ReadClickedPoints(sound);
  ASSERT_EQ(read.newestFirst.size(), 2u);
  EXPECT_EQ(read.newestFirst.front().classValue, 2);
  EXPECT_EQ(read.newestFirst.back().value, 10.0);
  if (!kernel)
    GTEST_SKIP() << "no small file of /sys can be read here: the words on one were not tried";
}

// The read says how far it has come after every megabyte, and stops when told: before the first
// block, while it counts the points or while it reads them.
TEST(ClickedPointsFile, AReadSaysHowFarItHasComeAndStopsWhenCancelled)
{
  kelvixtest::ScratchDir dir("kelvix-points-cancel");
  const std::string      file = dir.path / "points.txt";
  const std::size_t      lines = 250000; // 2.5 MB: three blocks
  Write(file, SoundLines(lines));
  std::vector<float>              told;
  const kelvix::ClickedPointsRead read = kelvix::ReadClickedPoints(file, [&](float progress) {
    told.push_back(progress);
    return true;
  });
  EXPECT_EQ(read.newestFirst.size(), lines);
  // Before the first block, then after each block of the count and of the read.
  ASSERT_EQ(told.size(), 7u);
  EXPECT_EQ(told.front(), 0.0f);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_LT(told[3], 0.1f) << "counting is the small part";
  EXPECT_EQ(told.back(), 1.0f);
  for (std::size_t stopAt : { 0u, 2u, 5u })
  {
    SCOPED_TRACE(stopAt);
    std::size_t calls = 0;
    try
    {
      kelvix::ReadClickedPoints(file, [&](float) { return calls++ < stopAt; });
      ADD_FAILURE() << "not stopped";
    }
    catch (const itk::ProcessAborted & e)
    {
      EXPECT_EQ(std::string(e.GetDescription()), "The read of " + file + " was cancelled");
    }
    EXPECT_EQ(calls, stopAt + 1);
  }
}
