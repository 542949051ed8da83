#include "reader/ReaderChannel.h"

#include "HandOverMemory.h"

#include "wire/ReaderWire.h"

#include <itkProcessObject.h>

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>
#include <streambuf>
#include <string>
#include <type_traits>

namespace kelvix
{
namespace reading
{
namespace channel
{
namespace
{
// One record; a payload longer than a record may hold is cut there (the callers send none: text goes
// in pieces, and a description that long is refused).
void
SendRecord(char kind, const char * payload, std::size_t size)
{
  std::string record(1, kind);
  const auto  length = static_cast<std::uint32_t>(std::min<std::size_t>(size, wire::RecordMost));
  record.append(reinterpret_cast<const char *>(&length), sizeof(length));
  record.append(payload, length);
  for (std::size_t done = 0; done < record.size();)
  {
    const ssize_t n = ::write(wire::RecordDescriptor, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return; // the workstation is gone: nobody hears
    done += static_cast<std::size_t>(n);
  }
}

// Text the reader printed goes in pieces a record holds; anything else in one record.
void
Send(char kind, const char * payload, std::size_t size)
{
  if (kind != wire::Output && kind != wire::ErrorText)
    return SendRecord(kind, payload, size);
  for (std::size_t at = 0; at < size; at += wire::RecordMost)
    SendRecord(kind, payload + at, std::min<std::size_t>(size - at, wire::RecordMost));
}

void
Send(char kind, const std::string & payload)
{
  Send(kind, payload.data(), payload.size());
}

// A stream buffer whose text goes out as records of one kind, a line (or a full buffer) at a time.
class RecordBuffer : public std::streambuf
{
public:
  explicit RecordBuffer(char kind)
      : m_Kind(kind)
  {}

protected:
  int_type
  overflow(int_type c) override
  {
    if (c == traits_type::eof())
      return traits_type::not_eof(c);
    m_Text.push_back(traits_type::to_char_type(c));
    if (c == '\n' || m_Text.size() >= 4096)
      Flush();
    return c;
  }
  std::streamsize
  xsputn(const char * s, std::streamsize n) override
  {
    m_Text.append(s, static_cast<std::size_t>(n));
    if (m_Text.find('\n') != std::string::npos || m_Text.size() >= 4096)
      Flush();
    return n;
  }
  int
  sync() override
  {
    Flush();
    return 0;
  }

private:
  void
  Flush()
  {
    if (!m_Text.empty())
      Send(m_Kind, m_Text);
    m_Text.clear();
  }
  char        m_Kind;
  std::string m_Text;
};

// The read's progress as one run from 0 to 1, never backwards. The steps before the toolkit's reader
// reads (the checks, and the inflation of compressed data they measure) take the first half; the read
// (the toolkit's reader, and the steps it runs, the inflation of the data it reads among them) takes
// the rest, from wherever the checks left it: a read without checks that report runs from 0.
class OneRun
{
public:
  // A step's fraction (ReadingProcess::NoteProgress).
  void
  Step(float fraction)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    Show(m_From + ((m_Reading ? 1.0f : ChecksShare) - m_From) * fraction);
  }
  // A step that takes a share of its own is done: the fractions that follow run from where it left
  // the run, not over the ground it covered (where the bar would stand still until they passed it).
  void
  GoOnFromHere()
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_From = std::min(m_Reached, m_Reading ? 1.0f : ChecksShare);
  }
  // The toolkit's reader's fraction: its first report begins the read.
  void
  Read(float fraction)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Reading)
    {
      m_Reading = true;
      m_From = m_Shown;
    }
    Show(m_From + (1.0f - m_From) * fraction);
  }
  // The read's own fraction.
  void
  Overall(float fraction)
  {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    Show(fraction);
  }

private:
  static constexpr float ChecksShare = 0.5f;

  // Sent when it moved on by a percent, or reached the end: the workstation hears only progress that
  // advances.
  void
  Show(float progress)
  {
    if (!std::isfinite(progress))
      return;
    progress = std::clamp(progress, 0.0f, 1.0f);
    m_Reached = std::max(m_Reached, progress);
    if (progress < m_Shown + 0.01f && !(progress == 1.0f && m_Shown < 1.0f))
      return;
    m_Shown = progress;
    Send(wire::Progress, reinterpret_cast<const char *>(&progress), sizeof(progress));
  }

  std::mutex m_Mutex;
  bool       m_Reading = false;
  float      m_From = 0.0f;    // where the read (or the step under way) began
  float      m_Shown = 0.0f;   // the last progress sent
  float      m_Reached = 0.0f; // the farthest progress, sent or not
};

OneRun &
TheRun()
{
  static OneRun run;
  return run;
}

// The bound on this process's address space once it is opened (0: none).
std::uint64_t g_AddressBound = 0;
// The last file named.
std::string g_Reading;

class ProgressSender : public itk::Command
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(ProgressSender);
  using Self = ProgressSender;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  void
  Execute(itk::Object * caller, const itk::EventObject & event) override
  {
    Execute(const_cast<const itk::Object *>(caller), event);
  }
  void
  Execute(const itk::Object * caller, const itk::EventObject & event) override
  {
    const auto * process = dynamic_cast<const itk::ProcessObject *>(caller);
    if (!process || !itk::ProgressEvent().CheckEvent(&event))
      return;
    TheRun().Read(process->GetProgress());
  }

protected:
  ProgressSender() = default;
  ~ProgressSender() override = default;
};
} // namespace

#if defined(__SANITIZE_ADDRESS__)
#  define KELVIX_READER_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KELVIX_READER_ASAN 1
#  endif
#endif

// Lowers a limit of the process to `value`, never raising what the workstation itself may take; the
// hard limit `grace` above the soft one.
void
LowerLimit(int resource, std::uint64_t value, std::uint64_t grace)
{
  rlimit limit;
  if (value == 0 || ::getrlimit(resource, &limit) != 0)
    return;
  const auto wanted = static_cast<rlim_t>(value);
  if (limit.rlim_max == RLIM_INFINITY || wanted + grace < limit.rlim_max)
    limit.rlim_max = wanted + static_cast<rlim_t>(grace);
  limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
  ::setrlimit(resource, &limit);
}

void
Open(std::uint64_t memoryBytes, std::uint64_t cpuSeconds)
{
  const rlimit noCore{ 0, 0 };
  ::setrlimit(RLIMIT_CORE, &noCore);
  // A reader looping inside a toolkit is ended by the kernel, whatever it prints: SIGXCPU at the bound,
  // and SIGKILL a little later should something catch that.
  LowerLimit(RLIMIT_CPU, cpuSeconds, 5);
#ifdef KELVIX_READER_ASAN
  // AddressSanitizer reserves far more address space than any bound would leave it.
  memoryBytes = 0;
#endif
  LowerLimit(RLIMIT_AS, memoryBytes, 0);
  // A file-size limit (ulimit -f) makes a write past it fail, which the read says, never end the reader.
  ::signal(SIGXFSZ, SIG_IGN);
  // The bound met is the lower of the read's and the user's own (ulimit -v): the workstation names it.
  rlimit address;
  g_AddressBound =
    ::getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY ? std::uint64_t{ address.rlim_cur } : 0;
  // Memory a read frees is kept for what it sets aside next (a file's buffer, then the next file's):
  // the pages of a new process cost as much to make as to fill, and a read of a series frees and sets
  // aside the same sizes over and over.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
  ::mallopt(M_TRIM_THRESHOLD, -1);
  std::set_new_handler([] {
    std::set_new_handler(nullptr);
    NoMemory(0);
    throw std::bad_alloc();
  });
  static RecordBuffer output(wire::Output);
  static RecordBuffer errors(wire::ErrorText);
  std::cout.rdbuf(&output);
  std::cerr.rdbuf(&errors);
  std::clog.rdbuf(&errors);
}

void
Progress(float progress)
{
  TheRun().Overall(progress);
}

void
StepProgress(float fraction)
{
  TheRun().Step(fraction);
}

void
GoOnFromHere()
{
  TheRun().GoOnFromHere();
}

void
Reading(const std::string & file)
{
  g_Reading = file;
  Send(wire::Reading, file);
}

void
Noted(const std::string & file, const itk::FileState & state)
{
  static_assert(std::is_trivially_copyable_v<itk::FileState>, "sent as it lies");
  std::string payload(reinterpret_cast<const char *>(&state), sizeof(state));
  Send(wire::Noted, payload + file);
}

void
NoMemory(std::uint64_t bytes)
{
  const std::uint64_t said[2] = { bytes, g_AddressBound };
  Send(wire::NoMemory, reinterpret_cast<const char *>(said), sizeof(said));
}

void
FileSizeLimitMet(std::uint64_t bytes)
{
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  Refuse(g_Reading + " cannot be read here: its values (" + std::to_string(bytes) +
         " bytes) go to the workstation in a memory file, and the file-size limit this program was started "
         "with, " +
         std::to_string(static_cast<std::uint64_t>(limit.rlim_cur)) +
         " bytes (ulimit -f), is smaller than that: read it where that limit is larger");
}

void
Refuse(const std::string & description)
{
  std::cout.flush();
  std::cerr.flush();
  Send(wire::Refused, description);
  std::fflush(nullptr);
  ::_exit(0);
}

void
WriteData(std::uint64_t offset, const void * data, std::uint64_t size)
{
  const char * at = static_cast<const char *>(data);
  while (size > 0)
  {
    const ssize_t n = ::pwrite(wire::DataDescriptor,
                               at,
                               static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30)),
                               static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      Refuse(std::string("The file reader cannot hand its result over: ") + std::strerror(errno));
    at += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::uint64_t>(n);
  }
}

void
Done(const std::string & description)
{
  if (description.size() > wire::RecordMost)
    Refuse("Cannot read " + g_Reading + ": the description of what it holds takes " +
           std::to_string(description.size()) + " bytes, more than the " + std::to_string(wire::RecordMost) +
           " bytes the file reader may hand over beside the data");
  std::cout.flush();
  std::cerr.flush();
  Send(wire::Done, description);
  std::fflush(nullptr);
  ::_exit(0);
}

itk::Command::Pointer
ProgressCommand()
{
  return ProgressSender::New().GetPointer();
}
} // namespace channel
} // namespace reading
} // namespace kelvix
