#include "reading/ReaderProcess.h"

#include "ReaderServerWire.h"
#include "ReaderWire.h"

#include <itkMacro.h>
#include <itkProcessObject.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/socket.h>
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
#include <sstream>
#include <stdexcept>

extern char ** environ;

namespace kelvix
{
namespace reading
{
namespace
{
namespace fs = std::filesystem;

[[noreturn]] void
Refuse(const std::string & description)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, description, ITK_LOCATION);
}

std::string
SystemError(const std::string & what)
{
  return "Cannot start the file reader (" + what + "): " + std::strerror(errno);
}

// A descriptor closed when it goes.
class Descriptor
{
public:
  explicit Descriptor(int fd = -1)
      : m_Fd(fd)
  {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &
  operator=(const Descriptor &) = delete;
  int
  Get() const
  {
    return m_Fd;
  }
  void
  Close()
  {
    if (m_Fd >= 0)
      ::close(m_Fd);
    m_Fd = -1;
  }

private:
  int m_Fd;
};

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

// The reader server (ReaderChannel.h): started once, with posix_spawn, and asked for a reader by each
// read. One read at a time: the server waits for each reader it starts.
class ReaderServer
{
public:
  ~ReaderServer() { Stop(); }

  // Starts `program` as the server unless it serves already. False when it cannot be started.
  bool
  Start(const std::string & program)
  {
    if (m_Pid > 0 && program == m_Program)
      return true;
    Stop();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
      return false;
    Descriptor mine(ends[0]);
    Descriptor theirs(ends[1]);
    // The server gets its socket at 3, nothing to read on its input, a process group of its own and
    // the default handling of every signal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), wire::RecordDescriptor);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string         serve = "--serve";
    std::string         name = program;
    std::vector<char *> argv{ name.data(), serve.data(), nullptr };
    pid_t               pid = -1;
    const int           spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
    {
      errno = spawned;
      return false;
    }
    m_Pid = pid;
    m_Socket = ::dup(mine.Get());
    ::fcntl(m_Socket, F_SETFD, FD_CLOEXEC);
    m_Program = program;
    return true;
  }

  void
  Stop()
  {
    if (m_Socket >= 0)
      ::close(m_Socket);
    m_Socket = -1;
    if (m_Pid > 0)
    {
      ::kill(m_Pid, SIGKILL);
      int status;
      while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR)
      {}
    }
    m_Pid = -1;
    m_Program.clear();
  }

  // A reader for `request`, with its records' pipe and memory file; its process id, or -1 when the
  // server cannot start one (it is then stopped).
  pid_t
  StartReader(const server::Request & request, int records, int data)
  {
    const int     fds[2] = { records, data };
    server::Reply reply;
    // A server that has gone (its socket says so at once) is told by its missing answer.
    if (m_Socket < 0 || !server::Send(m_Socket, request, fds) || !ReplyOf('S', -1, reply, 30000) || reply.pid <= 0)
    {
      Stop();
      return -1;
    }
    return reply.pid;
  }

  // How `reader` ended (its wait status) within `seconds`; none when the server said nothing.
  std::optional<int>
  Ended(pid_t reader, double seconds)
  {
    server::Reply reply;
    if (!ReplyOf('W', reader, reply, static_cast<int>(seconds * 1000)))
      return std::nullopt;
    return reply.value;
  }

private:
  // The next reply of `kind` (for `pid`, unless -1), skipping what an earlier read left unheard.
  bool
  ReplyOf(char kind, pid_t pid, server::Reply & reply, int milliseconds)
  {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
      const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left < 0 || m_Socket < 0 || !server::ReceiveReply(m_Socket, reply, static_cast<int>(left)))
        return false;
      if (reply.kind == kind && (pid < 0 || reply.pid == pid))
        return true;
    }
  }

  pid_t       m_Pid = -1;
  int         m_Socket = -1;
  std::string m_Program;
};

// A reader and its group, ended whatever the way out.
class Reader
{
public:
  explicit Reader(pid_t pid)
      : m_Pid(pid)
  {}
  ~Reader() { End(); }
  Reader(const Reader &) = delete;
  Reader &
  operator=(const Reader &) = delete;
  void
  End() const
  {
    ::kill(-m_Pid, SIGKILL);
    ::kill(m_Pid, SIGKILL);
  }

private:
  pid_t m_Pid;
};

std::mutex &
ProgramMutex()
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
ReaderServer &
TheServer()
{
  static ReaderServer server;
  return server;
}
std::string &
ChosenProgram()
{
  static std::string program;
  return program;
}
std::optional<ReaderLimits> &
ChosenLimits()
{
  static std::optional<ReaderLimits> limits;
  return limits;
}

// "256 MB", "1.5 GB", "12 GB".
std::string
MemorySize(std::uint64_t bytes)
{
  constexpr double   GB = double(std::uint64_t{ 1 } << 30);
  std::ostringstream text;
  if (bytes < (std::uint64_t{ 1 } << 30))
    text << (bytes >> 20) << " MB";
  else
  {
    text.precision(bytes >= (std::uint64_t{ 10 } << 30) ? 0 : 1);
    text << std::fixed << static_cast<double>(bytes) / GB << " GB";
  }
  return text.str();
}

// What the records of one read said.
struct Heard
{
  std::string reading; // the last file the reader said it opened
  std::string refusal;
  std::string done;
  bool        refused = false;
  bool        finished = false;
  bool        noMemory = false;
};

void
Hear(char kind, const std::string & payload, Heard & heard, ReaderProgress * progress)
{
  switch (kind)
  {
    case wire::Progress:
      if (progress && payload.size() == sizeof(float))
      {
        float value;
        std::memcpy(&value, payload.data(), sizeof(value));
        if (std::isfinite(value))
          progress->Report(std::clamp(value, 0.0f, 1.0f));
      }
      break;
    case wire::Reading:
      heard.reading = payload;
      break;
    case wire::Output:
      std::cout << payload << std::flush;
      break;
    case wire::ErrorText:
      std::cerr << payload << std::flush;
      break;
    case wire::Refused:
      heard.refused = true;
      heard.refusal = payload;
      break;
    case wire::NoMemory:
      heard.noMemory = true;
      break;
    case wire::Done:
      heard.finished = true;
      heard.done = payload;
      break;
    default:
      break;
  }
}

// Takes the complete records at the front of `buffer`.
void
HearAll(std::string & buffer, Heard & heard, ReaderProgress * progress)
{
  std::size_t at = 0;
  while (buffer.size() - at >= 5)
  {
    std::uint32_t length;
    std::memcpy(&length, buffer.data() + at + 1, sizeof(length));
    if (buffer.size() - at - 5 < length)
      break;
    Hear(buffer[at], buffer.substr(at + 5, length), heard, progress);
    at += 5 + length;
  }
  buffer.erase(0, at);
}

// The memory file of the last read whose result is no longer used, its pages kept for the next read
// (no more than an eighth of the machine's memory).
class MemoryFilePool
{
public:
  static void
  GiveBack(int fd)
  {
    struct stat         info;
    const std::uint64_t size = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    const long          pages = ::sysconf(_SC_PHYS_PAGES);
    const std::uint64_t most = pages > 0 ? static_cast<std::uint64_t>(pages) * PageSize() / 8 : 0;
    int                 closed = fd;
    {
      const std::lock_guard<std::mutex> lock(Mutex());
      if (size > 0 && size <= most && size >= Kept().size)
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
  static std::uint64_t
  PageSize()
  {
    return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  }
};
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
  const long          pages = ::sysconf(_SC_PHYS_PAGES);
  const long          pageSize = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t machine =
    pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
  limits.memoryBytes = std::max<std::uint64_t>(machine / 2, std::uint64_t{ 2 } << 30);
  return limits;
}

std::string
ReaderProgramPath()
{
  {
    const std::lock_guard<std::mutex> lock(ProgramMutex());
    if (!ChosenProgram().empty())
      return ChosenProgram();
  }
  std::error_code error;
  const fs::path  self = fs::read_symlink("/proc/self/exe", error);
  if (!error)
  {
    const fs::path beside = self.parent_path() / "kelvix-reader";
    if (fs::is_regular_file(beside, error))
      return beside.string();
  }
  return KELVIX_READER_PROGRAM;
}

void
UseReaderProgram(const std::string & path)
{
  const std::lock_guard<std::mutex> reading(ReadMutex());
  {
    const std::lock_guard<std::mutex> lock(ProgramMutex());
    ChosenProgram() = path;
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
  const std::lock_guard<std::mutex> lock(ProgramMutex());
  ChosenLimits() = limits;
}

ReaderResult
RunReader(const ReaderRequest & request)
{
  std::optional<ReaderLimits> chosen;
  {
    const std::lock_guard<std::mutex> lock(ProgramMutex());
    chosen = ChosenLimits();
  }
  return RunReader(request, chosen ? *chosen : DefaultLimits(request.inputBytes));
}

ReaderResult
RunReader(const ReaderRequest & request, const ReaderLimits & limits)
{
  const std::string program = ReaderProgramPath();
  std::error_code   error;
  if (!fs::is_regular_file(program, error))
    Refuse("Cannot read " + request.file + ": the file reader " + program + " is missing");

  server::Request asked;
  std::error_code folderError;
  asked.folder = fs::current_path(folderError).string();
  asked.words = { "--memory", std::to_string(limits.memoryBytes) };
  asked.words.insert(asked.words.end(), request.arguments.begin(), request.arguments.end());

  // Kept above the numbers the reader gets them at, so that giving it one cannot overwrite the other.
  auto above = [](int fd) {
    const int moved = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 10) : -1;
    if (fd >= 0)
      ::close(fd);
    return moved;
  };
  Descriptor data(above(MemoryFilePool::Take()));
  if (data.Get() < 0)
    Refuse(SystemError("memory file"));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    Refuse(SystemError("pipe"));
  Descriptor records(above(ends[0]));
  Descriptor recordsOut(above(ends[1]));
  if (records.Get() < 0 || recordsOut.Get() < 0)
    Refuse(SystemError("pipe"));

  const std::lock_guard<std::mutex> reading(ReadMutex());
  ReaderServer &                    server = TheServer();
  pid_t                             pid = -1;
  // A server that has gone is started again, once.
  for (int attempt = 0; attempt < 2 && pid < 0; ++attempt)
  {
    if (!server.Start(program))
      Refuse(SystemError(program));
    pid = server.StartReader(asked, recordsOut.Get(), data.Get());
  }
  if (pid < 0)
    Refuse("Cannot read " + request.file + ": the file reader " + program + " does not answer");
  Reader child(pid);
  recordsOut.Close();

  ReaderProgress::Pointer progress;
  if (request.progress)
  {
    progress = ReaderProgress::New();
    progress->AddObserver(itk::ProgressEvent(), request.progress);
  }
  Heard       heard;
  std::string buffer;
  std::string chunk(1 << 16, '\0');
  // The reader's end is seen on its records (all closed) or, when something it started still holds
  // them, on the process itself.
  Descriptor gone(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  using Clock = std::chrono::steady_clock;
  const auto quiet = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
  auto       deadline = Clock::now() + quiet;
  bool       silent = false;
  bool       ended = false;
  for (;;)
  {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
    {
      silent = true;
      break;
    }
    pollfd    wanted[2] = { { records.Get(), POLLIN, 0 }, { gone.Get(), POLLIN, 0 } };
    const int ready = ::poll(wanted, gone.Get() >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR)
      break;
    if (ready <= 0)
      continue;
    if (wanted[1].revents != 0 && !ended)
    {
      // Gone: what it wrote before it went is taken without waiting for the rest of its group.
      ended = true;
      ::fcntl(records.Get(), F_SETFL, ::fcntl(records.Get(), F_GETFL) | O_NONBLOCK);
    }
    const ssize_t n = ::read(records.Get(), chunk.data(), chunk.size());
    if (n == 0)
      break;
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN && !ended)
        continue;
      break;
    }
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    HearAll(buffer, heard, progress.GetPointer());
    deadline = Clock::now() + quiet;
  }
  const std::string & file = heard.reading.empty() ? request.file : heard.reading;
  if (silent)
  {
    child.End();
    server.Ended(pid, limits.seconds);
    Refuse(file + " could not be read: the " + request.format + " reader made no progress on it for " +
           std::to_string(static_cast<long long>(std::lround(limits.seconds))) +
           " s and was stopped, so the file is damaged or cannot be read where it lies");
  }
  // How it ended, as the server saw it: a reader that would not end after it closed its records is
  // ended, and counts as one that ended badly. Without the server's word (it has gone), the records
  // alone decide.
  std::optional<int> status = server.Ended(pid, limits.seconds);
  bool               endedWell = status ? WIFEXITED(*status) && WEXITSTATUS(*status) == 0 : true;
  if (!status && ::kill(pid, 0) == 0)
  {
    child.End();
    server.Ended(pid, limits.seconds);
    endedWell = false;
  }
  if (heard.refused && !heard.finished)
    Refuse(heard.refusal);
  if (heard.finished && endedWell)
  {
    ReaderResult result;
    result.description = heard.done;
    result.data = std::make_shared<HandedOver>(::dup(data.Get()));
    return result;
  }
  if (heard.noMemory)
    Refuse(file + " could not be read: the " + request.format + " reader needed more than the " +
           MemorySize(limits.memoryBytes) + " of memory a read may take, so the file is damaged or too large");
  Refuse(file + " could not be read: the " + request.format + " reader stopped on it, so the file is damaged");
}
} // namespace reading
} // namespace kelvix
