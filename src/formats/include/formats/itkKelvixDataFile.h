// The file a header names for its voxel data (a NRRD "data file", the .img beside a NIfTI or Analyze
// .hdr, a MetaImage ElementDataFile) must be a regular file. A folder opens like a file and its size
// would pass for the data's; a pipe blocks the reader that opens it until something writes into it,
// which may be never; a device gives bytes without end.
#ifndef itkKelvixDataFile_h
#define itkKelvixDataFile_h

#include <string>

namespace itk
{

// What `path` is when it is there but is no regular file, as the user names it ("a folder", "a
// pipe", "a device", "a socket", "a special file"); empty for a regular file or a missing one. Looks at
// the file without opening it.
std::string
NonRegularFileKind(const std::string & path);

// Empty when `dataFile` is a regular file or does not exist (the reader names a missing file
// itself); otherwise "The data file <dataFile> of <headerFile> is a folder, not a file" (or a pipe, a
// device, ...).
std::string
DataFileKindProblem(const std::string & dataFile, const std::string & headerFile);

// The same for any file the user names as `what` ("a prototypes file", "a noise table"): empty when
// `path` is a regular file or does not exist; otherwise "<path> is a folder, not a prototypes file"
// (or a pipe, a device, ...). Every file the workstation opens itself is asked this before it is
// opened: opening a pipe would block the window until something writes into it.
std::string
NonRegularFileProblem(const std::string & path, const std::string & what);

// Why `path` could not be opened, `error` being the errno of the attempt, in the user's words:
// "<path> does not exist", "<path> is a link to <target>, which does not exist", "<path> is a loop of
// symbolic links", "<path> may not be read" or the system's words for another cause.
std::string
OpenFailureProblem(const std::string & path, int error);

} // namespace itk

#endif
