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
// opened without blocking; and what Teem's report on a header it cannot read comes to.
#ifndef itkNrrdChannelReader_h
#define itkNrrdChannelReader_h

#include "itkIntTypes.h"

#include <cstddef>
#include <functional>
#include <string>

namespace itk
{

class NrrdChannelReader
{
public:
  enum class Result
  {
    Read,          // the buffer holds the file's voxels
    NotApplicable, // the file's layout is not the one handled here: nothing was read
    Failed         // the layout is handled but the data cannot be read (`error` says why)
  };

  // `size` and `channels` are what the caller expects (from the header as the toolkit read it); a file
  // that describes anything else is not applicable. `allocate` is called once the layout is known to be
  // handled and the file to hold all its data, and returns the buffer of size[0] * size[1] * size[2] *
  // channels floats to fill. `threads` is the number of threads to read with (0 counts as 1).
  static Result
  Read(const std::string &              fileName,
       const SizeValueType              size[3],
       unsigned int                     channels,
       const std::function<float *()> & allocate,
       unsigned int                     threads,
       std::string &                    error);

  // Reads the gzip data of `fileName` straight into `buffer` of `bytes` bytes (the voxels in the
  // file's order, in this machine's byte order), through CountGzip: every member is inflated once,
  // its check sum and length checked. Teem's own inflate, which the toolkit's plug-in reads through,
  // is several times slower. Not applicable to other encodings, to data in several files, or where
  // the toolkit's plug-in rearranges the axes (a range axis that is not the first, masked tensors).
  static Result
  ReadGzip(const std::string & fileName, void * buffer, std::size_t bytes, std::string & error);

  // Empty when the data of `fileName` can hold what its header declares, or when that cannot be told
  // without reading them (bzip2 data, data in several files, a header Teem cannot read: the toolkit's
  // plug-in reports those); otherwise what is missing or damaged, or that the data file it names is
  // no regular file. Raw data are measured exactly, and so are gzip data, inflated member by member
  // with every check sum and length compared with its trailer (CountGzip) without keeping what they
  // inflate to; ASCII and hex data are measured against the most their bytes can give.
  static std::string
  DataShortfall(const std::string & fileName);

  // Empty when every data file the header of `fileName` names is there and is a regular file;
  // otherwise "The data file <data> of <file> is missing" (or a folder, a pipe, a device, not a file),
  // or what is wrong with the header's name for them. Teem opens the data files while it reads the
  // header, before any of the toolkit's checks, and a pipe would block it for good: this reads the
  // header text itself and opens no data file.
  static std::string
  DataFileProblem(const std::string & fileName);

  // The cause of a failure in Teem, from the toolkit's `toolkitDescription` of it, which holds Teem's
  // chain of reports, outermost first: the cause Teem gives last, with the header line at fault when
  // Teem names one ("axis 2 size is zero! (in the line "sizes: 2 1 x 7")"); empty when the
  // description holds no report of Teem's.
  static std::string
  TeemCause(const std::string & toolkitDescription);

  // The description of a NRRD header that Teem cannot read: "The NRRD header of <file> is damaged: "
  // and TeemCause, or "<file> is not a NRRD file, or it is damaged: " for a file without the NRRD
  // magic.
  static std::string
  HeaderFailure(const std::string & fileName, const std::string & toolkitDescription);

  NrrdChannelReader() = delete;
};

} // namespace itk

#endif
