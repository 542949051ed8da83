// The reader program's side of a read (reading/ReaderProcess.h is the workstation's): records on
// descriptor 3, bulk data into the memory file at descriptor 4.
#ifndef KELVIX_READER_READERCHANNEL_H
#define KELVIX_READER_READERCHANNEL_H

#include "formats/itkFilesOfARead.h"

#include <itkCommand.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvix
{
namespace reading
{
namespace channel
{
// Prepares the process for a read: an address space of at most `memoryBytes` and at most `cpuSeconds`
// of processor time (0: as they are), no core file, what std::cout and std::cerr receive sent as
// records (the workstation prints it), and an allocation that fails reported before it raises
// std::bad_alloc.
void
Open(std::uint64_t memoryBytes, std::uint64_t cpuSeconds = 0);

// How far the read has come, from 0 to 1. The workstation hears one run from 0 to 1, never backwards:
// a value below one sent before is not sent, nor one that moved on by less than a percent.
void
Progress(float progress);
// How far a step the toolkit's reader does not report has come, from 0 to 1 (ReadingProcess::
// NoteProgress): the steps before the toolkit's reader reads (the checks) take the first half of the
// run, those of the read the rest from wherever the checks left it, as the toolkit's reader's own
// progress does (ProgressCommand).
void
StepProgress(float fraction);
// A step of the read that took a share of the run of its own (the making of a large volume's pages)
// is done: the fractions of the steps that follow, and the toolkit's reader's, run from where it left
// the run to the end of it.
void
GoOnFromHere();
// The file opened now: a reader that dies is said to have died on the last one named.
void
Reading(const std::string & file);
// A file of the read and its state as the read first asked about it: a reader that dies on a file
// changed since is said to have read a file that changed, not a damaged one.
void
Noted(const std::string & file, const itk::FileState & state);
// An allocation of `bytes` passed the memory bound (said before std::bad_alloc is raised).
void
NoMemory(std::uint64_t bytes);
// The memory file of what is handed over could not grow to `bytes`: the file-size limit (ulimit -f)
// is lower. Refused naming the limit; the program then ends.
[[noreturn]] void
FileSizeLimitMet(std::uint64_t bytes);
// The road's refusal; the program then ends.
[[noreturn]] void
Refuse(const std::string & description);
// Writes `size` bytes at `offset` of the memory file.
void
WriteData(std::uint64_t offset, const void * data, std::uint64_t size);
// The result's description, the last record; the program then ends at once (no static destruction,
// in which a late worker of a toolkit's thread pool could still fail). A description longer than a
// record may hold (wire::RecordMost) is refused instead, naming the last file named.
[[noreturn]] void
Done(const std::string & description);

// A command for a process object's progress events that sends them on.
itk::Command::Pointer
ProgressCommand();

// The reader program started once as the workstation's reader server ("--serve", its socket at
// descriptor 3): a single-threaded process that reads no file itself and, for each read asked, starts
// a reader of its own by fork, which runs `readerMain` with the read's arguments, in the workstation's
// working folder, its records' pipe and memory file at descriptors 3 and 4, in a process group of its
// own, ended with the server. It hands the workstation a process descriptor of each reader and tells
// it how each ended, after it has ended the rest of the reader's group. Returns when the workstation
// goes, having ended the reader that ran.
int
Serve(int (*readerMain)(int, char **), const char * program);
} // namespace channel
} // namespace reading
} // namespace kelvix

#endif
