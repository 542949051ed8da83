// Helpers the test programs of several libraries share: a scratch folder, the working folder or an
// environment variable changed for one scope, whole files written and read back, and the toolkit
// exception a piece of work raises.
#ifndef KELVIX_TESTS_TESTING_TESTSUPPORT_H
#define KELVIX_TESTS_TESTING_TESTSUPPORT_H

#include <gtest/gtest.h>

#include "itkMacro.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace kelvixtest
{
// A fresh folder "<prefix>-XXXXXX" in the temporary folder, removed with all it holds at the end of
// the scope.
struct ScratchDir
{
  std::filesystem::path path;
  explicit ScratchDir(const std::string & prefix)
  {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    path = mkdtemp(&pattern[0]);
  }
  ~ScratchDir()
  {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &
  operator=(const ScratchDir &) = delete;
  std::string
  operator/(const std::string & name) const
  {
    return (path / name).string();
  }
};

// `folder` is the working folder for the scope (for the files the code under test writes there).
struct WorkingFolder
{
  std::filesystem::path previous = std::filesystem::current_path();
  explicit WorkingFolder(const std::filesystem::path & folder) { std::filesystem::current_path(folder); }
  ~WorkingFolder()
  {
    std::error_code ec;
    std::filesystem::current_path(previous, ec);
  }
  WorkingFolder(const WorkingFolder &) = delete;
  WorkingFolder &
  operator=(const WorkingFolder &) = delete;
};

// The environment variable `name` set to `value` (null: unset) for the scope, then as it was.
class EnvironmentVariable
{
public:
  EnvironmentVariable(const char * name, const char * value)
      : m_Name(name)
  {
    if (const char * old = std::getenv(name))
      m_Previous = old;
    Set(value);
  }
  ~EnvironmentVariable() { Set(m_Previous ? m_Previous->c_str() : nullptr); }
  EnvironmentVariable(const EnvironmentVariable &) = delete;
  EnvironmentVariable &
  operator=(const EnvironmentVariable &) = delete;

private:
  void
  Set(const char * value) const
  {
    if (value)
      setenv(m_Name.c_str(), value, 1);
    else
      unsetenv(m_Name.c_str());
  }
  std::string                m_Name;
  std::optional<std::string> m_Previous;
};

inline void
WriteFile(const std::string & path, const std::string & bytes)
{
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file, byte for byte ("" when it cannot be read).
inline std::string
ReadFile(const std::string & path)
{
  std::ifstream is(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

// Runs `run`, which has to raise an ITK exception whose description holds `text`; `accepted` is the
// failure reported when it raises none.
inline void
ExpectRefusal(const std::function<void()> & run,
              const std::string &           text,
              const std::string &           accepted = "no exception")
{
  try
  {
    run();
    ADD_FAILURE() << accepted;
  }
  catch (const itk::ExceptionObject & e)
  {
    EXPECT_NE(std::string(e.GetDescription()).find(text), std::string::npos) << e.GetDescription();
  }
}

// Runs the callable and returns the description of the ITK exception it raises ("" when none).
template<typename F>
std::string
ExceptionText(F && f)
{
  try
  {
    f();
  }
  catch (const itk::ExceptionObject & e)
  {
    return e.GetDescription();
  }
  return "";
}
} // namespace kelvixtest

#endif
