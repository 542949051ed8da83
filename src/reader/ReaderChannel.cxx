#include "reader/ReaderChannel.h"

#include "HandOverMemory.h"

#include "reading/ReaderWire.h"

#include <itkProcessObject.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>

namespace kelvix
{
namespace reading
{
namespace channel
{
namespace
{
void
Send(char kind, const char * payload, std::size_t size)
{
  std::string record(1, kind);
  const auto  length = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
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
    Progress(process->GetProgress());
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
  // Memory a read frees is kept for what it sets aside next (a file's buffer, then the next file's):
  // the pages of a new process cost as much to make as to fill, and a read of a series frees and sets
  // aside the same sizes over and over.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
  ::mallopt(M_TRIM_THRESHOLD, -1);
  std::set_new_handler([] {
    std::set_new_handler(nullptr);
    Send(wire::NoMemory, std::string());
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
  // Every step that reports (the checks, an inflation, the toolkit's reader) starts at 0 again; what
  // moved by less than a percent is not worth a record.
  static float last = -1.0f;
  if (!std::isfinite(progress) || (std::fabs(progress - last) < 0.01f && progress != 0.0f && progress != 1.0f))
    return;
  last = progress;
  Send(wire::Progress, reinterpret_cast<const char *>(&progress), sizeof(progress));
}

void
Reading(const std::string & file)
{
  Send(wire::Reading, file);
}

void
NoMemory(std::uint64_t bytes)
{
  Send(wire::NoMemory, reinterpret_cast<const char *>(&bytes), sizeof(bytes));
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
