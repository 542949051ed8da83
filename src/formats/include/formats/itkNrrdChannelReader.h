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
// declares, before anything is allocated for them.
#ifndef itkNrrdChannelReader_h
#define itkNrrdChannelReader_h

#include "itkIntTypes.h"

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

  // Empty when the data of `fileName` can hold what its header declares, or when that cannot be told
  // without reading them (bzip2 data, data in several files, a header Teem cannot read, gzip data that
  // are no gzip stream: the toolkit's plug-in reports those); otherwise what is missing, or that the
  // data file it names is a folder. Raw data are measured exactly; gzip data by the length their
  // trailer gives or, when that does not settle it, by inflating them up to the length declared
  // without keeping what they inflate to; ASCII and hex data against the most their bytes can give.
  static std::string
  DataShortfall(const std::string & fileName);

  NrrdChannelReader() = delete;
};

} // namespace itk

#endif
