#include "formats/itkKelvixDataFile.h"

#include "formats/itkFilesOfARead.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace itk
{

namespace
{
// What a file of the mode `mode` is, as the user names it; empty for a regular file.
std::string
KindOfMode(mode_t mode)
{
  if (S_ISREG(mode))
    return std::string();
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "a special file";
}
} // namespace

std::string
NonRegularFileKind(const std::string & path)
{
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return std::string();
  // The first question a read asks of each of its files: what the file is now is kept, to be compared
  // once the read's last value is read.
  FilesOfARead::Note(path, info);
  return KindOfMode(info.st_mode);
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

RegularFileOpen::RegularFileOpen(const std::string & path, const std::string & what)
{
  // Asked by its name first: what is plainly no regular file is refused without being opened. Opening
  // acts on some of them: a writer waiting at a pipe goes on to write, a tape rewinds, a terminal may
  // become the process's.
  m_NotRegular = NonRegularFileProblem(path, what);
  if (!m_NotRegular.empty())
    return;
  // Then opened and asked again through the open file, for a name that became a pipe or a device in
  // between: a pipe opens at once without blocking, whether anything writes into it or not, and a
  // device without waiting for it (nor becoming the process's terminal).
  m_Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (m_Fd < 0)
  {
    m_OpenError = errno;
    // A socket does not open at all: named for what it is all the same.
    m_NotRegular = NonRegularFileProblem(path, what);
    if (!m_NotRegular.empty())
      m_OpenError = 0;
    return;
  }
  struct stat info;
  if (::fstat(m_Fd, &info) != 0)
    m_OpenError = errno;
  else if (const std::string kind = KindOfMode(info.st_mode); !kind.empty())
    m_NotRegular = path + " is " + kind + ", not " + what;
  else
  {
    m_Size = static_cast<std::uintmax_t>(info.st_size);
    // Blocking again: the reads of a regular file do not wait, and whoever reads on expects it so.
    const int flags = ::fcntl(m_Fd, F_GETFL);
    if (flags != -1 && ::fcntl(m_Fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
      return;
    m_OpenError = errno;
  }
  ::close(m_Fd);
  m_Fd = -1;
}

RegularFileOpen::~RegularFileOpen()
{
  if (m_Fd >= 0)
    ::close(m_Fd);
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
