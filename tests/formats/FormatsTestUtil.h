// Small helpers shared by the file-format tests: scratch paths and little-endian byte assembly (the
// files written and read whole, and exception texts, come from the shared test support).
#ifndef FormatsTestUtil_h
#define FormatsTestUtil_h

#include <gtest/gtest.h>

#include "../testing/ProgramScratch.h"
#include "../testing/TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvixtest
{

// A scratch path unique to the running test, in the program's scratch folder (removed when the program
// ends, with the companions a writer puts beside a path: ".nhdr", ".raw").
inline std::string
ScratchPath(const std::string & name)
{
  const auto * info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string  tag;
  if (info)
  {
    tag += std::string(info->test_suite_name()) + "_" + info->name() + "_";
  }
  for (char & c : tag)
  {
    c = (c == '/') ? '_' : c;
  }
  return (ProgramScratch() / ("kelvix_" + tag + name)).string();
}

inline std::string
LE16(std::uint16_t v)
{
  return std::string{ static_cast<char>(v & 0xFF), static_cast<char>(v >> 8) };
}

inline std::string
LE32(std::uint32_t v)
{
  std::string s;
  for (int i = 0; i < 4; ++i)
  {
    s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  return s;
}

inline std::string
LE64F(double d)
{
  std::uint64_t v;
  std::memcpy(&v, &d, sizeof(v));
  std::string s;
  for (int i = 0; i < 8; ++i)
  {
    s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  return s;
}

} // namespace kelvixtest

#endif
