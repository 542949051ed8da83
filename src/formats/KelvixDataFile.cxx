#include "formats/itkKelvixDataFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace itk
{

std::string
NonRegularFileKind(const std::string & path)
{
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
    return std::string();
  if (S_ISDIR(info.st_mode))
    return "a folder";
  if (S_ISFIFO(info.st_mode))
    return "a pipe";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return "a device";
  if (S_ISSOCK(info.st_mode))
    return "a socket";
  return "a special file";
}

std::string
DataFileKindProblem(const std::string & dataFile, const std::string & headerFile)
{
  const std::string kind = NonRegularFileKind(dataFile);
  return kind.empty() ? kind : "The data file " + dataFile + " of " + headerFile + " is " + kind + ", not a file";
}

std::string
NonRegularFileProblem(const std::string & path, const std::string & what)
{
  const std::string kind = NonRegularFileKind(path);
  return kind.empty() ? kind : path + " is " + kind + ", not " + what;
}

std::string
OpenFailureProblem(const std::string & path, int error)
{
  struct stat link;
  if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
  {
    std::error_code   ignored;
    const std::string target = std::filesystem::read_symlink(path, ignored).string();
    return path + " is a link to " + target + ", which does not exist";
  }
  switch (error)
  {
    case ENOENT:
      return path + " does not exist";
    case ELOOP:
      return path + " is a loop of symbolic links";
    case EACCES:
    case EPERM:
      return path + " may not be read";
    default:
      return "Cannot open " + path + ": " + std::strerror(error);
  }
}

} // namespace itk
