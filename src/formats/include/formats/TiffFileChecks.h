#ifndef KELVIX_WORKSPACE_TIFFFILECHECKS_H
#define KELVIX_WORKSPACE_TIFFFILECHECKS_H

// TIFF files checked directory by directory before the toolkit's TIFF plug-in opens them (internal to
// the library). The plug-in reads them with its own copy of libtiff (4.0.3), which reads every image
// directory of a file as soon as it is asked whether it reads the file (it counts the pages), and
// believes what a directory declares before it looks whether the file holds it: it allocates a strip
// array for every strip the image's size calls for, whatever number of offsets the directory gives,
// and a buffer for a strip's bytes before it reads them; libtiff's picture interface allocates a tile
// as large as the directory says; a list of directories that points back into itself is followed for
// good. The plug-in itself copies a text of the first directory past its end when libtiff keeps it
// shorter than the plug-in takes its kind of text to be (the date and time: 20 bytes). libtiff reads a
// strip or tile at offset 0 from the file's header and stops on one of no bytes, where tifffile reads
// zeros. What libtiff reads past to the sound picture (tags of more values than the file holds, the
// offsets of both strips and tiles, an uncompressed strip's byte count past the end of the file while
// its pixels are in it) is left to it.

#include <string>

namespace kelvix
{
namespace detail
{
// True when the file begins as a TIFF or BigTIFF file does (II or MM, then 42 or 43).
bool
BeginsAsTiff(const std::string & fileName);

// What in the header or an image directory of a TIFF file keeps it from being read, or would make
// libtiff or the toolkit's plug-in read past what they allocated or allocate more than the file can
// hold; an empty text for a sound file. Every directory of the file's list is read, each where it
// lies. The words name the file, the directory (its number from 1 and its place), the tag and the
// count:
//   "<path> is not a TIFF file, or it is damaged: it does not begin with the byte-order mark of a TIFF
//   file (II or MM)",
//   "<path> is a damaged TIFF file: its first image directory (at byte 4000) lies past the end of the
//   file's 300 bytes",
//   "<path> is a damaged TIFF file: the image directory after its directory 2 (at byte 300) is its
//   directory 1 again, so the list of its directories never ends",
//   "<path> is a damaged TIFF file: its image directory 2 (at byte 300) gives 4 offsets of its tiles
//   (tag 324), where its image of 20 x 4127195154 pixels has 515899394 tiles of 16 x 16 pixels",
//   "<path> is a damaged TIFF file: its first image directory (at byte 8) declares an image of 20 x 900
//   pixels of 1 8-bit sample, uncompressed, which needs at least 18000 bytes of image data, more than
//   the file's 700 bytes",
//   "<path> is a damaged TIFF file: its first image directory (at byte 8) gives its date and time (tag
//   306) as a text of 11 characters, where TIFF writes 19 (YYYY:MM:DD HH:MM:SS)",
//   "<path> is a damaged TIFF file: its first image directory (at byte 8) puts the image data of its tile
//   3 at byte 0, in the file's header".
std::string
TiffFileFault(const std::string & fileName);

// After the plug-in read the header of a classic TIFF file and found `pagesRead` pages: refused when
// the page-number tag (297) of its first directory declares more, "<path> is cut short: its header
// declares 5 pages, the file holds 3". Other files, and files without the tag, pass.
void
CheckTiffPages(const std::string & fileName, unsigned long pagesRead);
} // namespace detail
} // namespace kelvix

#endif
