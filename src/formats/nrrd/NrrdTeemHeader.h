// What the NRRD reader and the NRRD file checks share (internal to the library): Teem's header parse and
// where the data of a header lie.
#ifndef KELVIX_FORMATS_NRRDTEEMHEADER_H
#define KELVIX_FORMATS_NRRDTEEMHEADER_H

#include <teem/nrrd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace itk
{
namespace NrrdTeem
{

// Teem prints a trace of each read on standard error ("(_nrrdFormatNRRD_read: reading ASCII data ...
// done)") when its verbosity is 2 or more, as Teem's programs and the NRRD_STATE_VERBOSE_IO variable
// set it: an unfinished line that would run into the workstation's own messages. Its reads here are
// silent.
inline void
QuietTeem()
{
  nrrdStateVerboseIO = 0;
}

// Teem's header parse, released on every path; the data file is kept open so that its position after
// the header (attached data) or after the byte and line skips is known.
struct TeemHeader
{
  Nrrd *        nrrd = nrrdNew();
  NrrdIoState * nio = nrrdIoStateNew();
  TeemHeader() { QuietTeem(); }
  TeemHeader(const TeemHeader &) = delete;
  TeemHeader &
  operator=(const TeemHeader &) = delete;
  ~TeemHeader()
  {
    if (nio && nio->dataFile)
    {
      std::fclose(nio->dataFile);
      nio->dataFile = nullptr;
    }
    nrrdIoStateNix(nio);
    nrrdNuke(nrrd);
  }
  bool
  Load(const std::string & fileName)
  {
    nio->skipData = AIR_TRUE;
    nio->keepNrrdDataFileOpen = AIR_TRUE;
    if (nrrdLoad(nrrd, fileName.c_str(), nio) != 0)
    {
      // Teem closes the header's file on a failure, and attached data were kept open in that very
      // file (a header it refuses after the data began, "kinds: RGB-color" on an axis of 2): closed
      // once. A detached data file it kept open is left to the destructor.
      if (nio->dataFile && nio->dataFile == nio->headerFile)
        nio->dataFile = nullptr;
      // Teem keeps the message until it is taken; the toolkit's read will report the problem.
      std::free(biffGetDone(NRRD));
      return false;
    }
    return true;
  }
};

// The file the data are read from: the header's own, or its one detached data file (named alone, in a
// list of one, or by a pattern of one number), named relative to the header's folder as Teem names it.
std::string
DataFileOf(const std::string & fileName, const NrrdIoState * nio);

// One data file of a header and where its share of the data begins: past the line skip, and, for data
// that are not compressed, past the byte skip ("byte skip: -1": the file's last bytes). Teem takes an
// equal share of the data from each data file.
struct DataPiece
{
  std::string    file;
  std::uintmax_t size = 0;  // the file's length
  std::uintmax_t start = 0; // where its share begins; at most `size`
};

// The data files of a header Teem has read (TeemHeader::Load), in Teem's order, with where each share
// of the `bytes` of data begins: the one file where Teem left it, several each opened and skipped here
// as Teem skips them. Empty when a file cannot be opened.
std::vector<DataPiece>
DataPiecesOf(const std::string & fileName, const NrrdIoState * nio, std::uintmax_t bytes);

// Whether ReadGzip reads the data of a header itself: gzip data in one file, which the toolkit's
// plug-in would take in the file's order (it moves a range axis that is not the first to the front,
// and crops masked tensors).
inline bool
ReadsGzipItself(const Nrrd * nrrd, const NrrdIoState * nio)
{
  unsigned int       rangeAxes[NRRD_DIM_MAX];
  const unsigned int ranges = nrrdRangeAxesGet(nrrd, rangeAxes);
  return nio->encoding == nrrdEncodingGzip && nio->dataFile != nullptr && nrrd->type != nrrdTypeBlock &&
         (ranges == 0 || (ranges == 1 && rangeAxes[0] == 0)) && nrrd->axis[0].kind != nrrdKind3DMaskedSymMatrix;
}
} // namespace NrrdTeem
} // namespace itk

#endif
