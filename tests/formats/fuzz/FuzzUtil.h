// Shared by the libFuzzer targets: the readers take files, so each input goes through a scratch file.
#ifndef FuzzUtil_h
#define FuzzUtil_h

#include "itkMacro.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kelvixfuzz
{

// The scratch files (and folders) of this process, removed when it ends normally (a fuzz run that
// stops on a finding keeps its last input where it was).
struct ScratchFiles
{
  std::vector<std::string> paths;
  ~ScratchFiles()
  {
    for (const std::string & path : paths)
    {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};

inline std::string
ScratchFile(const char * name)
{
  static ScratchFiles files;
  std::string         path = "/tmp/kelvix_fuzz_" + std::to_string(::getpid()) + "_" + name;
  files.paths.push_back(path);
  return path;
}

inline void
WriteFile(const std::string & path, const std::string & bytes)
{
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the read; the toolkit's exception is an accepted outcome, anything else reaches libFuzzer.
template<typename F>
void
ReadOrRefuse(F && read)
{
  try
  {
    read();
  }
  catch (const itk::ExceptionObject &)
  {}
}

} // namespace kelvixfuzz

#endif
