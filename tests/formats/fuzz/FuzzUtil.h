// Shared by the libFuzzer targets: the readers take files, so each input goes through a scratch file.
#ifndef FuzzUtil_h
#define FuzzUtil_h

#include "itkMacro.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kelvixfuzz
{

inline std::string
ScratchFile(const char * name)
{
  return "/tmp/kelvix_fuzz_" + std::to_string(::getpid()) + "_" + name;
}

inline void
WriteFile(const std::string & path, const std::string & bytes)
{
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the read; the toolkit's exception is an accepted outcome, anything else reaches libFuzzer.
template <typename F>
void
ReadOrRefuse(F && read)
{
  try
  {
    read();
  }
  catch (const itk::ExceptionObject &)
  {
  }
}

} // namespace kelvixfuzz

#endif
