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
  // The file's size when it was opened, as the system gives it: a file of the kernel's (/proc, /sys)
  // gives 0 or a page whatever it holds. It measures how far a read has come; words say Extent().
  std::uint64_t
  Size() const
  {
    return m_File.Size();
  }

  // What the pass going on, or the last one, tells of the file's length, in words to follow its name
  // in brackets: "23 bytes" when the pass read it to its end or read as many bytes as its size says;
  // its size when the pass stopped before and every read so far filled its block (a large file, read
  // no further than it had to be); otherwise the bytes read and that the file gives no size ("23 bytes
  // read; the file gives no size"): its reads contradict the size it gives.
  std::string
  Extent() const;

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
  // The pass going on, or the last one: the bytes it read, whether it read to the file's end, and
  // whether a read came back with less than its block before that end.
  std::uint64_t m_PassBytes = 0;
  bool          m_PassEnded = false;
  bool          m_PassShort = false;
};
} // namespace kelvix

#endif
