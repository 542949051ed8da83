// The file a header names for its voxel data (a NRRD "data file", the .img beside a NIfTI or Analyze
// .hdr, a MetaImage ElementDataFile) must be a regular file. A folder opens like a file and its size
// would pass for the data's; a pipe blocks the reader that opens it until something writes into it,
// which may be never; a device gives bytes without end.
#ifndef itkKelvixDataFile_h
#define itkKelvixDataFile_h

#include <cstdint>
#include <string>

namespace itk
{

// What `path` is when it is there but is no regular file, as the user names it ("a folder", "a
// pipe", "a device", "a socket", "a special file"); empty for a regular file or a missing one. Looks at
// the file without opening it. Every road asks it first of each file it reads, and a read under way
// keeps what it finds (itk::FilesOfARead, formats/itkFilesOfARead.h).
std::string
NonRegularFileKind(const std::string & path);

// Empty when `dataFile` is a regular file or does not exist (the reader names a missing file
// itself); otherwise "The data file <dataFile> of <headerFile> is a folder, not a file" (or a pipe, a
// device, ...).
std::string
DataFileKindProblem(const std::string & dataFile, const std::string & headerFile);

// The same for any file the user names as `what` ("a prototypes file", "a noise table"): empty when
// `path` is a regular file or does not exist; otherwise "<path> is a folder, not a prototypes file"
// (or a pipe, a device, ...). Looks at the file without opening it.
std::string
NonRegularFileProblem(const std::string & path, const std::string & what);

// A file the workstation reads itself (a points file, a prototypes file, the noise table, the kidney's
// marks), asked by its name whether it is a regular file and refused unopened when it is plainly none
// (opening a pipe lets a writer waiting at it go on, opening a device may act on it: a tape rewinds);
// then opened without blocking and asked again through its open descriptor whether it is a regular
// file, and how long: a name that became a pipe in between would otherwise block the opening thread,
// the window's, until something wrote into it. Only a regular file is kept open, in blocking mode again
// (the reads of a regular file do not wait); the descriptor is closed with it.
class RegularFileOpen
{
public:
  // Opens `path`, which the user names as `what` ("a points file").
  RegularFileOpen(const std::string & path, const std::string & what);
  ~RegularFileOpen();
  RegularFileOpen(const RegularFileOpen &) = delete;
  RegularFileOpen &
  operator=(const RegularFileOpen &) = delete;

  // The open descriptor of a regular file; -1 otherwise.
  int
  Descriptor() const
  {
    return m_Fd;
  }
  // Empty for a regular file (or one that did not open); otherwise what the file is, and it is not
  // open (and was not opened when its name already said so): "<path> is a pipe, not a points file" (a
  // folder, a device, a socket, ...).
  const std::string &
  NotRegular() const
  {
    return m_NotRegular;
  }
  // The errno of an open that failed (OpenFailureProblem words it); 0 otherwise.
  int
  OpenError() const
  {
    return m_OpenError;
  }
  // The length of the regular file when it was opened.
  std::uintmax_t
  Size() const
  {
    return m_Size;
  }

private:
  int            m_Fd = -1;
  std::string    m_NotRegular;
  int            m_OpenError = 0;
  std::uintmax_t m_Size = 0;
};

// Why `path` could not be opened, `error` being the errno of the attempt, in the user's words:
// "<path> does not exist", "<path> is a link to <target>, which does not exist", "<path> is a loop of
// symbolic links", "<path> may not be read" or the system's words for another cause.
std::string
OpenFailureProblem(const std::string & path, int error);

} // namespace itk

#endif
