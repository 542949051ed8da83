// A reader program that fails on purpose, as the tests of the reader process ask: each behaviour is
// one way a toolkit's reader, a hostile file or the machine can end a read badly. It speaks the
// reader's protocol (reader/ReaderChannel.h).
//
//   kelvix-failing-reader [--memory <bytes>] [--cpu <seconds>] <behaviour> <pid file>
//   kelvix-failing-reader --workstation <behaviour> <pid file>   (a workstation reading with it)
//
// It writes its process id (and that of any process it starts) to the pid file, one a line, and that
// of the server that started it to "<pid file>.server". With KELVIX_FAILING_READER_DOES and
// KELVIX_FAILING_READER_PIDS set it takes the behaviour and the pid file from them, whatever its
// arguments: so it stands in for the reader the workstation starts on any road. With
// KELVIX_FAILING_SERVER set to "mute" it is a server that starts a process and never answers; set to
// "goes-once", the first server (the one that makes the file KELVIX_FAILING_READER_PIDS names) takes
// the first read and goes without answering, and those started after it serve.
#include "reader/ReaderChannel.h"

#include "wire/PolyDataDescription.h"
#include "reading/ReaderProcess.h"
#include "wire/ReaderServerWire.h"
#include "wire/ReaderWire.h"

#include <vtkType.h>
#include <itkMacro.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace channel = kelvix::reading::channel;
namespace server = kelvix::reading::server;
namespace wire = kelvix::reading::wire;

namespace
{
void
NotePid(const std::string & pidFile, pid_t pid)
{
  std::ofstream(pidFile, std::ios::app) << pid << '\n';
}

[[noreturn]] void
Forever()
{
  for (;;)
    ::pause();
}

// A record as it goes on the wire, past the channel, which would not send it (a progress already
// sent) or not so (a record longer than any), to `fd`.
void
SendRaw(char kind, const std::string & payload, std::uint32_t length, int fd = wire::RecordDescriptor)
{
  std::string record(1, kind);
  record.append(reinterpret_cast<const char *>(&length), sizeof(length));
  record += payload;
  if (::write(fd, record.data(), record.size()) < 0)
    std::_Exit(3);
}

double
CpuSeconds()
{
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The head of a description of a float image of `x` x `y` x `z` voxels of `channels` components:
// its region from 0, unit spacing, origin 0, identity directions and no note, up to where its voxels lie.
void
PutUnitImage(wire::Writer & out, std::uint32_t channels, std::uint64_t x, std::uint64_t y, std::uint64_t z)
{
  out.Put<std::uint32_t>(3).Put<std::uint64_t>(channels * sizeof(float)).Put<std::uint32_t>(channels);
  for (const std::uint64_t s : { x, y, z })
    out.Put<std::int64_t>(0).Put<std::uint64_t>(s);
  for (int i = 0; i < 3; ++i)
    out.Put<double>(1.0).Put<double>(0.0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out.Put<double>(r == c ? 1.0 : 0.0);
  out.Put<std::uint64_t>(0).PutText("");
}

// The description of a float image of `x` x `y` voxels whose voxels lie at `offset` and take
// `bytes`, as the workstation takes it; a hostile reader lies in one of them.
std::string
ImageDescription(std::uint64_t x, std::uint64_t y, std::uint64_t offset, std::uint64_t bytes)
{
  wire::Writer out;
  PutUnitImage(out, 1, x, y, 1);
  out.Put<std::uint64_t>(offset).Put<std::uint64_t>(bytes);
  out.Put<std::uint32_t>(0).PutText("");
  return out.Bytes();
}

// Poly data of one array whose tuples times components wrap around 64 bits to the values written.
std::string
WrappingArray()
{
  wire::Writer out;
  out.Put<std::uint8_t>(1); // points
  out.Put<std::uint8_t>(0).PutText("").Put<std::int32_t>(3).Put<std::uint64_t>((std::uint64_t{ 1 } << 62) + 1);
  for (int c = 0; c < 3; ++c)
    out.Put<std::uint8_t>(0).PutText("");
  out.Put<std::uint8_t>(static_cast<std::uint8_t>(kelvix::reading::polydata::ArrayKind::Numbers))
    .Put<std::int32_t>(VTK_FLOAT)
    .Put<std::uint8_t>(0);
  out.Put<std::uint64_t>(0).Put<std::uint64_t>(12);
  return out.Bytes();
}

// A DWI set of one voxel and two channels whose weighted channel is said to be channel 5.
std::string
UnfittingSet()
{
  wire::Writer out;
  PutUnitImage(out, 2, 1, 1, 1);
  out.Put<std::uint64_t>(0).Put<std::uint64_t>(8);
  // Two images, a baseline and a weighted one, b = 1000, one direction.
  out.Put<std::uint32_t>(2).Put<std::uint32_t>(1).Put<std::uint32_t>(1).Put<double>(1000).Put<std::uint8_t>(1);
  out.Put<std::uint64_t>(1).Put<double>(1).Put<double>(0).Put<double>(0);
  out.Put<std::uint64_t>(1).Put<std::uint32_t>(5);
  out.Put<std::uint64_t>(1).Put<std::uint32_t>(0);
  out.Put<std::uint64_t>(0);
  return out.Bytes();
}

// Behaviours of a reader that talks without coming nearer its end (never returns); returns for any
// other.
void
TalkOnly(const std::string & behaviour)
{
  if (behaviour == "chatter")
  {
    // Talks every tenth of a second and does nothing else.
    for (;;)
    {
      std::cout << "still here" << std::endl;
      ::usleep(100000);
    }
  }
  if (behaviour == "repeat-progress" || behaviour == "repeat-file")
  {
    // Says the same every tenth of a second and does nothing else: no nearer its end. (After a minute
    // it ends without its result, where a workstation that took it for progress would still wait.)
    const float nothing = 0.0f;
    for (int i = 0; i < 600; ++i)
    {
      if (behaviour == "repeat-file")
        channel::Reading("inner.dcm");
      else
        SendRaw(
          wire::Progress, std::string(reinterpret_cast<const char *>(&nothing), sizeof(nothing)), sizeof(nothing));
      ::usleep(100000);
    }
    std::_Exit(0);
  }
  if (behaviour == "long-record" || behaviour == "record-past-most")
  {
    // Declares a record of 4 GB, or one byte more than a record may hold, and sends its first bytes,
    // then waits for ever.
    SendRaw(wire::Output, "the start of a long text", behaviour == "long-record" ? UINT32_MAX : wire::RecordMost + 1);
    Forever();
  }
}

// Behaviours of a reader that ends the way a file or the machine can make it end.
[[noreturn]] void
EndBadly(const std::string & behaviour, const std::string & pidFile)
{
  TalkOnly(behaviour);
  if (behaviour == "crash")
    std::raise(SIGSEGV);
  if (behaviour.compare(0, 9, "crash-on-") == 0)
  {
    // Notes the pid file as a file of the read (its state as a read asking now would take it, or
    // altered as a save or a change of status would alter it), or sends a note too short to hold a
    // state, then dies as a toolkit would.
    struct stat info;
    if (::stat(pidFile.c_str(), &info) != 0)
      std::_Exit(3);
    itk::FileState state = itk::FileState::Of(info);
    if (behaviour == "crash-on-a-file-saved-over")
      ++state.size;
    if (behaviour == "crash-on-a-file-whose-status-changed")
      state.changedNanoseconds ^= 1;
    if (behaviour == "crash-on-a-note-cut-short")
      SendRaw(wire::Noted, std::string(8, 'x') + pidFile, static_cast<std::uint32_t>(8 + pidFile.size()));
    else
      channel::Noted(pidFile, state);
    std::raise(SIGSEGV);
  }
  if (behaviour == "killed")
    std::raise(SIGKILL);
  if (behaviour == "terminated")
    std::raise(SIGTERM);
  if (behaviour == "stopped")
  {
    std::raise(SIGSTOP);
    Forever();
  }
  if (behaviour == "hang")
    Forever();
  if (behaviour == "exit-without-done")
    std::_Exit(0);
  if (behaviour == "done-then-crash")
  {
    // The last record, then a death before the program ends.
    channel::WriteData(0, "abc", 3);
    std::signal(SIGABRT, SIG_DFL);
    SendRaw(wire::Done, "", 0);
    std::abort();
  }
  if (behaviour == "eat")
  {
    // Progress with every block, as a reader filling a volume reports it: it runs out of memory, never
    // out of time.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (;;)
    {
      blocks.emplace_back(new char[64 << 20]);
      std::memset(blocks.back().get(), 1, 64 << 20);
      channel::Progress(blocks.size() % 2 ? 0.25f : 0.75f);
    }
  }
  if (behaviour == "orphan")
  {
    // Something the reader started outlives it, holding the records' pipe.
    const pid_t child = ::fork();
    if (child == 0)
    {
      NotePid(pidFile, ::getpid());
      Forever();
    }
    ::usleep(100000);
    std::raise(SIGSEGV);
  }
  if (behaviour == "spin")
  {
    // Loops inside a toolkit, printing now and then.
    for (double last = 0;;)
      if (CpuSeconds() - last > 0.1)
      {
        last = CpuSeconds();
        std::cout << "looping" << std::endl;
      }
  }
  if (behaviour == "refuse")
    channel::Refuse("inner.dcm is refused by name");
  if (behaviour == "refuse-then-done")
  {
    // Two verdicts: the first stands.
    SendRaw(wire::Refused, "inner.dcm is refused by name", 28);
    channel::WriteData(0, "handed over", 11);
    channel::Done("the description");
  }
  channel::WriteData(0, "handed over", 11);
  // Descriptions that do not fit the memory file: a region of 3 x 0xAAAAAAAAAAAAAAAB voxels, whose
  // count wraps around 64 bits to the one voxel written, voxels past the file, an array whose size
  // wraps.
  if (behaviour == "region-past-buffer")
    channel::Done(ImageDescription(3, 0xAAAAAAAAAAAAAAABull, 0, 4));
  if (behaviour == "voxels-past-file")
    channel::Done(ImageDescription(1, 1, 1u << 30, 4));
  if (behaviour == "wrapping-array")
    channel::Done(WrappingArray());
  if (behaviour == "unfitting-set")
    channel::Done(UnfittingSet());
  std::_Exit(4);
}

int
FailingMain(int argc, char ** argv)
{
  std::vector<std::string> words(argv + 1, argv + argc);
  std::uint64_t            memory = 0, cpu = 0;
  for (const char * option : { "--memory", "--cpu" })
    if (words.size() >= 2 && words[0] == option)
    {
      (option[2] == 'm' ? memory : cpu) = std::strtoull(words[1].c_str(), nullptr, 10);
      words.erase(words.begin(), words.begin() + 2);
    }
  const char * does = std::getenv("KELVIX_FAILING_READER_DOES");
  const char * pids = std::getenv("KELVIX_FAILING_READER_PIDS");
  if (does && pids)
    words = { does, pids };
  else if (words.size() == 2)
    channel::Reading("inner.dcm");
  else
    return 2;
  channel::Open(memory, cpu);
  const std::string & behaviour = words[0];
  const std::string & pidFile = words[1];
  NotePid(pidFile, ::getpid());
  // The reader server that started it, when a server did.
  NotePid(pidFile + ".server", ::getppid());
  if (behaviour == "working")
  {
    // Two seconds of processor time without a word, as a reader inflating data works.
    for (const double start = CpuSeconds(); CpuSeconds() - start < 2;)
    {}
  }
  if (behaviour == "slow")
  {
    // Progress every 0.2 s for 1.6 s: never quiet for long.
    for (int i = 0; i <= 8; ++i)
    {
      channel::Progress(static_cast<float>(i) / 8.0f);
      ::usleep(200000);
    }
  }
  if (behaviour == "many-long-names")
  {
    // Forty files, each named by a name as long as a record may hold: a DICOM folder of a hostile
    // reader's making. Each is a file it had not named before.
    std::string name(wire::RecordMost, 'n');
    for (int i = 0; i < 40; ++i)
    {
      name.replace(0, 2, std::to_string(10 + i));
      channel::Reading(name);
    }
  }
  if (behaviour == "tunables")
  {
    // What the C library was told at the server's start, which the reader forked from it keeps.
    const char * tunables = std::getenv("GLIBC_TUNABLES");
    channel::Done(tunables ? tunables : "(none)");
    return 0;
  }
  if (behaviour != "done" && behaviour != "working" && behaviour != "slow" && behaviour != "many-long-names")
    EndBadly(behaviour, pidFile);
  std::cout << "a line the reader printed" << std::endl;
  channel::WriteData(0, "handed over", 11);
  channel::Done("the description");
}

// A workstation that reads with this program as its reader, and waits (its readers note their pids).
int
WorkstationMain(const std::string & self, const std::string & behaviour, const std::string & pidFile)
{
  kelvix::reading::UseReaderProgram(self);
  kelvix::reading::ReaderRequest request;
  request.arguments = { behaviour, pidFile };
  request.file = "c.nrrd";
  request.format = "NRRD";
  kelvix::reading::ReaderLimits limits;
  limits.seconds = 600;
  try
  {
    kelvix::reading::RunReader(request, limits);
  }
  catch (const itk::ExceptionObject &)
  {}
  return 0;
}

// A server that never answers, with a process of its own in its group.
[[noreturn]] void
MuteServer()
{
  const char * pids = std::getenv("KELVIX_FAILING_READER_PIDS");
  NotePid(pids ? pids : "/dev/null", ::getpid());
  const pid_t child = ::fork();
  if (child == 0)
  {
    NotePid(pids ? pids : "/dev/null", ::getpid());
    Forever();
  }
  Forever();
}

// A server that takes a read and goes before it answers, as one ended at that moment does. A reader it
// had started may have written into the read's pipe before it went with its server: this one writes
// there itself what such a reader ended in the middle of a record leaves, the record's start.
[[noreturn]] void
ServerGoneBeforeItAnswers(const char * pids)
{
  NotePid(pids, ::getpid());
  int             fds[server::RequestDescriptors] = { -1, -1, -1 };
  server::Request request;
  int             got;
  while ((got = server::Receive(wire::RecordDescriptor, request, fds)) < 0)
  {}
  if (got > 0)
    SendRaw(wire::Output, "the start of a text", 64, fds[0]);
  std::_Exit(1);
}
} // namespace

int
main(int argc, char ** argv)
{
  // Started as the workstation starts its reader server, it serves readers that fail.
  if (argc == 2 && std::string(argv[1]) == "--serve")
  {
    const std::string serverMode = std::getenv("KELVIX_FAILING_SERVER") ? std::getenv("KELVIX_FAILING_SERVER") : "";
    const char *      pids = std::getenv("KELVIX_FAILING_READER_PIDS");
    if (serverMode == "mute")
      MuteServer();
    if (serverMode == "goes-once" && pids && ::open(pids, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) >= 0)
      ServerGoneBeforeItAnswers(pids);
    return channel::Serve(FailingMain, argv[0]);
  }
  if (argc == 4 && std::string(argv[1]) == "--workstation")
    return WorkstationMain(argv[0], argv[2], argv[3]);
  return FailingMain(argc, argv);
}
