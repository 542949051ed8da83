// The reader program's side of a read (ReaderProcess.h is the workstation's): records on descriptor
// 3, bulk data into the memory file at descriptor 4.
#ifndef KELVIX_READING_READERCHANNEL_H
#define KELVIX_READING_READERCHANNEL_H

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
// Prepares the process for a read: an address space of at most `memoryBytes` (0: as it is), no core
// file, what std::cout and std::cerr receive sent as records (the workstation prints it), and an
// allocation that fails reported before it raises std::bad_alloc.
void
Open(std::uint64_t memoryBytes);

void
Progress(float progress);
// The file opened now: a reader that dies is said to have died on the last one named.
void
Reading(const std::string & file);
// The road's refusal; the program then ends.
[[noreturn]] void
Refuse(const std::string & description);
// Writes `size` bytes at `offset` of the memory file.
void
WriteData(std::uint64_t offset, const void * data, std::uint64_t size);
// The result's description, the last record; the program then ends at once (no static destruction,
// in which a late worker of a toolkit's thread pool could still fail).
[[noreturn]] void
Done(const std::string & description);

// A command for a process object's progress events that sends them on (changes of a percent or more).
itk::Command::Pointer
ProgressCommand();

// Large blocks of memory set aside in the memory file, for the reader program's allocator: what a read
// allocates in large blocks (the toolkits' arrays) is then handed over where it lies, in pages an
// earlier read may have filled already. LendLarge gives none (null) before the read begins or when the
// file cannot grow; ReturnLarge is false for memory it did not lend; LargeSize 0 likewise.
void *
LendLarge(std::size_t bytes, bool zeroed);
bool
ReturnLarge(void * block);
std::size_t
LargeSize(const void * block);

// The reader program started once as the workstation's reader server ("--serve", its socket at
// descriptor 3): a single-threaded process that reads no file itself and, for each read asked, starts
// a reader of its own by fork, which runs `readerMain` with the read's arguments, in the workstation's
// working folder, its records' pipe and memory file at descriptors 3 and 4, in a process group of its
// own. It tells the workstation each reader's process id, and how it ended. Returns when the
// workstation goes.
int
Serve(int (*readerMain)(int, char **), const char * program);
} // namespace channel
} // namespace reading
} // namespace kelvix

#endif
