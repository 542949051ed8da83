// A reader program that fails on purpose, as the tests of the reader process ask: each behaviour is
// one way a toolkit's reader can end badly. It speaks the reader's protocol (reading/ReaderChannel.h).
//
//   kelvix-failing-reader [--memory <bytes>] <behaviour> <pid file>
//
// It writes its process id (and that of any process it starts) to the pid file, one a line. With
// KELVIX_FAILING_READER_DOES and KELVIX_FAILING_READER_PIDS set it takes the behaviour and the pid file
// from them, whatever its arguments: so it stands in for the reader the workstation starts.
#include "reading/ReaderChannel.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace channel = kelvix::reading::channel;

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
} // namespace

namespace
{
int
FailingMain(int argc, char ** argv)
{
  std::vector<std::string> words(argv + 1, argv + argc);
  std::uint64_t            memory = 0;
  if (words.size() >= 2 && words[0] == "--memory")
  {
    memory = std::strtoull(words[1].c_str(), nullptr, 10);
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
  channel::Open(memory);
  const std::string & behaviour = words[0];
  const std::string & pidFile = words[1];
  NotePid(pidFile, ::getpid());
  // The reader server that started it, when a server did.
  NotePid(pidFile + ".server", ::getppid());
  if (behaviour == "crash")
    std::raise(SIGSEGV);
  if (behaviour == "hang")
    Forever();
  if (behaviour == "exit-without-done")
    std::_Exit(0);
  if (behaviour == "done-then-crash")
  {
    // The last record, then a death before the program ends.
    channel::WriteData(0, "abc", 3);
    std::signal(SIGABRT, SIG_DFL);
    std::string         record(1, 'D');
    const std::uint32_t length = 0;
    record.append(reinterpret_cast<const char *>(&length), sizeof(length));
    if (::write(3, record.data(), record.size()) < 0)
      return 3;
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
      channel::Progress(0.5f);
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
  if (behaviour == "slow")
  {
    // Progress every 0.2 s for 1.6 s: never quiet for long.
    for (int i = 0; i <= 8; ++i)
    {
      channel::Progress(static_cast<float>(i) / 8.0f);
      ::usleep(200000);
    }
  }
  if (behaviour == "refuse")
    channel::Refuse("inner.dcm is refused by name");
  std::cout << "a line the reader printed" << std::endl;
  channel::WriteData(0, "handed over", 11);
  channel::Done("the description");
}
} // namespace

int
main(int argc, char ** argv)
{
  // Started as the workstation starts its reader server, it serves readers that fail.
  if (argc == 2 && std::string(argv[1]) == "--serve")
    return channel::Serve(FailingMain, argv[0]);
  return FailingMain(argc, argv);
}
