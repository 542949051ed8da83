/*
 * Tests the classification of a float volume by its k nearest grey-level prototypes, and the
 * voronoi filter that lists each level's nearest prototypes. Helpers write prototype text files,
 * build a two-row volume that holds every grey level once plus negative values, and compute by
 * brute force every label a vote could give when equally near prototypes may come in any order.
 * The tests check the filter's output against that set, with last argument 1 and 8 giving
 * identical images. They also check tie-breaking, the errors for unusable files and a huge grey
 * maximum, and that every line-end style reads alike.
 */
#include "formats/PrototypesFile.h"
#include "segmentation/SegmentationOperations.h"
#include "segmentation/voronoiFilter.h"
#include "../testing/TestSupport.h"

#include <gtest/gtest.h>
#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
using ImageType = SegmentationOperations::ImageType;

// A prototype as the tests see it: a grey value, of which only the truncated integer level
// matters, and the class label it votes for.
struct Proto
{
  double grey;
  int    label;
};

// Writes one line per prototype, with three fixed leading fields, then grey and label. The file is
// overwritten each time, so cases sharing a name never mix. The name is returned so the call can
// feed KnnFilter directly.
std::string
WritePrototypes(const std::string & name, const std::vector<Proto> & protos)
{
  std::ofstream f(name);
  for (const Proto & p : protos)
    f << "1.5 -2 3 " << p.grey << ' ' << p.label << '\n';
  return name;
}

// Every grey level 0..levels-1 once (with a fraction that truncation drops), plus negative values
// that count as level 0.
ImageType::Pointer
Levels(unsigned levels, double top)
{
  auto image = ImageType::New();
  image->SetRegions(ImageType::SizeType{ { levels, 2, 1 } });
  image->Allocate();
  for (unsigned x = 0; x < levels; ++x)
  {
    image->SetPixel({ { x, 0, 0 } }, static_cast<float>(x + 0.25));
    image->SetPixel({ { x, 1, 0 } }, -3.5f - x);
  }
  // Sets the volume's largest value. Each case pairs top with levels so that top truncates to
  // levels - 1, e.g. 255 for 256 levels and 1000.7 for 1001.
  image->SetPixel({ { levels - 1, 0, 0 } }, static_cast<float>(top));
  return image;
}

// Every label a brute-force vote can give at grey level v: the prototypes of the map (the last one
// of each grey value) sorted by |v - grey|, each order of equally near prototypes tried, the first
// k voting, the first label in list order with the top count winning.
std::set<int>
BruteForceVotes(int v, const std::vector<Proto> & protos, unsigned k)
{
  // A later prototype with the same truncated grey overwrites an earlier one. In the duplicates
  // case, {50, 1} then {50, 2} leaves level 50 to label 2.
  std::map<int, int> last; // grey -> prototype index
  for (std::size_t i = 0; i < protos.size(); ++i)
    last[static_cast<int>(std::trunc(protos[i].grey))] = static_cast<int>(i);
  std::vector<std::pair<int, int>> byDistance; // (distance, prototype)
  for (const auto & g : last)
    byDistance.push_back({ std::abs(v - g.first), g.second });
  // Pairs sort by distance and then by prototype index, which gives one fixed order before any
  // ties are permuted.
  std::sort(byDistance.begin(), byDistance.end());
  // Only adjacent pairs starting within the first k positions are recorded. A tie that lies wholly
  // beyond position k cannot change which prototypes vote.
  std::vector<std::size_t> ties; // positions i where i and i+1 are equally near
  for (std::size_t i = 0; i + 1 < byDistance.size() && i < k; ++i)
    if (byDistance[i].first == byDistance[i + 1].first)
      ties.push_back(i);
  std::set<int> results;
  // Each mask selects a subset of the recorded adjacent pairs to swap, in increasing position.
  // With two ties this tries four orders.
  for (unsigned mask = 0; mask < (1u << ties.size()); ++mask)
  {
    auto order = byDistance;
    for (std::size_t t = 0; t < ties.size(); ++t)
      if (mask & (1u << t))
        std::swap(order[ties[t]], order[ties[t] + 1]);
    std::map<int, int> votes;
    // Reading order[i] for i < k needs k no larger than the number of distinct levels, which the
    // caller ensures by clamping k.
    for (unsigned i = 0; i < k; ++i)
      ++votes[protos[order[i].second].label];
    int best = 0, count = 0;
    for (unsigned i = 0; i < k; ++i)
    {
      const int label = protos[order[i].second].label;
      // The strict comparison keeps the first label, in list order, that reaches the top count.
      // Labels (2, 1, 1) give 2 with one vote, then 1 with two votes, so 1 wins. Labels (2, 1, 3)
      // all have one vote, so 2 stays.
      if (votes[label] > count)
      {
        count = votes[label];
        best = label;
      }
    }
    results.insert(best);
  }
  return results;
}

std::vector<Proto>
RandomPrototypes(unsigned seed, int n, int levels, int labels)
{
  // The generator is seeded so that each case draws the same prototypes on every run. The added
  // 0.75 is dropped by truncation, and levels may repeat.
  std::mt19937                       rng(seed);
  std::uniform_int_distribution<int> grey(0, levels - 1), label(0, labels - 1);
  std::vector<Proto>                 p;
  for (int i = 0; i < n; ++i)
    p.push_back({ grey(rng) + 0.75, label(rng) });
  return p;
}
} // namespace

TEST(KnnFilter, AgreesWithABruteForceNearestPrototypeVote)
{
  kelvixtest::ScratchDir dir("kelvix-knn-vote");
  struct Case
  {
    const char *       name;
    std::vector<Proto> protos;
    unsigned           k;
    unsigned           levels;
    double             top;
  };
  const std::vector<Case> cases = {
    { "k 1, two classes", { { 10, 0 }, { 200, 1 } }, 1, 256, 255 },
    { "k 3 over five", { { 0, 1 }, { 60, 2 }, { 61, 1 }, { 130, 0 }, { 255, 2 } }, 3, 256, 255 },
    { "duplicates: the later prototype holds the level", { { 50, 1 }, { 50, 2 }, { 90, 0 }, { 140, 1 } }, 2, 256, 255 },
    { "random, k 1", RandomPrototypes(1, 12, 256, 4), 1, 256, 255 },
    { "random, k 5", RandomPrototypes(2, 20, 256, 5), 5, 256, 255 },
    { "random, k all", RandomPrototypes(3, 9, 256, 3), 9, 256, 255 },
    { "wide grey axis", RandomPrototypes(4, 15, 1001, 4), 4, 1001, 1000.7 },
    { "a maximum of 1000.7 maps 1001 levels", { { 3, 0 }, { 1000, 1 } }, 1, 1001, 1000.7 },
  };
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.name);
    // Duplicated grey values in a random draw lower the count of distinct prototypes.
    std::set<int> distinct;
    for (const Proto & p : c.protos)
      distinct.insert(static_cast<int>(p.grey));
    // Repeated levels collapse to one prototype, so k is clamped to the count of distinct levels.
    // "random, k all" may therefore vote with fewer than 9.
    const unsigned    k = std::min<unsigned>(c.k, static_cast<unsigned>(distinct.size()));
    const std::string file = WritePrototypes(dir / "knn_case.txt", c.protos);
    auto              image = Levels(c.levels, c.top);
    auto              one = SegmentationOperations::KnnFilter(image, file, k, 1);
    auto              eight = SegmentationOperations::KnnFilter(image, file, k, 8);
    for (unsigned x = 0; x < c.levels; ++x)
      for (unsigned y = 0; y < 2; ++y)
      {
        // Row 1 holds only negative values, which classify as level 0.
        const int   level = y == 0 ? static_cast<int>(x) : 0;
        const float got = one->GetPixel({ { x, y, 0 } });
        ASSERT_EQ(got, eight->GetPixel({ { x, y, 0 } }));
        const std::set<int> allowed = BruteForceVotes(level, c.protos, k);
        ASSERT_TRUE(allowed.count(static_cast<int>(got))) << "level " << level << " got " << got;
      }
  }
}

TEST(KnnFilter, VotesForTheFirstLabelReachingTheTopCount)
{
  kelvixtest::ScratchDir dir("kelvix-knn-ties");
  // Voxel 100 has its neighbours at distances 0, 1 and 3: labels (2, 1, 1) vote 1, (2, 1, 3) vote 2.
  struct Case
  {
    int   labels[3];
    float expected;
  };
  // Prototypes sit at 100, 101, 103 and 250, so voxel 100 sees distances 0, 1, 3 and 150, and k =
  // 3 takes the first three. For (0, 3, 3), label 3 gets two votes and wins.
  const Case cases[] = { { { 2, 1, 1 }, 1 }, { { 2, 1, 3 }, 2 }, { { 0, 3, 3 }, 3 } };
  for (const Case & c : cases)
  {
    const std::string file = WritePrototypes(
      dir / "knn_vote.txt", { { 100, c.labels[0] }, { 101, c.labels[1] }, { 103, c.labels[2] }, { 250, 0 } });
    auto image = Levels(256, 255);
    auto out = SegmentationOperations::KnnFilter(image, file, 3);
    EXPECT_EQ(out->GetPixel({ { 100, 0, 0 } }), c.expected);
  }
}

TEST(voronoiFilter, ListsEveryLevelsPrototypesNearestFirst)
{
  using MapType = itk::Image<int, 1>;
  const int        levels = 300;
  std::mt19937     rng(11);
  std::vector<int> greys(levels);
  for (int i = 0; i < levels; ++i)
    greys[i] = i;
  std::shuffle(greys.begin(), greys.end(), rng);
  // Keeps 17 distinct levels out of a shuffle of 0..299. The map then stores each kept level's
  // prototype index, with -1 everywhere else as background.
  greys.resize(17);
  auto map = MapType::New();
  map->SetRegions(MapType::SizeType{ { levels } });
  map->Allocate();
  map->FillBuffer(-1);
  for (std::size_t i = 0; i < greys.size(); ++i)
    map->GetBufferPointer()[greys[i]] = static_cast<int>(i);
  // k = 17 asks for every prototype at every level.
  for (unsigned short k : { 1, 4, 17 })
  {
    auto voronoi = itk::voronoiFilter<MapType>::New();
    voronoi->SetBackgroundValue(-1);
    voronoi->SetK(k);
    voronoi->SetInput(map);
    voronoi->Update();
    for (int v = 0; v < levels; ++v)
    {
      const std::vector<int> & list = voronoi->GetOutput()->GetPixel({ { v } });
      ASSERT_EQ(list.size(), k);
      std::vector<int> all;
      for (int g : greys)
        all.push_back(std::abs(v - g));
      std::sort(all.begin(), all.end());
      std::set<int> seen;
      for (int i = 0; i < k; ++i)
      {
        ASSERT_TRUE(seen.insert(list[i]).second) << "level " << v << " repeats prototype " << list[i];
        // Only distances are compared, so equally near prototypes may be listed in either order.
        EXPECT_EQ(std::abs(v - greys[list[i]]), all[i]) << "level " << v << " position " << i;
      }
    }
  }
}

TEST(KnnFilter, RefusesUnusablePrototypesFilesWithAClearError)
{
  // The files are named as the user gives them, relative to the working folder. What the file itself
  // holds is refused by its read (tests/formats/text/PrototypesFileTest.cxx); here what the classification
  // asks of it: grey values within the volume's levels, and k prototypes of distinct grey values.
  kelvixtest::ScratchDir    dir("kelvix-knn-refused");
  kelvixtest::WorkingFolder folder(dir.path);
  // The second line's grey, 256, lies outside the 256 levels 0..255.
  std::ofstream("knn_grey_high.txt") << "1 2 3 10 1\n1 2 3 256 0\n";
  // Level 10 appears twice, so the file holds only two distinct levels. k = 3 is refused, while k
  // = 2 is accepted at the end.
  std::ofstream("knn_two.txt") << "1 2 3 10 1\n1 2 3 10 2\n1 2 3 40 0\n";
  struct Case
  {
    const char * file;
    unsigned     k;
    const char * says;
  };
  const Case cases[] = {
    { "knn_missing.txt", 1, "Cannot open" },
    { "", 1, "No prototypes file" },
    { "knn_grey_high.txt", 1, "line 2: the grey value" },
    { "knn_two.txt", 3, "k is 3" }, // two distinct grey values
  };
  auto image = Levels(256, 255);
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.file);
    try
    {
      SegmentationOperations::KnnFilter(image, c.file, c.k);
      ADD_FAILURE() << "accepted";
    }
    catch (const itk::ExceptionObject & e)
    {
      EXPECT_NE(std::string(e.GetDescription()).find(c.says), std::string::npos) << e.GetDescription();
    }
  }
  EXPECT_NO_THROW(SegmentationOperations::KnnFilter(image, "knn_two.txt", 2));
}

// Files written on any system: lines ending in LF, CR LF or CR alone give the same prototypes, and
// so the same classification; blank lines and blanks around the fields count for nothing.
TEST(KnnFilter, PrototypesFilesReadAlikeWhateverTheirLineEnds)
{
  kelvixtest::ScratchDir dir("kelvix-knn-line-ends");
  struct Case
  {
    const char * name;
    std::string  bytes;
  };
  const Case cases[] = {
    { "LF", "10 12 3 40 1\n11 14 3 200 2\n\n5 5 5 90 3\n" },
    { "CR LF", "10 12 3 40 1\r\n11 14 3 200 2\r\n\r\n5 5 5 90 3\r\n" },
    { "CR", "10 12 3 40 1\r11 14 3 200 2\r\r5 5 5 90 3\r" },
    { "mixed, no end on the last line", "10 12 3 40 1\r\n11 14 3 200 2\r\n5 5 5 90 3" },
    { "tabs and blanks around the fields", "\t10 12 3 40 1  \r 11\t14 3 200 2\r\n \t \n5 5 5 90.7 +3\r" },
  };
  const std::vector<std::pair<int, int>> expected = { { 40, 1 }, { 200, 2 }, { 90, 3 } };
  auto                                   image = Levels(256, 255);
  ImageType::Pointer                     first;
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "knn_line_ends.txt";
    // Binary mode writes the CR and LF bytes exactly as given, with no translation by the
    // platform.
    std::ofstream(file, std::ios::binary) << c.bytes;
    std::vector<std::pair<int, int>> read;
    for (const auto & p : kelvix::ReadPrototypes(file, 256))
      read.push_back({ p.Grey, p.Label });
    // The last case's 90.7 and +3 are expected as level 90 and label 3.
    EXPECT_EQ(read, expected);
    auto out = SegmentationOperations::KnnFilter(image, file, 1);
    EXPECT_EQ(out->GetPixel({ { 40, 0, 0 } }), 1.0f);
    EXPECT_EQ(out->GetPixel({ { 90, 0, 0 } }), 3.0f);
    EXPECT_EQ(out->GetPixel({ { 200, 0, 0 } }), 2.0f);
    // The first case's output becomes the reference, and every later case must match it voxel for
    // voxel.
    if (!first)
      first = out;
    else
      EXPECT_TRUE(std::equal(out->GetBufferPointer(),
                             out->GetBufferPointer() + out->GetBufferedRegion().GetNumberOfPixels(),
                             first->GetBufferPointer()));
  }
}

TEST(KnnFilter, RefusesAHugeGreyMaximumBeforeReadingOrAllocating)
{
  auto image = Levels(256, 4.0e9);
  try
  {
    kelvixtest::ScratchDir dir("kelvix-knn-huge");
    // The prototypes file does not exist, yet the error must name the largest value. So the 4e9
    // maximum has to be refused before the file is opened.
    SegmentationOperations::KnnFilter(image, dir / "knn_missing.txt", 1);
    ADD_FAILURE() << "accepted";
  }
  catch (const itk::ExceptionObject & e)
  {
    EXPECT_NE(std::string(e.GetDescription()).find("largest value"), std::string::npos) << e.GetDescription();
  }
}
