// Reads the voxels of a multi-channel NRRD file straight into a pixel-interleaved float buffer (all
// channels of voxel 0, then of voxel 1, ...), as a DWI set holds them.
//
// The toolkit's NRRD plug-in reads such files too, but it loads the whole data and then moves the
// channel axis to the front through whole-volume copies, which costs several times the set's size in
// memory and most of the reading time. This reader handles the common layout itself: raw encoding in
// one data file (attached or detached), four axes of which exactly one is not spatial, that one first
// or last. It reads blocks of voxels on several threads, one block buffer per thread, and rearranges
// each block while it is in cache.
//
// It also tells, from the header alone, whether a NRRD file's data can be as long as the header
// declares, before anything is allocated for them; whether the data files a header names can be
// opened without blocking; whether the toolkit's NRRD reader can take every line of a header without
// stopping the program, and every field as written; and what Teem's report on a header or data it
// cannot read comes to. Data in
// bzip2, which the toolkit's copy of Teem cannot decompress, are read with the system's Teem.
#ifndef itkNrrdChannelReader_h
#define itkNrrdChannelReader_h

#include "itkImageIOBase.h"
#include "itkIntTypes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace itk
{

class NrrdChannelReader
{
public:
  enum class Result
  {
    Read,          // the buffer holds the file's voxels
    NotApplicable, // the file's layout is not the one handled here: nothing was read
    Failed,        // the layout is handled but the data cannot be read (`error` says why)
    Changed        // the file read is not the one described: saved over since (`error` names it)
  };

  // `size` and `channels` are what the caller expects (from the header as the toolkit read it); a file
  // that describes anything else is not applicable. `allocate` is called once the layout is known to be
  // handled and the file to hold all its data, and returns the buffer of size[0] * size[1] * size[2] *
  // channels floats to fill. `threads` is the number of threads to read with (0 counts as 1).
  // `channelAxis`, when not -1, is the axis of the channels of a header without kinds (DWINrrdImageIO):
  // read like the others first or last, and read with Teem and moved to the front elsewhere or in any
  // other encoding. Doubles beyond the largest float fail, naming the value and its voxel.
  static Result
  Read(const std::string &              fileName,
       const SizeValueType              size[3],
       unsigned int                     channels,
       const std::function<float *()> & allocate,
       unsigned int                     threads,
       std::string &                    error,
       int                              channelAxis = -1);

  // What the description of a file gives its values: their type (Teem's) and the sizes of their axes
  // as the toolkit's plug-in lays them out, fastest first (a pixel's components first, when it has
  // several). Empty sizes describe nothing beyond the bytes.
  struct Shape
  {
    int                      type = 0;
    std::vector<std::size_t> sizes;

    // The values the plug-in `io` has described.
    static Shape
    Of(const ImageIOBase & io);
  };

  // Reads the values of `fileName` into `buffer`, laid out as the toolkit's plug-in lays them out, of
  // the `described` shape: gzip data inflated by ReadGzip, bzip2 data by ReadBzip2, any other by Teem.
  // The file is read again after its description, and may have been saved over meanwhile with other
  // sizes: Teem is handed `buffer` only for data of its very size (Teem frees a buffer it is handed and
  // cannot use, and allocates its own), and the header of each read (type, sizes, layout) is compared
  // with the description before its values are taken: a difference is `Changed`.
  static Result
  ReadAsDescribed(const std::string & fileName, void * buffer, const Shape & described, std::string & error);

  // Reads the gzip data of `fileName` straight into `buffer` of `bytes` bytes (the voxels in the
  // file's order, in this machine's byte order), through CountGzip: every member is inflated once,
  // its check sum and length checked. Teem's own inflate, which the toolkit's plug-in reads through,
  // is several times slower. Not applicable to other encodings, to data in several files, or where
  // the toolkit's plug-in rearranges the axes (a range axis that is not the first, masked tensors).
  static Result
  ReadGzip(const std::string & fileName, void * buffer, std::size_t bytes, std::string & error);
  // The same, the file's header compared with the `described` shape before its values are taken.
  static Result
  ReadGzip(const std::string & fileName,
           void *              buffer,
           std::size_t         bytes,
           std::string &       error,
           const Shape &       described);

  // Reads the bzip2 data of `fileName` into `buffer` of `bytes` bytes, every stream of every data file
  // decompressed and checked (CountBzip2), laid out as the toolkit's plug-in lays out the data it reads
  // itself: a range axis (channels, tensor components) that is not the first moves to the front (with
  // the system's Teem), and the mask of masked tensors is left out. The toolkit's copy of Teem has no
  // bzip2 ("Sorry, bzip2 encoding not available in NrrdIO"), and Teem's own reads the first stream of
  // a file only, where pbzip2 writes one for each chunk of its input. Not applicable to other encodings.
  static Result
  ReadBzip2(const std::string & fileName, void * buffer, std::size_t bytes, std::string & error);
  // The same, the file's header compared with the `described` shape before its values are taken.
  static Result
  ReadBzip2(const std::string & fileName,
            void *              buffer,
            std::size_t         bytes,
            std::string &       error,
            const Shape &       described);

  // Empty when the data of `fileName` can hold what its header declares, or when that cannot be told
  // without reading them (a header Teem cannot read: the toolkit's plug-in reports it); otherwise what
  // is missing or damaged, or that the data file it names is no regular file. Data in several files
  // are measured file by file, each holding an equal share (naming the file that falls short). Raw
  // data are measured exactly, and so are gzip data, inflated member by member with every check sum
  // and length compared with its trailer (CountGzip) without keeping what they inflate to, and bzip2
  // data, decompressed stream by stream (CountBzip2), whose blocks' check sums are compared; ASCII and
  // hex data are measured against the most their bytes can give.
  static std::string
  DataShortfall(const std::string & fileName);

  // Empty when the toolkit's NRRD reader can take every line of the header of `fileName`; otherwise
  // which line it cannot, and why. The reader formats each report of a fault into a buffer of 1025
  // bytes, and a report that quotes a longer line overruns it, which ends the program ("buffer
  // overflow detected"): a line it cannot parse is quoted whole after 71 characters of its own, so
  // that one of 955 characters or more ends the program. Comments, key/value pairs (":=" before any
  // ": ") and the fields it takes as free text ("content", "number", "min", "max", "block size",
  // "sample units") are never quoted; any other line of 955 characters or more is refused here, a
  // field it would have read included. Reads the header text itself, with no part of Teem.
  static std::string
  HeaderLineProblem(const std::string & fileName);

  // Empty when the toolkit's NRRD reader takes every field of the header of `fileName` as written;
  // otherwise which line or field it would not, and why, in the user's words. Teem reads a number as
  // far as it looks like one and keeps that much ("spacings: 1,5 2 2,5" gives 1 2 2, "sizes: 4 4 4x"
  // gives 4 4 4): every value of a numeric field (dimension, sizes, spacings, thicknesses, axis mins
  // and maxs, space directions, space origin, measurement frame, old min and max, line and byte skip)
  // is read whole here, the right number of them for the axes and the space. Lines that are neither a
  // field nor a key/value pair, unknown fields, fields given twice or out of Teem's order, words Teem
  // does not know (type, endian, encoding, space, kinds, centers), missing fields every header gives
  // and axes given a spacing besides a direction in space (which Teem refuses), or a spacing and no
  // direction in a space the header names (which the toolkit refuses), are refused too. Reads the
  // header text itself; Teem only names the words it knows.
  static std::string
  HeaderFieldProblem(const std::string & fileName);

  // `token` read whole as one number, as a NRRD reader reads numbers (sscanf's "%lf" in the C locale,
  // whatever the process locale: decimals, exponents, hexadecimal, "nan", "inf"); false when it is
  // none, or only its first characters are one ("1,5", "2x").
  static bool
  ReadNumber(const std::string & token, double & value);

  // Why `token` is not the `wanted` ("number", "whole number"), in the user's words: "\"1,5\" is not a
  // number", with a word on decimal commas for digits around a comma.
  static std::string
  NotANumber(const std::string & token, const std::string & wanted = "number");

  // Empty when every data file the header of `fileName` names is there and is a regular file;
  // otherwise "The data file <data> of <file> is missing" (or a folder, a pipe, a device, not a file),
  // or what is wrong with the header's name for them. Teem opens the data files while it reads the
  // header, before any of the toolkit's checks, and a pipe would block it for good: this reads the
  // header text itself, following lines of any length as Teem does, and opens no data file. A pattern
  // of names is refused unless Teem fills it soundly (one number, at most ten digits wide), its
  // numbers are whole within the ints Teem reads them as (which would wrap 4294967297 to 1), and they
  // name as many files as the sizes call for without passing the largest int, where Teem's count of
  // the files never ends.
  static std::string
  DataFileProblem(const std::string & fileName);

  // The cause of a failure in Teem, from the toolkit's `toolkitDescription` of it, which holds Teem's
  // chain of reports, outermost first: the cause Teem gives last, with the header line at fault when
  // Teem names one ("axis 2 size is zero! (in the line "sizes: 2 1 x 7")"); empty when the
  // description holds no report of Teem's.
  static std::string
  TeemCause(const std::string & toolkitDescription);

  // The description of a NRRD header that Teem cannot read: UserFailure when it has one, else "The
  // NRRD header of <file> is damaged: " and TeemCause, or "<file> is not a NRRD file, or it is
  // damaged: " for a file without the NRRD magic.
  static std::string
  HeaderFailure(const std::string & fileName, const std::string & toolkitDescription);

  // The failures of Teem on `fileName` that its own words leave the user to decode, given whole in the
  // user's words; empty for any other. Voxel data that end early ("failed to fseek(dataFile, 240,
  // SEEK_END)", "fread got only 0 2-sized things, not 12", "couldn't parse element 215 of 216", "hit
  // EOF getting byte 238 of 240"): "The voxel data of <data file> are shorter than its header declares
  // (...)", naming the data file that falls short where it can be told; a dimension outside 1 to 16
  // (Teem gives -2147483648 as 2147483648) and a vector that mixes numbers with "nan": "The NRRD header
  // of <file> gives <field> "<value as written>": ...".
  static std::string
  UserFailure(const std::string & fileName, const std::string & toolkitDescription);

  NrrdChannelReader() = delete;
};

} // namespace itk

#endif
