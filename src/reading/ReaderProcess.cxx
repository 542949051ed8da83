#include "reading/ReaderProcess.h"

#include "ReaderActivity.h"
#include "ReaderServerLink.h"

#include "formats/itkFilesOfARead.h"
#include "formats/itkKelvixRefusal.h"
#include "wire/ReaderWire.h"

#include <itkMacro.h>
#include <itkProcessObject.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using itk::Refuse;

std::string
SystemError(const std::string & what)
{
  return "Cannot start the file reader (" + what + "): " + std::strerror(errno);
}

Clock::duration
Seconds(double seconds)
{
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Passes progress on as a process object's events, which is what the workstation's progress commands
// listen to.
class ReaderProgress : public itk::ProcessObject
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ReaderProgress);
  using Self = ReaderProgress;
  using Superclass = itk::ProcessObject;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(ReaderProgress, ProcessObject);

  void
  Report(float progress)
  {
    this->UpdateProgress(progress);
  }

protected:
  ReaderProgress() = default;
  ~ReaderProgress() override = default;
};

std::mutex &
SettingsMutex()
{
  static std::mutex mutex;
  return mutex;
}
// One read at a time talks to the server.
std::mutex &
ReadMutex()
{
  static std::mutex mutex;
  return mutex;
}
// A read started while this thread reads (a callback that the window ran during the read) would wait
// for the read it interrupts.
thread_local bool t_Reading = false;

ReaderServerLink &
TheServer()
{
  static ReaderServerLink server;
  return server;
}
struct Settings
{
  std::string                 program;
  std::optional<ReaderLimits> limits;
  ReadWatcher *               watcher = nullptr;
};
Settings &
TheSettings()
{
  static Settings settings;
  return settings;
}
Settings
CurrentSettings()
{
  const std::lock_guard<std::mutex> lock(SettingsMutex());
  return TheSettings();
}

std::uint64_t
MachineMemory()
{
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

// The memory file of the last read whose result is no longer used, its pages kept for the next read:
// a new process's pages cost as much to make as to fill. No more than 256 MB are kept, however large
// the result was: a study's memory is the user's.
class MemoryFilePool
{
public:
  static constexpr std::uint64_t Most = std::uint64_t{ 256 } << 20;

  static void
  GiveBack(int fd)
  {
    struct stat         info;
    const std::uint64_t size = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    int                 closed = fd;
    {
      const std::lock_guard<std::mutex> lock(Mutex());
      if (size > 0 && size <= Most && size >= Kept().size)
      {
        std::swap(closed, Kept().fd);
        Kept().size = size;
      }
    }
    if (closed >= 0)
      ::close(closed);
  }
  // The kept file, or a new one.
  static int
  Take()
  {
    {
      const std::lock_guard<std::mutex> lock(Mutex());
      if (Kept().fd >= 0)
      {
        const int fd = Kept().fd;
        Kept() = Slot();
        return fd;
      }
    }
    return ::memfd_create("kelvix-read", MFD_CLOEXEC);
  }

private:
  struct Slot
  {
    int           fd = -1;
    std::uint64_t size = 0;
  };
  static std::mutex &
  Mutex()
  {
    static std::mutex mutex;
    return mutex;
  }
  static Slot &
  Kept()
  {
    static Slot slot;
    return slot;
  }
};

// What the records of one read said.
struct Heard
{
  std::string reading; // the last file the reader said it opened: the one a refusal names
  // A digest of every file it said it opened, to tell a file it names anew from one it named before:
  // the names themselves (a record may hold 16 MB) are not kept.
  std::unordered_set<std::size_t> named;
  std::string                     refusal;
  std::string                     done;
  float                           progress = 0.0f; // the farthest it said it has come
  // Its verdict, the first it gave: a refusal, or the last record of a read that succeeded. A reader
  // that says more after it is broken, and is not heard on that.
  bool          refused = false;
  bool          finished = false;
  bool          noMemory = false;
  std::uint64_t memoryAsked = 0;   // the allocation that passed the bound, when the reader knew it
  std::uint64_t memoryBound = 0;   // the bound on its address space it met, when it had one
  std::uint64_t tooLong = 0;       // a record longer than any a reader sends: the reader is broken
  bool          cancelled = false; // the user cancelled the read before its reader started
  // The files of the read and their states as it first asked about them, to tell, once a reader has
  // died, a file that changed under it from a damaged one; their names up to a bound in all.
  std::vector<std::pair<std::string, itk::FileState>> noted;
  std::size_t                                         notedBytes = 0;

  bool
  Verdict() const
  {
    return refused || finished;
  }
};

// Takes one record; true when it shows the read going on: progress beyond any it said before, a file
// it had not opened before. Text is not progress, nor is saying again what it said already: a reader
// that only prints, or repeats itself, is no nearer its end.
bool
Hear(char kind, const std::string & payload, Heard & heard, ReaderProgress * progress)
{
  switch (kind)
  {
    case wire::Progress:
    {
      float value = 0.0f;
      if (payload.size() == sizeof(float))
        std::memcpy(&value, payload.data(), sizeof(value));
      if (!std::isfinite(value) || value <= heard.progress)
        return false;
      heard.progress = std::min(value, 1.0f);
      if (progress)
        progress->Report(heard.progress);
      return true;
    }
    case wire::Reading:
      heard.reading = payload;
      return heard.named.insert(std::hash<std::string_view>()(payload)).second;
    case wire::Noted:
    {
      // A state and the name of a file that exists: what a reader says is checked before it is kept.
      constexpr std::size_t stateBytes = sizeof(itk::FileState);
      constexpr std::size_t notedMost = std::size_t{ 64 } << 20;
      if (payload.size() <= stateBytes || payload.find('\0', stateBytes) != std::string::npos ||
          heard.notedBytes + payload.size() > notedMost)
        return false;
      itk::FileState state;
      std::memcpy(&state, payload.data(), stateBytes);
      heard.noted.emplace_back(payload.substr(stateBytes), state);
      heard.notedBytes += payload.size();
      return false;
    }
    case wire::Output:
      std::cout << payload << std::flush;
      return false;
    case wire::ErrorText:
      std::cerr << payload << std::flush;
      return false;
    case wire::Refused:
      if (!heard.Verdict())
      {
        heard.refused = true;
        heard.refusal = payload;
      }
      return false;
    case wire::NoMemory:
      heard.noMemory = true;
      if (payload.size() == 2 * sizeof(std::uint64_t))
      {
        std::memcpy(&heard.memoryAsked, payload.data(), sizeof(std::uint64_t));
        std::memcpy(&heard.memoryBound, payload.data() + sizeof(std::uint64_t), sizeof(std::uint64_t));
      }
      return false;
    case wire::Done:
      if (!heard.Verdict())
      {
        heard.finished = true;
        heard.done = payload;
      }
      return false;
    default:
      return false;
  }
}

// Takes the complete records at the front of `buffer`; true when one showed the read going on. A
// record longer than any a reader sends is not waited for: `heard` says so.
bool
HearAll(std::string & buffer, Heard & heard, ReaderProgress * progress)
{
  bool        going = false;
  std::size_t at = 0;
  while (buffer.size() - at >= 5)
  {
    std::uint32_t length;
    std::memcpy(&length, buffer.data() + at + 1, sizeof(length));
    if (length > wire::RecordMost)
    {
      heard.tooLong = length;
      break;
    }
    if (buffer.size() - at - 5 < length)
      break;
    going = Hear(buffer[at], buffer.substr(at + 5, length), heard, progress) || going;
    at += 5 + length;
  }
  buffer.erase(0, at);
  return going;
}

// A reader running: its process, its records and its memory file.
struct Launched
{
  ProcessHandle reader;
  Descriptor    records;
  Descriptor    data;
};

// How the listening to a reader ended.
enum class Ending
{
  Ended,     // the reader ended by itself
  Silent,    // it neither reported nor worked until its deadline, and was ended
  Stopped,   // the same, while it was stopped from outside
  Cancelled, // the user cancelled the read, and it was ended
  Broken,    // it sent a record longer than any a reader sends, and was ended
};

// Kept above the numbers the reader gets its descriptors at, so that giving it one cannot overwrite
// another.
int
Above(int fd)
{
  const int moved = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 10) : -1;
  if (fd >= 0)
    ::close(fd);
  return moved;
}

// Gives `launched` a new memory file and a new pipe for its reader's records; the pipe's writing end.
Descriptor
OpenReaderChannels(Launched & launched)
{
  launched.data = Descriptor(Above(MemoryFilePool::Take()));
  if (launched.data.Get() < 0)
    Refuse(SystemError("memory file"));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    Refuse(SystemError("pipe"));
  launched.records = Descriptor(Above(ends[0]));
  Descriptor recordsOut(Above(ends[1]));
  if (launched.records.Get() < 0 || recordsOut.Get() < 0)
    Refuse(SystemError("pipe"));
  return recordsOut;
}

// Starts the reader of `request` (the server first, or again when it has gone), the window's events
// turning `meanwhile`.
Launched
Launch(const ReaderRequest &               request,
       const ReaderLimits &                limits,
       const std::string &                 program,
       const ReaderServerLink::Meanwhile & meanwhile)
{
  server::Request asked;
  asked.words = { "--memory", std::to_string(limits.memoryBytes), "--cpu", std::to_string(limits.cpuSeconds) };
  asked.words.insert(asked.words.end(), request.arguments.begin(), request.arguments.end());
  const Descriptor folder(Above(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
  if (folder.Get() < 0)
    Refuse(SystemError("pipe"));
  // A server that has gone is started again, once. The read sent again has a pipe and a memory file of
  // its own: the server may have gone after it started a reader, which wrote into the first ones (the
  // start of a record, a verdict) before it went with its server.
  ReaderServerLink & server = TheServer();
  for (int attempt = 0; attempt < 2; ++attempt)
  {
    Launched         launched;
    const Descriptor recordsOut = OpenReaderChannels(launched);
    const int        fds[server::RequestDescriptors] = { recordsOut.Get(), launched.data.Get(), folder.Get() };
    if (!server.Start(program))
      Refuse(SystemError(program));
    if (auto reader = server.StartReader(asked, fds, std::max(limits.seconds, 1.0), meanwhile))
    {
      launched.reader = std::move(*reader);
      return launched;
    }
  }
  Refuse("Cannot read " + request.file + ": the file reader " + program + " does not answer");
}

// Ends the reader: its process descriptor names it alone. Without one (a kernel too old to give it),
// the server is stopped, which ends its readers with it.
void
EndReader(const Launched & launched)
{
  if (launched.reader.fd.Get() >= 0)
    launched.reader.Signal(SIGKILL);
  else
    TheServer().Stop();
}

// Hears the reader until it ends, goes silent past its deadline or is cancelled; the window hears of
// the read at least ten times a second.
Ending
Listen(Launched & launched, const ReaderRequest & request, const ReaderLimits & limits, Heard & heard)
{
  ReaderProgress::Pointer progress;
  if (request.progress)
  {
    progress = ReaderProgress::New();
    progress->AddObserver(itk::ProgressEvent(), request.progress);
    progress->Report(0.0f);
  }
  ReadWatcher * const watcher = CurrentSettings().watcher;
  auto                cancelled = [&] { return heard.cancelled || (watcher && watcher->Cancelled(heard.progress)); };
  std::string         buffer;
  std::string         chunk(1 << 16, '\0');
  const auto          quiet = Seconds(limits.seconds);
  auto                deadline = Clock::now() + quiet;
  auto                sampled = Clock::now();
  ReaderActivity      activity = ReaderActivity::Of(launched.reader.pid);
  for (;;)
  {
    if (cancelled())
    {
      EndReader(launched);
      return Ending::Cancelled;
    }
    const auto now = Clock::now();
    if (now - sampled >= std::chrono::milliseconds(500))
    {
      // A reader that works is never stopped, whatever it says; one that only talks is.
      const ReaderActivity later = ReaderActivity::Of(launched.reader.pid);
      if (activity.WorkedUntil(later, std::chrono::duration<double>(now - sampled).count()))
        deadline = now + quiet;
      activity = later;
      sampled = now;
    }
    if (now >= deadline)
    {
      const bool stopped = ReaderActivity::Of(launched.reader.pid).stopped;
      EndReader(launched);
      return stopped ? Ending::Stopped : Ending::Silent;
    }
    const auto wait = std::min<long long>(
      100, std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
    pollfd    wanted[2] = { { launched.records.Get(), POLLIN, 0 }, { launched.reader.fd.Get(), POLLIN, 0 } };
    const int ready = ::poll(wanted, launched.reader.fd.Get() >= 0 ? 2 : 1, static_cast<int>(wait));
    if (ready < 0 && errno != EINTR)
      return Ending::Ended;
    if (ready <= 0)
      continue;
    // Gone: what it wrote before it went is taken without waiting for the rest of its group, which may
    // hold the pipe (its server ends them).
    const bool gone = wanted[1].revents != 0;
    if (gone)
      ::fcntl(launched.records.Get(), F_SETFL, ::fcntl(launched.records.Get(), F_GETFL) | O_NONBLOCK);
    for (;;)
    {
      const ssize_t n = ::read(launched.records.Get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
      {
        if (n == 0 || gone)
          return Ending::Ended;
        break;
      }
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      if (HearAll(buffer, heard, progress.GetPointer()))
        deadline = Clock::now() + quiet;
      if (heard.tooLong > 0)
      {
        EndReader(launched);
        return Ending::Broken;
      }
      if (!gone && static_cast<std::size_t>(n) < chunk.size())
        break;
    }
  }
}

// "... beyond the 12 GB of memory a read may take": the bound the reader met, the read's own or the
// user's (ulimit -v), whichever is lower.
std::string
MemoryBound(const ReaderLimits & limits, const Heard & heard)
{
  if (heard.memoryBound > 0 && (limits.memoryBytes == 0 || heard.memoryBound < limits.memoryBytes))
    return "the " + itk::MemorySize(heard.memoryBound) +
           " of address space the user's own limit gives a program (ulimit -v), so the file is damaged or too large "
           "for that limit";
  return "the " + itk::MemorySize(limits.memoryBytes) +
         " of memory a read may take, so the file is damaged or too large";
}

// "<file> could not be read: ..." for a reader that failed, by what became of it.
[[noreturn]] void
RefuseFailed(const ReaderRequest & request,
             const ReaderLimits &  limits,
             const Heard &         heard,
             Ending                ending,
             std::optional<int>    status)
{
  const std::string & file = heard.reading.empty() ? request.file : heard.reading;
  const std::string & format = request.format;
  const std::string   seconds = std::to_string(static_cast<long long>(std::lround(limits.seconds)));
  // A toolkit ended or stalled by a file changed under it: the file is not to blame.
  const auto refuseWhereChanged = [&heard] {
    for (const auto & [path, before] : heard.noted)
      if (const std::optional<itk::FileState> now = itk::FileState::Of(path); now)
        if (std::string words = itk::FilesOfARead::WordsOfChange(path, before, *now); !words.empty())
          Refuse(words);
  };
  if (ending == Ending::Broken)
    Refuse("Cannot read " + request.file + ": the file reader failed: it sent a record of " +
           std::to_string(heard.tooLong) + " bytes, more than the " + std::to_string(wire::RecordMost) +
           " bytes a record may hold");
  if (ending == Ending::Stopped)
    Refuse(file + " was not read: its reader was stopped from outside (SIGSTOP) and did not go on for " + seconds +
           " s, so it was ended");
  if (ending == Ending::Silent)
  {
    refuseWhereChanged();
    Refuse(file + " could not be read: the " + format + " reader made no progress on it for " + seconds +
           " s and was stopped, so the file is damaged or cannot be read where it lies");
  }
  if (heard.noMemory)
    refuseWhereChanged();
  if (heard.noMemory && heard.memoryAsked > 0)
    Refuse(file + " could not be read: the " + format + " reader needed " + itk::MemorySize(heard.memoryAsked) +
           " more for its volume, beyond " + MemoryBound(limits, heard));
  if (heard.noMemory)
    Refuse(file + " could not be read: the " + format + " reader needed more than " + MemoryBound(limits, heard));
  // Without the server's word (it was ended, and its readers with it), nothing tells the file is to
  // blame.
  if (!status)
    Refuse(file + " was not read: the file reader was ended from outside; the machine may be short of memory");
  const int signal = WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
  // A slow read of a sound file meets the bound as well as a toolkit looping on a damaged one.
  if (signal == SIGXCPU)
    Refuse(file + " could not be read: the " + format + " reader used more than " + std::to_string(limits.cpuSeconds) +
           " s of processor time on it, the most a read of it may take, and was stopped");
  // Ended by someone else: a user's kill, or (SIGKILL) the kernel's out-of-memory killer. The file is
  // not to blame.
  const std::string outside = file + " was not read: its reader was ended from outside (SIG" +
                              std::string(signal > 0 ? sigabbrev_np(signal) : "") + ")";
  if (signal == SIGKILL)
    Refuse(outside + "; the machine may be short of memory");
  if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGQUIT)
    Refuse(outside);
  refuseWhereChanged();
  Refuse(file + " could not be read: the " + format + " reader stopped on it, so the file is damaged");
}
} // namespace

HandedOver::HandedOver(int fd)
    : m_Fd(fd)
{}

HandedOver::~HandedOver() { MemoryFilePool::GiveBack(m_Fd); }

void
HandedOver::KeepOnly(std::vector<std::pair<std::uint64_t, std::uint64_t>> parts) const
{
  struct stat info;
  if (::fstat(m_Fd, &info) != 0)
    return;
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::sort(parts.begin(), parts.end());
  std::uint64_t from = 0;
  auto          free = [&](std::uint64_t to) {
    // Whole pages only: a part's first and last pages stay.
    const std::uint64_t first = (from + page - 1) / page * page, last = to / page * page;
    if (last > first)
      ::fallocate(
        m_Fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(first), static_cast<off_t>(last - first));
  };
  for (const auto & [offset, bytes] : parts)
  {
    if (offset > from)
      free(offset);
    from = std::max(from, offset + bytes);
  }
  free(static_cast<std::uint64_t>(info.st_size) + page);
}

std::shared_ptr<SharedBlock>
HandedOver::Map(std::uint64_t offset, std::uint64_t bytes) const
{
  struct stat info;
  if (::fstat(m_Fd, &info) != 0 || offset % static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) != 0 ||
      offset > static_cast<std::uint64_t>(info.st_size) || bytes > static_cast<std::uint64_t>(info.st_size) - offset)
    throw std::runtime_error("the reader's result is not where it says");
  // A mapping has a byte at least; populated at once: the pages are in memory already, and every one of
  // them will be read.
  const auto size = static_cast<std::size_t>(std::max<std::uint64_t>(bytes, 1));
  void *     address =
    ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_Fd, static_cast<off_t>(offset));
  if (address == MAP_FAILED)
    throw std::runtime_error(std::string("its result cannot be mapped: ") + std::strerror(errno));
  return std::make_shared<SharedBlock>(address, size, shared_from_this());
}

SharedBlock::SharedBlock(void * address, std::size_t size, std::shared_ptr<const HandedOver> file)
    : m_Address(address)
    , m_Size(size)
    , m_File(std::move(file))
{}

SharedBlock::~SharedBlock() { ::munmap(m_Address, m_Size); }

ReaderLimits
DefaultLimits(std::uint64_t inputBytes)
{
  ReaderLimits limits;
  limits.seconds = 20.0 + static_cast<double>(inputBytes) / double(8u << 20);
  limits.memoryBytes = std::max<std::uint64_t>(MachineMemory() / 2, std::uint64_t{ 2 } << 30);
  limits.cpuSeconds = 120 + inputBytes / (std::uint64_t{ 1 } << 20);
  return limits;
}

void
WatchReads(ReadWatcher * watcher)
{
  const std::lock_guard<std::mutex> lock(SettingsMutex());
  TheSettings().watcher = watcher;
}

void
TellResultRefused()
{
  if (ReadWatcher * const watcher = CurrentSettings().watcher)
    watcher->Refused();
}

std::string
ReaderProgramPath()
{
  const std::string chosen = CurrentSettings().program;
  if (!chosen.empty())
    return chosen;
  std::error_code error;
  const fs::path  self = fs::read_symlink("/proc/self/exe", error);
  return ReaderProgramPath(error ? std::string() : self.parent_path().string());
}

std::string
ReaderProgramPath(const std::string & programFolder)
{
  // One that cannot be run (a copy that lost its mode) is passed over.
  std::error_code error;
  const fs::path  beside = fs::path(programFolder) / "kelvix-reader";
  if (!programFolder.empty() && fs::is_regular_file(beside, error) && ::access(beside.c_str(), X_OK) == 0)
    return beside.string();
  return KELVIX_READER_PROGRAM;
}

void
UseReaderProgram(const std::string & path)
{
  const std::lock_guard<std::mutex> reading(ReadMutex());
  {
    const std::lock_guard<std::mutex> lock(SettingsMutex());
    TheSettings().program = path;
  }
  // Its server takes the environment of the moment it starts: a new one with the next read.
  TheServer().Stop();
}

std::uint64_t
InputBytes(const std::string & path)
{
  std::error_code error;
  if (fs::is_regular_file(path, error))
  {
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
  }
  std::uint64_t total = 0;
  if (fs::is_directory(path, error))
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    {
      std::error_code sizeError;
      if (it->is_regular_file(sizeError))
      {
        const auto size = it->file_size(sizeError);
        total += sizeError ? 0 : size;
      }
    }
  return total;
}

void
UseReaderLimits(const std::optional<ReaderLimits> & limits)
{
  const std::lock_guard<std::mutex> lock(SettingsMutex());
  TheSettings().limits = limits;
}

ReaderResult
RunReader(const ReaderRequest & request)
{
  const std::optional<ReaderLimits> chosen = CurrentSettings().limits;
  return RunReader(request, chosen ? *chosen : DefaultLimits(request.inputBytes));
}

ReaderResult
RunReader(const ReaderRequest & request, const ReaderLimits & limits)
{
  const std::string program = ReaderProgramPath();
  std::error_code   error;
  if (!fs::is_regular_file(program, error))
    Refuse("Cannot read " + request.file + ": the file reader " + program + " is missing");
  // A name from a working folder that has been removed names nothing any more.
  if (!request.file.empty() && request.file[0] != '/' && fs::current_path(error).empty() && error)
    Refuse("Cannot read " + request.file + ": the working folder it is named from has been removed");
  if (t_Reading)
    Refuse("Cannot read " + request.file + ": another file is being read");
  const std::lock_guard<std::mutex> reading(ReadMutex());
  struct ReadingHere
  {
    ReadingHere() { t_Reading = true; }
    ~ReadingHere() { t_Reading = false; }
  } here;
  ReadWatcher * const watcher = CurrentSettings().watcher;
  struct Watching
  {
    ReadWatcher * watcher;
    ~Watching()
    {
      if (watcher)
        watcher->End();
    }
  } watching{ watcher };
  if (watcher)
    watcher->Begin(request.file);

  Heard heard;
  // While the workstation waits for the server (a reader ended in a disk's uninterruptible wait goes
  // when the disk answers), the window goes on showing the read; a cancel then ends the reader as soon
  // as it has started, or changes nothing once it has ended.
  const auto meanwhile = [&] {
    if (watcher && watcher->Cancelled(heard.progress))
      heard.cancelled = true;
  };
  Launched     launched = Launch(request, limits, program, meanwhile);
  const Ending ending = Listen(launched, request, limits, heard);
  // How it ended, as the server saw it once it had ended the rest of the reader's group. A server that
  // gives no word is stopped, and the records alone decide.
  const std::optional<int> status = TheServer().Ended(launched.reader.pid, std::max(limits.seconds, 30.0), meanwhile);
  if (ending == Ending::Cancelled)
  {
    itk::ProcessAborted cancel(__FILE__, __LINE__);
    cancel.SetDescription("The read of " + request.file + " was cancelled");
    throw cancel;
  }
  const bool endedWell = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  // A refusal of the reader's own, unless it came of the read's memory bound, which the workstation
  // names with what the volume needed.
  if (ending == Ending::Ended && heard.refused && heard.memoryAsked == 0)
    Refuse(heard.refusal);
  if (ending == Ending::Ended && heard.finished && endedWell)
  {
    ReaderResult result;
    result.description = heard.done;
    result.data = std::make_shared<HandedOver>(launched.data.Release());
    return result;
  }
  RefuseFailed(request, limits, heard, ending, status);
}
} // namespace reading
} // namespace kelvix
