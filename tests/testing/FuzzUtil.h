// Shared by the fuzz targets of every library (tests/<lib>/fuzz): the roads read files, so each input
// is written to files in a scratch folder of the process first.
//
// Inputs of roads that read one file are that file's bytes. A road that reads several files (a header
// and its data file, a DICOM folder, an atlas folder), or one of several kinds, takes an input in the
// layout of SplitInput: a selector byte that picks the kind, then the files, each its name on a line of
// its own followed by its bytes, separated by FileSeparator.
#ifndef KELVIX_TESTS_TESTING_FUZZUTIL_H
#define KELVIX_TESTS_TESTING_FUZZUTIL_H

#include "itkMacro.h"
#include "itkObject.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

namespace kelvixfuzz
{
// "<temp>/kelvix-fuzz-XXXXXX", made on first use and removed when the process ends normally. A run
// that ends otherwise (a crash, a hang) leaves it in the temporary folder of the run: the replay
// driver and scripts/fuzz.sh give each run one of its own and remove it.
class ScratchFolder
{
public:
  static const std::filesystem::path &
  Path()
  {
    static ScratchFolder folder;
    return folder.m_Path;
  }

  // Removes what the previous input left, so that no file of it is read with this one.
  static void
  Clear()
  {
    std::error_code error;
    for (const auto & entry : std::filesystem::directory_iterator(Path(), error))
    {
      std::filesystem::remove_all(entry.path(), error);
    }
  }

private:
  ScratchFolder()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvix-fuzz-XXXXXX").string();
    if (!mkdtemp(&pattern[0]))
    {
      std::cerr << "cannot make a scratch folder in " << std::filesystem::temp_directory_path() << std::endl;
      std::abort();
    }
    m_Path = pattern;
  }
  ~ScratchFolder()
  {
    std::error_code error;
    std::filesystem::remove_all(m_Path, error);
  }
  std::filesystem::path m_Path;
};

inline std::string
ScratchFile(const std::string & name)
{
  return (ScratchFolder::Path() / name).string();
}

inline void
WriteFile(const std::string & path, const std::string & bytes)
{
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string
Bytes(const std::uint8_t * data, std::size_t size)
{
  return std::string(reinterpret_cast<const char *>(data), size);
}

// Between two files of a split input.
constexpr const char * FileSeparator = "\n--kelvix-next-file--\n";

struct InputFile
{
  std::string name;
  std::string bytes;
};

struct SplitFiles
{
  unsigned int           selector = 0; // 0 .. kinds - 1
  std::vector<InputFile> files;        // at least one, possibly empty
};

// A file name of the input kept as given when it is a plain name (letters, digits, '.', '_', '-', at
// most 64 characters, not "." or ".."); anything else becomes `fallback`, so that no input writes
// outside the scratch folder.
inline std::string
PlainName(const std::string & name, const std::string & fallback)
{
  if (name.empty() || name.size() > 64 || name == "." || name == "..")
    return fallback;
  for (const char c : name)
  {
    const bool plain =
      (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!plain)
      return fallback;
  }
  return name;
}

// The first byte picks one of `kinds` (the digits '0', '1', ... pick 0, 1, ..., so that seeds stay
// readable; any byte picks some kind); the rest are the files. A file without a name line, or with a
// name that is not plain, is called "file<k>"; a later file of the same name replaces an earlier one.
inline SplitFiles
SplitInput(const std::uint8_t * data, std::size_t size, unsigned int kinds)
{
  SplitFiles split;
  if (size > 0)
    split.selector = static_cast<unsigned char>(data[0] - '0') % kinds;
  const std::string rest = size > 0 ? Bytes(data + 1, size - 1) : std::string();
  const std::string separator = FileSeparator;
  for (std::size_t start = 0;;)
  {
    const std::size_t end = rest.find(separator, start);
    const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t line = part.find('\n');
    const std::string fallback = "file" + std::to_string(split.files.size());
    InputFile         file;
    file.name = PlainName(part.substr(0, line), fallback);
    file.bytes = line == std::string::npos ? std::string() : part.substr(line + 1);
    split.files.push_back(file);
    if (end == std::string::npos)
      break;
    start = end + separator.size();
  }
  return split;
}

// Writes the files into the emptied scratch folder; returns the path of each, in input order. A file
// whose name ends in ".fifo" is made a named pipe that nothing writes to (its bytes are dropped): a
// road must refuse such a data file, not wait on it for good.
inline std::vector<std::string>
WriteFiles(const std::vector<InputFile> & files)
{
  ScratchFolder::Clear();
  std::vector<std::string> paths;
  for (const InputFile & file : files)
  {
    paths.push_back(ScratchFile(file.name));
    const std::string & name = file.name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".fifo") == 0)
    {
      std::error_code error;
      std::filesystem::remove(paths.back(), error);
      mkfifo(paths.back().c_str(), 0600);
    }
    else
    {
      WriteFile(paths.back(), file.bytes);
    }
  }
  return paths;
}

// The files of a split input written (WriteFiles) and the selector that picks the road: the preamble
// of every target that takes one.
struct WrittenInput
{
  unsigned int             selector = 0;
  std::vector<std::string> paths; // the first is the file the road opens
};

inline WrittenInput
WriteSplitInput(const std::uint8_t * data, std::size_t size, unsigned int kinds)
{
  const SplitFiles split = SplitInput(data, size, kinds);
  return { split.selector, WriteFiles(split.files) };
}

// What the readers print for the user (pixel types, series listings), the toolkits' own reports on
// the standard streams and the toolkit's warnings are dropped: at many thousand inputs a second they
// would be most of the run's time, and the findings are the fuzzer's.
inline void
Quiet()
{
  struct NullBuffer : std::streambuf
  {
    int
    overflow(int c) override
    {
      return c;
    }
  };
  static NullBuffer nothing;
  static const bool done = [] {
    std::cout.rdbuf(&nothing);
    std::cerr.rdbuf(&nothing);
    std::clog.rdbuf(&nothing);
    itk::Object::GlobalWarningDisplayOff();
    return true;
  }();
  (void)done;
}

// Runs the read as the road's controller does: the toolkit's exception is the road's refusal, an
// accepted outcome; anything else (a crash, another exception, a hang) reaches the fuzzer. With
// KELVIX_FUZZ_TELL in the environment (the replay driver's -v), the outcome is written to standard
// error: "read", or "refused: " and the description the user would see.
template<typename F>
void
ReadOrRefuse(F && read)
{
  static const bool tell = std::getenv("KELVIX_FUZZ_TELL") != nullptr;
  try
  {
    read();
    if (tell)
      std::fprintf(stderr, "read\n");
  }
  catch (const itk::ExceptionObject & e)
  {
    if (tell)
      std::fprintf(stderr, "refused: %s\n", e.GetDescription());
  }
}

} // namespace kelvixfuzz

#endif
