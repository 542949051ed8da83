// The one measure of gzip-compressed voxel data: every member inflated, its check sum and length
// compared with its trailer, and what the data lack said truly.
#include "FormatsTestUtil.h"
#include "../../testing/GzipBytes.h"

#include "formats/itkKelvixGzipData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using namespace kelvixtest;

namespace
{
// `n` bytes that deflate cannot shrink.
std::string
Noise(std::size_t n)
{
  // Seed 11 gives the same bytes on every run, and each char keeps only the low 8 bits of a 32-bit
  // draw, so the string is incompressible yet reproducible.
  std::mt19937 random(11);
  std::string  bytes(n, '\0');
  for (char & c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

// 256 bytes, 0 to 255.
std::string
Values()
{
  // Each byte value appears once and in order, so the prefix comparison against `values` checks
  // both content and order of the inflated bytes.
  std::string bytes;
  for (int k = 0; k < 256; ++k)
    bytes += static_cast<char>(k);
  return bytes;
}

// Takes `bytes` by value, so the caller's string is left untouched; XORs `bits` into one byte, and
// `at` must be below the size.
std::string
Flipped(std::string bytes, std::size_t at, char bits)
{
  // Example: with `at` at size - 4, the first byte of the little-endian length in a gzip trailer,
  // bits 0x01 turn 256 into 257.
  bytes[at] = static_cast<char>(bytes[at] ^ bits);
  return bytes;
}
} // namespace

TEST(GzipData, EveryMemberIsInflatedAndCheckedAgainstItsTrailer)
{
  using Ending = itk::GzipCount::Ending;
  const std::string values = Values();
  const std::string whole = Gzip(values);
  const std::string stored = Gzip(values, 0); // the bytes stand from offset 15 on, after 10 + 5 header bytes
  // Each row gives the input after the 6-byte prefix, then what CountGzip must report: how it
  // ended, the bytes inflated, the members seen, the bytes left after the last member, and the
  // damage words.
  const struct
  {
    const char *   name;
    std::string    data;
    Ending         ending;
    std::uintmax_t inflated;
    unsigned int   members;
    std::uintmax_t trailing;
    std::string    damage;
  } cases[] = {
    { "one member", whole, Ending::Whole, 256, 1, 0, "" },
    { "three members, one empty",
      Gzip(values.substr(0, 100)) + Gzip("") + Gzip(values.substr(100)),
      Ending::Whole,
      256,
      3,
      0,
      "" },
    { "a member and zeros after it", whole + std::string(16, '\0'), Ending::Whole, 256, 1, 16, "" },
    { "no gzip data", values, Ending::NotGzip, 0, 0, 0, "" },
    { "nothing", "", Ending::NotGzip, 0, 0, 0, "" },
    { "cut inside the compressed bytes", whole.substr(0, 12), Ending::Cut, 0, 1, 0, "" },
    { "cut inside the trailer", whole.substr(0, whole.size() - 3), Ending::Cut, 256, 1, 0, "" },
    { "a stored byte changed",
      Flipped(stored, 15 + 40, 0x10),
      Ending::Damaged,
      256,
      1,
      0,
      "its check sum does not match its bytes" },
    { "the length in the trailer changed",
      Flipped(whole, whole.size() - 4, 0x01),
      Ending::Damaged,
      256,
      1,
      0,
      "the length its trailer gives is not the 256 bytes it inflates to" },
    { "reserved header flags",
      Flipped(whole, 3, '\xe0'),
      Ending::Damaged,
      0,
      1,
      0,
      "its header is damaged (unknown header flags set)" },
    { "an invalid block type",
      Flipped(whole, 10, 0x06),
      Ending::Damaged,
      0,
      1,
      0,
      "its compressed bytes do not inflate (invalid block type)" },
    { "a damaged second member",
      whole + Flipped(whole, whole.size() - 8, 0x01),
      Ending::Damaged,
      512,
      2,
      0,
      "its check sum does not match its bytes" },
  };
  const std::string path = ScratchPath("data.gz");
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteFile(path, "header" + c.data); // the data begin at byte 6, as after a NRRD header
    std::string          inflated;
    const itk::GzipCount count =
      itk::CountGzip(path, 6, std::numeric_limits<std::uintmax_t>::max(), [&](const char * b, std::size_t n) {
        inflated.append(b, n);
        return true;
      });
    EXPECT_EQ(count.ending, c.ending);
    // In "cut inside the trailer", all 256 bytes still inflate because only the last 3 trailer
    // bytes are missing. In "cut inside the compressed bytes", 12 bytes leave 2 after the 10-byte
    // header, and none of them inflate.
    EXPECT_EQ(count.inflated, c.inflated);
    EXPECT_EQ(count.members, c.members);
    EXPECT_EQ(count.trailing, c.trailing);
    EXPECT_EQ(count.damage, c.damage);
    // `compressed` covers everything from the offset to the end, so the 16 trailing zeros are
    // counted here as well as in `trailing`.
    EXPECT_EQ(count.compressed, c.data.size());
    EXPECT_EQ(inflated.size(), count.inflated);
    // Only whole reads have known bytes. With three members the first 256 bytes are again 0 to 255
    // in order.
    if (c.ending == Ending::Whole)
    {
      EXPECT_EQ(inflated.substr(0, 256), values);
    }
  }

  // Once enough is inflated, the member under way is finished and later ones are left alone; a sink
  // that asks to stop stops the count at once.
  WriteFile(path, whole + Flipped(whole, whole.size() - 8, 0x01));
  // The limit of 200 falls inside the first member, which is still inflated to its 256 bytes. The
  // damaged second member, whose check sum byte was flipped, is never opened, so the ending is
  // Whole.
  const itk::GzipCount enough = itk::CountGzip(path, 0, 200);
  EXPECT_EQ(enough.ending, Ending::Whole);
  EXPECT_EQ(enough.members, 1u);
  EXPECT_EQ(enough.inflated, 256u);
  // The sink returns false on its first call, so `taken` holds only what that one call received;
  // reaching 256 shows the count went no further.
  std::uintmax_t taken = 0;
  itk::CountGzip(path, 0, std::numeric_limits<std::uintmax_t>::max(), [&](const char *, std::size_t n) {
    taken += n;
    return false;
  });
  EXPECT_EQ(taken, 256u);
}

// GzipDataProblem gets the gzip data at offset 6, and `skip` plus `declared` bytes must be there.
// It returns "" when they are, and the words of the problem otherwise.
TEST(GzipData, WhatTheDataLackIsSaidTruly)
{
  const std::string values = Values();
  const std::string whole = Gzip(values);
  const std::string stored = Gzip(values, 0);
  // 4300000 bytes in a member whose trailer gives 4300000: the length of 2^32 + 4300000 bytes too,
  // modulo 2^32.
  const std::string    noise = Gzip(Noise(4300000), 1);
  // The value is 4294967296 + 4300000 = 4299267296. Modulo 2^32 it equals the 4300000 in the
  // trailer, so the trailer alone cannot tell the two lengths apart, and even a checking reader
  // gets the shortage.
  const std::uintmax_t wrapped = (std::uintmax_t(1) << 32) + 4300000;
  const struct
  {
    const char *   name;
    std::string    data;
    // `skip` bytes are passed over before the `declared` ones. For example, 56 + 200 = 256 exactly
    // covers "whole after a skip". `plainAllowed` lets data that are not gzip be read as they
    // stand.
    std::uintmax_t skip, declared;
    bool           plainAllowed, readerChecks;
    std::string    problem;
  } cases[] = {
    { "whole", whole, 0, 256, false, false, "" },
    { "whole after a skip", whole, 56, 200, false, false, "" },
    { "short",
      Gzip(values.substr(0, 200)),
      0,
      256,
      false,
      false,
      "are shorter than its header declares (its " + std::to_string(Gzip(values.substr(0, 200)).size()) +
        " compressed bytes hold 200 of the 256 bytes declared)" },
    { "short, and zeros after the last member",
      Gzip(values.substr(0, 200)) + std::string(16, '\0'),
      0,
      256,
      false,
      false,
      "are shorter than its header declares (its " + std::to_string(Gzip(values.substr(0, 200)).size() + 16) +
        " compressed bytes hold 200 of the 256 bytes declared, and the 16 bytes after their last gzip member are no "
        "gzip data)" },
    { "cut short inside the compressed bytes",
      whole.substr(0, 12),
      0,
      256,
      false,
      false,
      "are shorter than its header declares (its 12 compressed bytes hold 0 of the 256 bytes declared, and the file "
      "ends inside gzip member 1)" },
    { "cut inside the trailer",
      whole.substr(0, whole.size() - 3),
      0,
      256,
      false,
      false,
      "are cut short: the file ends inside gzip member 1, before its check sum and length, so its bytes cannot be "
      "verified" },
    { "a stored byte changed",
      Flipped(stored, 15 + 40, 0x10),
      0,
      256,
      false,
      false,
      "are damaged: in gzip member 1, its check sum does not match its bytes" },
    { "the length in the trailer changed",
      Flipped(whole, whole.size() - 4, 0x01),
      0,
      256,
      false,
      false,
      "are damaged: in gzip member 1, the length its trailer gives is not the 256 bytes it inflates to" },
    { "no gzip data",
      values,
      0,
      256,
      false,
      false,
      "are not gzip data, although its header declares them compressed with gzip" },
    { "no gzip data, read as they stand", values, 0, 256, true, false, "" },
    { "too few plain bytes",
      values.substr(0, 100),
      0,
      256,
      true,
      false,
      "are shorter than its header declares (100 of 256 bytes)" },
    { "far too few compressed bytes",
      whole,
      0,
      1 << 30,
      false,
      false,
      "are shorter than its header declares (its " + std::to_string(whole.size()) + " compressed bytes hold at most " +
        std::to_string(whole.size() * 1032) + " of the 1073741824 bytes declared)" },
    { "a trailer that agrees modulo 2^32",
      noise,
      0,
      wrapped,
      false,
      true,
      "are shorter than its header declares (its " + std::to_string(noise.size()) +
        " compressed bytes hold 4300000 of "
        "the " +
        std::to_string(wrapped) + " bytes declared)" },
    // Below 2^32 bytes a trailer giving the length wanted settles the count when the reader checks
    // every member as it reads: the damage is then its to find.
    { "a stored byte changed, for a reader that checks", Flipped(stored, 15 + 40, 0x10), 0, 256, false, true, "" },
  };
  const std::string path = ScratchPath("data.gz");
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.name);
    // The same 6-byte prefix stands in for a header, so every case reads from offset 6.
    WriteFile(path, "header" + c.data);
    EXPECT_EQ(itk::GzipDataProblem(path, 6, c.skip, c.declared, c.plainAllowed, c.readerChecks), c.problem);
  }
}
