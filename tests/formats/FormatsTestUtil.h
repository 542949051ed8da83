// Small helpers shared by the file-format tests: scratch paths and little-endian byte assembly (the
// files written and read whole, and exception texts, come from the shared test support).
#ifndef FormatsTestUtil_h
#define FormatsTestUtil_h

#include <gtest/gtest.h>

#include "../testing/TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace kelvixtest
{

// A scratch path unique to the running test and process.
// Removes every scratch path handed out when the test program ends.
struct ScratchRegistry
{
  std::set<std::string> paths;
  ~ScratchRegistry()
  {
    for (const auto & path : paths)
    {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
      std::filesystem::remove_all(path + ".nhdr", ignored);
      std::filesystem::remove_all(path + ".raw", ignored);
    }
  }
};

inline ScratchRegistry &
Scratch()
{
  static ScratchRegistry registry;
  return registry;
}

inline std::string
ScratchPath(const std::string & name)
{
  const auto * info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string  tag = std::to_string(::getpid()) + "_";
  if (info)
  {
    tag += std::string(info->test_suite_name()) + "_" + info->name() + "_";
  }
  for (char & c : tag)
  {
    c = (c == '/') ? '_' : c;
  }
  const std::string path = ::testing::TempDir() + "kelvix_" + tag + name;
  Scratch().paths.insert(path);
  return path;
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
