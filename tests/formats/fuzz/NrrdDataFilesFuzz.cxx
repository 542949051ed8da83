// libFuzzer target: the data files a NRRD header names, read from its text before Teem opens them,
// and the measure of the data against the header. The input is the header (and any attached data);
// inputs that name files outside the scratch folder (a "/" anywhere) are dropped, so that the data
// files are the scratch folder's own: a regular file, a folder, a pipe, and no file at all.
#include "FuzzUtil.h"

#include "formats/itkNrrdChannelReader.h"

#include <sys/stat.h>

#include <filesystem>

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t * data, std::size_t size)
{
  static const std::string folder = [] {
    const std::string path = kelvixfuzz::ScratchFile("nrrd");
    std::filesystem::create_directories(path + "/folder");
    kelvixfuzz::WriteFile(path + "/data.raw", std::string(4096, '\0'));
    ::mkfifo((path + "/pipe").c_str(), 0600);
    return path;
  }();
  const std::string input(reinterpret_cast<const char *>(data), size);
  if (input.find('/') != std::string::npos)
  {
    return 0;
  }
  const std::string header = folder + "/header.nhdr";
  kelvixfuzz::WriteFile(header, input);
  // The roads read nothing further once a data file is refused: a pipe would block them.
  if (!itk::NrrdChannelReader::DataFileProblem(header).empty())
  {
    return 0;
  }
  itk::NrrdChannelReader::DataShortfall(header);
  itk::NrrdChannelReader::HeaderFailure(header, input);
  return 0;
}
