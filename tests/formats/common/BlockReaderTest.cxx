// The block reader as the two files the workstation reads itself take it, the points file and the
// prototypes file: what is plainly no regular file is refused unopened, what it opens is asked through
// the open descriptor whether it is a regular file, and a file is counted against its bound before it
// is read, then read no further than it was counted.
#include "../../testing/ChildText.h"
#include "../../testing/HeldFifo.h"
#include "../../testing/TestSupport.h"

#include "formats/ClickedPointsFile.h"
#include "formats/PrototypesFile.h"

#include <itkMacro.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace
{
using kelvixtest::ExceptionText;

// A road that reads through the block reader: the file, the progress it is told and its bound; what it
// gives counted.
struct Road
{
  const char *                                                                              name;
  const char *                                                                              kind;
  std::function<std::size_t(const std::string &, const kelvix::ReadGoingOn &, std::size_t)> read;
};
const Road kRoads[] = {
  { "points",
    "a points file",
    [](const std::string & file, const kelvix::ReadGoingOn & goingOn, std::size_t maximum) {
      return kelvix::ReadClickedPoints(file, goingOn, maximum).newestFirst.size();
    } },
  { "prototypes",
    "a prototypes file",
    [](const std::string & file, const kelvix::ReadGoingOn & goingOn, std::size_t maximum) {
      return kelvix::ReadPrototypes(file, 256, goingOn, maximum).size();
    } },
};

void
Write(const std::string & path, const std::string & text)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// `count` lines "1 2 3 4 1": a point, or a prototype of grey 4 and class 1.
std::string
Lines(std::size_t count)
{
  std::string text;
  for (std::size_t k = 0; k < count; ++k)
    text += "1 2 3 4 1\n";
  return text;
}
} // namespace

// A pipe is refused without being opened, before the read tells any progress and with every byte
// waiting in it unread: opened, it would let a writer waiting at it go on (and a file that became a
// pipe between the question and a blocking open blocked the window). The pipe holds a writer and more
// lines than the bound, so that a reader that opened it in blocking mode or read it would find them and
// stop, not hang. A pipe that nothing writes into is read in a child process, which a blocking open
// would block for good: it is ended after a minute, and the test fails.
TEST(BlockReader, APipeIsRefusedWithoutBeingOpened)
{
  kelvixtest::ScratchDir dir("kelvix-block-pipe");
  for (const Road & road : kRoads)
  {
    SCOPED_TRACE(road.name);
    const std::string alone = dir / (std::string(road.name) + "-alone.txt");
    ASSERT_EQ(::mkfifo(alone.c_str(), 0600), 0);
    const std::optional<std::string> said =
      kelvixtest::TextOfAChildWithin([&] { return ExceptionText([&] { road.read(alone, nullptr, 3); }); }, 60);
    ASSERT_TRUE(said.has_value()) << "the read of a pipe without a writer blocked";
    EXPECT_EQ(said->rfind(alone + " is a pipe, not " + road.kind, 0), 0u) << *said;

    const std::string          pipe = dir / (std::string(road.name) + ".txt");
    const kelvixtest::HeldFifo fifo(pipe, Lines(4));
    int                        told = 0;
    const std::string          refusal = ExceptionText([&] {
      road.read(
        pipe, [&](float) { return ++told, true; }, 3);
    });
    EXPECT_EQ(refusal.rfind(pipe + " is a pipe, not " + road.kind, 0), 0u) << refusal;
    EXPECT_EQ(told, 0);
    EXPECT_EQ(fifo.Waiting(), Lines(4).size());
    EXPECT_FALSE(fifo.Opened());
  }
}

// Each pass holds its own bound. A file of more lines than the bound is refused by the count, before
// the reading pass reads a block: the file, made a sound one of a single line once the count has read
// it, is still refused. And the reading pass reads no more than the count found: a file that gains
// lines once counted (the same 90 bytes, three lines become nine) gives the three counted points, and
// its prototypes are refused.
TEST(BlockReader, TheCountRefusesAFileOverTheBoundAndTheReadTakesNoMoreThanWasCounted)
{
  kelvixtest::ScratchDir dir("kelvix-block-bounds");
  const std::string      three = "1.0001 2.0001 3.0001 4.0001 1\n1.0001 2.0001 3.0001 4.0001 1\n"
                                 "1.0001 2.0001 3.0001 4.0001 1\n";
  ASSERT_EQ(three.size(), Lines(9).size());
  for (const Road & road : kRoads)
  {
    SCOPED_TRACE(road.name);
    const std::string file = dir / "file.txt";
    // Told before the first block and after each: the second time, the count has read the whole file.
    const auto changedOnceCounted = [&](const std::string & text) {
      return [&file, text, told = 0](float) mutable {
        if (++told == 2)
          Write(file, text);
        return true;
      };
    };
    Write(file, Lines(4));
    const std::string over = ExceptionText([&] { road.read(file, changedOnceCounted(Lines(1)), 3); });
    EXPECT_NE(over.find("(40 bytes) holds more than 3 "), std::string::npos) << over;

    Write(file, three);
    std::size_t       read = 0;
    const std::string grown = ExceptionText([&] { read = road.read(file, changedOnceCounted(Lines(9)), 3); });
    if (road.name == std::string("points"))
    {
      EXPECT_EQ(grown, "");
      EXPECT_EQ(read, 3u);
    }
    else
      EXPECT_NE(grown.find("(90 bytes) holds more than 3 prototypes"), std::string::npos) << grown;
  }
}
