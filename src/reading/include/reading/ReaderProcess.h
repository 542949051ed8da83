// Each file from outside is read once, by a reader program in a process of its own: a file that
// crashes a toolkit's reader, loops in it or makes it take all memory ends that process, never the
// workstation. The workstation starts the program once as its reader server (posix_spawn, not a fork
// of its own threads and memory), which forks a reader for each read; it hears the reader's progress
// and what it prints, and takes the result from a memory file the reader fills once. A reader that
// dies, passes its memory or processor bound, ends without saying it is done, or neither reports nor
// works past its deadline is ended, its whole process group with it, and the read is refused naming the
// file and its format. Only a process certainly still the reader is ever signalled: the workstation
// holds a process descriptor of it, and only its server, which reaps it, ends the rest of its group.
#ifndef KELVIX_READING_READERPROCESS_H
#define KELVIX_READING_READERPROCESS_H

#include "watch/ReadWatcher.h"

#include <itkCommand.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvix
{
namespace reading
{
class HandedOver;

// Bytes a read handed over, mapped into the workstation's memory and unmapped with the last owner.
class SharedBlock
{
public:
  SharedBlock(void * address, std::size_t size, std::shared_ptr<const HandedOver> file = nullptr);
  ~SharedBlock();
  SharedBlock(const SharedBlock &) = delete;
  SharedBlock &
  operator=(const SharedBlock &) = delete;

  char *
  Data() const
  {
    return static_cast<char *>(m_Address);
  }
  std::size_t
  Size() const
  {
    return m_Size;
  }

private:
  void *                            m_Address;
  std::size_t                       m_Size;
  std::shared_ptr<const HandedOver> m_File;
};

// What a read may take.
struct ReaderLimits
{
  // The reader is ended when for this long it neither reports (progress, a file opened: not text) nor
  // works (its processor time, its wait for a processor or a disk, the bytes it reads do not advance).
  double seconds = 0;
  // Its address space; 0 leaves it as the workstation's own.
  std::uint64_t memoryBytes = 0;
  // Its processor time, all its threads together, in seconds; 0 leaves it as the workstation's own.
  std::uint64_t cpuSeconds = 0;
};

// The limits of a read of `inputBytes` bytes: 20 s, and a further second for every 8 MB, neither
// reporting nor working; half of the machine's memory, and no less than 2 GiB; 120 s of processor
// time and a further second for every megabyte.
ReaderLimits
DefaultLimits(std::uint64_t inputBytes);

// What the window does while a read runs (watch/ReadWatcher.h).
using ReadWatcher = kelvix::ReadWatcher;

// Makes `watcher` watch every read from now on (null: none), on the thread that reads: its Cancelled is
// called when a read begins and then at least ten times a second until it ends. It must outlive the
// reads it watches.
void
WatchReads(ReadWatcher * watcher);

// Tells the watcher, if any, that the result of the read that ended last was refused: it did not hold
// what the reader said it did.
void
TellResultRefused();

struct ReaderRequest
{
  std::vector<std::string> arguments; // the road and its arguments, as the reader program takes them
  std::string              file;      // the file or folder read, for messages
  std::string              format;    // its format in the user's words ("NRRD", "legacy VTK")
  std::uint64_t            inputBytes = 0;
  itk::Command *           progress = nullptr; // hears progress events of a process object
};

// The memory file a reader filled: what it handed over, mapped a part at a time. When nothing of it is
// used any more, its pages serve the next read (a new process's memory costs its pages to be made and
// cleared, as a long-running workstation's freed memory does not).
class HandedOver : public std::enable_shared_from_this<HandedOver>
{
public:
  explicit HandedOver(int fd);
  ~HandedOver();
  HandedOver(const HandedOver &) = delete;
  HandedOver &
  operator=(const HandedOver &) = delete;

  // `bytes` from `offset` (a multiple of the page size), mapped. Raises std::runtime_error when the
  // reader handed over no such part.
  std::shared_ptr<SharedBlock>
  Map(std::uint64_t offset, std::uint64_t bytes) const;

  // Frees the pages outside the parts given (offset and bytes each): what the result does not use.
  void
  KeepOnly(std::vector<std::pair<std::uint64_t, std::uint64_t>> parts) const;

private:
  int m_Fd;
};

struct ReaderResult
{
  std::string                 description; // what the reader said of its result
  std::shared_ptr<HandedOver> data;        // what it handed over
};

// Runs the reader program on `request` within `limits` (DefaultLimits when none are given) and
// returns its result. Raises itk::ExceptionObject with the reader's refusal, or with what became of a
// reader that failed: "<file> could not be read: the <format> reader stopped on it, so the file is
// damaged" (and the same for memory, processor time and a reader gone quiet; "<file> was not read:
// its reader was ended from outside ..." for a reader someone else ended), and itk::ProcessAborted
// when the watcher said the user cancelled. No reader process is left running.
ReaderResult
RunReader(const ReaderRequest & request);
ReaderResult
RunReader(const ReaderRequest & request, const ReaderLimits & limits);

// The reader program: "kelvix-reader" beside the running program when it is there and may be run,
// otherwise where the build put it.
std::string
ReaderProgramPath();
// The same for a program in `programFolder`.
std::string
ReaderProgramPath(const std::string & programFolder);

// Makes `path` the reader program (tests run programs that fail on purpose); an empty path goes back
// to ReaderProgramPath().
void
UseReaderProgram(const std::string & path);

// Makes `limits` those of every read (tests shorten them); none goes back to DefaultLimits.
void
UseReaderLimits(const std::optional<ReaderLimits> & limits);

// The size of a file, or of the regular files of a folder together (0 when there is nothing).
std::uint64_t
InputBytes(const std::string & path);
} // namespace reading
} // namespace kelvix

#endif
