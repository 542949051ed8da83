// A small file of the kernel's under /sys, for the tests of the files the workstation reads itself: the
// kernel gives such a file's size as a page whatever it holds.
#ifndef KELVIX_TESTS_FORMATS_KERNELFILE_H
#define KELVIX_TESTS_FORMATS_KERNELFILE_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace kelvixtest
{
struct KernelFile
{
  std::string path;
  std::string text; // what it holds, read to its end
};

// The first of a few small files of /sys that can be read here and whose size, as the system gives it,
// is not what they hold; each holds one line of fewer than five blank-separated fields of no more than
// nine characters (it ends inside the first line of a points file, and is one line to count in a
// prototypes file). Nothing when none is readable.
inline std::optional<KernelFile>
SmallSysfsFile()
{
  for (const char * path : { "/sys/kernel/mm/transparent_hugepage/enabled",
                             "/sys/devices/system/cpu/online",
                             "/sys/devices/system/cpu/possible" })
  {
    std::ifstream     in(path, std::ios::binary);
    const std::string text{ std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::error_code   error;
    const auto        size = std::filesystem::file_size(path, error);
    if (error || text.empty() || size == text.size() || text.find('\n') != text.size() - 1 ||
        std::count(text.begin(), text.end(), ' ') > 3)
      continue;
    std::istringstream fields(text);
    std::string        field;
    bool               fit = true;
    while (std::getline(fields, field, ' '))
      fit = fit && field.size() <= 9;
    if (fit)
      return KernelFile{ path, text };
  }
  return std::nullopt;
}
} // namespace kelvixtest

#endif
