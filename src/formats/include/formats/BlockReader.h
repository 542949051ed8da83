#ifndef KELVIX_FORMATS_BLOCKREADER_H
#define KELVIX_FORMATS_BLOCKREADER_H

// The text files the workstation reads itself (the points file, the prototypes file) are read a
// megabyte at a time from a descriptor, in two passes: first counted, nothing kept, so that a file of
// more lines than its bound is refused before it takes the memory they would; then, back at its
// beginning, read again, keeping no more than was counted, whatever has been written to the file
// meanwhile. A pass tells how far it has come after every block and stops when the user cancels.

#include "formats/itkKelvixDataFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvix
{
// Told now and then how far a read has come (0 to 1); false stops it (the user cancelled).
using ReadGoingOn = std::function<bool(float)>;

class BlockReader
{
public:
  // Opens `fileName` without blocking and keeps it open only when the open file is a regular one,
  // naming it as `kind` ("a points file") otherwise, unopened when its name already says so
  // (itk::RegularFileOpen): a pipe would block the window until something writes, a device feed it
  // without end. No block is read here.
  BlockReader(const std::string & fileName, const std::string & kind, ReadGoingOn goingOn);
  BlockReader(const BlockReader &) = delete;
  BlockReader &
  operator=(const BlockReader &) = delete;

  // Empty for a regular file (or none); otherwise what the file is, and it is not read: "<file> is a
  // pipe, not a points file".
  const std::string &
  NotRegular() const
  {
    return m_File.NotRegular();
  }
  // The errno of an open that failed (itk::OpenFailureProblem words it); 0 when the file is open.
  int
  OpenError() const
  {
    return m_File.OpenError();
  }
  // The file's size when it was opened.
  std::uint64_t
  Size() const
  {
    return m_File.Size();
  }

  // Tells `goingOn` that the read is `progress` far; raises itk::ProcessAborted, "The read of <file> was
  // cancelled", when it says stop.
  void
  Tell(float progress) const;

  // How a pass ended.
  struct Passed
  {
    std::uint64_t bytes = 0;       // read in the pass
    bool          stopped = false; // the block's reader wanted no more
    int           error = 0;       // the errno of a read that failed; 0 when none did
  };
  // Hands `block` the file from where it stands, a block at a time (a read a signal interrupts is made
  // again), until its end, a read that fails, or `block` returns false. After each block it tells
  // `from` + (`to` - `from`) times the part of `total` bytes the pass has read (all of it when `total`
  // is 0).
  using Block = std::function<bool(const char * first, const char * last)>;
  Passed
  Pass(float from, float to, std::uint64_t total, const Block & block);

  // Back to the file's beginning for the second pass; the errno when that fails, 0 otherwise.
  int
  Rewind();

private:
  std::string          m_FileName;
  ReadGoingOn          m_GoingOn;
  itk::RegularFileOpen m_File;
  std::vector<char>    m_Buffer;
};
} // namespace kelvix

#endif
