#ifndef KELVIX_WORKSPACE_FILENAMES_H
#define KELVIX_WORKSPACE_FILENAMES_H

#include <string>

namespace kelvix
{
// The directory part of a path: everything before the last '/', "." when there is none.
std::string
DirectoryPart(const std::string & path);
// The folder a DICOM DWI set is read from, given the name the user chose: the name itself when it
// names a folder (with or without a final '/'), else the directory part of the file it names.
std::string
DicomFolderOf(const std::string & name);
// The part of a path after its last '/' (the whole path when there is none).
std::string
FileNamePart(const std::string & path);

// Whether `name` matches the file-chooser pattern `pattern`, with the rules of FLTK's chooser
// filters: '*' any run of characters, '?' any one character, "[a-z]" and "[!a-z]" (or "[^a-z]")
// one character in or outside a set, "{x,y|z}" any one of the sub-patterns, '\' quotes the next
// character. Characters outside sets compare without regard to ASCII case.
bool
FileNameMatches(const std::string & name, const std::string & pattern);

// File-name extensions of the format rows of the scalar and tensor input windows, in row order
// (row 1 of the scalar window is "mha,mhd"); a file name is matched against "*.{<extensions>}".
constexpr unsigned int    NumberOfScalarFormatExtensions = 10;
extern const char * const ScalarFormatExtensions[NumberOfScalarFormatExtensions];
constexpr unsigned int    NumberOfTensorFormatExtensions = 2;
extern const char * const TensorFormatExtensions[NumberOfTensorFormatExtensions];

// The first of `rows` extension lists that `fileName` ends with, or -1.
int
FormatRowFromFileName(const std::string & fileName, const std::string * extensionLists, unsigned int rows);

// The DWI input window's rule: a name whose part from its last '.' (looked for from the last
// character down to the second) begins with ".nhdr" or ".nrrd" is a NRRD DWI file; any other name
// names a file of a DICOM DWI folder.
bool
IsNrrdDWIFileName(const std::string & fileName);
} // namespace kelvix

#endif
