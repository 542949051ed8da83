// The check every road that reads a MetaImage file makes before the toolkit's MetaIO touches it.
//
// MetaIO trusts its header: an NDims of 0 or below, or past the ten axes its arrays hold, makes it
// loop for good or write past its buffers; a Comment longer than its 255 characters, a file-series
// pattern other than one number, a step of 0 between file numbers, crash it; a number it cannot parse
// shifts every later field. And it reads voxel data that are missing or cut short, raw or compressed,
// as if they were there, handing out the buffer's old contents. The header is read here the way MetaIO
// reads it (key, '=' or ':', value; NDims before the arrays it sizes; the header ends at
// ElementDataFile) and its data are measured where MetaIO will look for them: after the header (LOCAL)
// or in the data file (with the .gz and .Z names MetaIO tries), in every file of a LIST or of a
// numbered series, from HeaderSize on (or as the last bytes of the file for HeaderSize = -1); raw data
// by their length, text data by the numbers MetaIO would read, compressed data by inflating their zlib
// or gzip stream to its end.
#ifndef itkMetaImageFileCheck_h
#define itkMetaImageFileCheck_h

#include <string>

namespace itk
{

// Empty when MetaIO can read the MetaImage header `fileName` and its voxel data hold what the header
// declares; otherwise what is wrong, in the user's words, naming the file: "The MetaImage header of
// <file> gives NDims = 0: ...", "The voxel data of <file> are shorter than its header declares (...)",
// "The data file <data> of <file> is missing", "The compressed voxel data of <file> are damaged: ...".
std::string
MetaImageFileFault(const std::string & fileName);

} // namespace itk

#endif
