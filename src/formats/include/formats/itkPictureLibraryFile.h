// What the toolkit's PNG and JPEG plug-ins read in place of a picture: each opens its file by name twice,
// for the picture's header and again for its rows, which it sizes by the header it reads the second
// time. So each reads the file the read held (itkFrozenFile.h), or, where it cannot be held, a copy of
// the bytes its library reads: a PNG picture up to the end of its IEND chunk, a JPEG picture up to its
// EOI marker, whatever follows them.
#ifndef itkPictureLibraryFile_h
#define itkPictureLibraryFile_h

#include <memory>
#include <string>

namespace itk
{
class ImageIOBase;
class LibraryFile;

// Whether `io` is a picture plug-in that reads its file again by name for the values.
bool
ReadsItsPictureTwice(const ImageIOBase & io);

// What such a plug-in reads in place of `fileName`: the file held, or a copy of what its library reads.
// Raises in the rule's words where the file is no longer the one the read under way first found, and
// naming what is missing where neither can be made.
std::unique_ptr<LibraryFile>
PictureLibraryFile(const ImageIOBase & io, const std::string & fileName);
} // namespace itk

#endif
