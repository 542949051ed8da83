// The reader process itself, with a reader program that fails on purpose in each way a toolkit's
// reader, a file or the machine can make it: every failure is a refusal naming the file and what
// happened, nothing it started is left running, nothing outlives the workstation, a read that goes on
// (reporting or working) is heard to its end, and no process but the reader is ever signalled.
#include "reading/ReaderProcess.h"

#include "formats/itkFilesOfARead.h"

#include "../testing/DefaultSignals.h"
#include "../testing/ProcessesGone.h"
#include "../testing/Sanitizer.h"
#include "../testing/StreamCapture.h"
#include "../testing/TestSupport.h"

#include <itkMacro.h>
#include <itkProcessObject.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Every kill() of this program, which links the workstation's side of the reader process: that side
// signals a reader only through its process descriptor, never by a number that may be reused.
namespace
{
std::atomic<int> g_Kills{ 0 };
}
extern "C" int
kill(pid_t pid, int signal)
{
  ++g_Kills;
  return static_cast<int>(::syscall(SYS_kill, pid, signal));
}

namespace
{
using kelvix::reading::ReaderLimits;
using kelvix::reading::ReaderRequest;
using kelvix::reading::RunReader;

// The failing program is the reader for the scope.
struct FailingReader
{
  FailingReader() { kelvix::reading::UseReaderProgram(KELVIX_FAILING_READER); }
  ~FailingReader() { kelvix::reading::UseReaderProgram(""); }
};

ReaderRequest
Request(const std::string & behaviour, const std::string & pidFile)
{
  ReaderRequest request;
  request.arguments = { behaviour, pidFile };
  request.file = "/data/c.nrrd";
  request.format = "NRRD";
  return request;
}

using kelvixtest::AllGone;
using kelvixtest::NotedPids;

// Waits until `pidFile` names `count` processes (a test that fails waits a few minutes at most).
std::vector<pid_t>
WaitForPids(const std::string & pidFile, std::size_t count)
{
  for (int attempt = 0; attempt < 30000 && NotedPids(pidFile).size() < count; ++attempt)
    usleep(10000);
  return NotedPids(pidFile);
}

bool
UnderAddressSanitizer()
{
#ifdef KELVIX_TEST_ASAN
  return true;
#else
  return false;
#endif
}

TEST(ReaderProcess, EachWayAReaderEndsBadlyIsARefusalNamingTheFileWithNothingLeftRunning)
{
  const std::string stopped = "inner.dcm could not be read: the NRRD reader stopped on it, so the file is damaged";
  const std::string quiet = "inner.dcm could not be read: the NRRD reader made no progress on it for 1 s and was "
                            "stopped, so the file is damaged or cannot be read where it lies";
  struct Case
  {
    const char *  behaviour;
    std::string   message;
    double        seconds = 600; // the reader is not quiet for long, or is ended otherwise
    std::uint64_t cpuSeconds = 0;
  };
  const Case cases[] = {
    { "crash", stopped },
    // A toolkit ended by a file changed under the read: the file is not called damaged. The state a
    // reader notes is checked before it is kept.
    { "crash-on-a-file-saved-over", "" },
    { "crash-on-a-file-whose-status-changed", "" },
    { "crash-on-an-unchanged-file", stopped },
    { "crash-on-a-note-cut-short", stopped },
    { "exit-without-done", stopped },
    { "done-then-crash", stopped },
    { "orphan", stopped },
    { "hang", quiet, 1 },
    // Text is not progress, nor is saying again what was said: a reader that only talks, or resends
    // the progress it made or the file it opened, is ended as one that says nothing.
    { "chatter", quiet, 1 },
    { "repeat-progress", quiet, 1 },
    { "repeat-file", quiet, 1 },
    // One that loops works, and is ended by its bound on processor time, whatever it prints: a slow
    // read of a sound file meets it too.
    { "spin",
      "inner.dcm could not be read: the NRRD reader used more than 1 s of processor time on it, the most a read of "
      "it may take, and was stopped",
      600,
      1 },
    { "eat",
      "inner.dcm could not be read: the NRRD reader needed more than the 256 MB of memory a read may take, so the "
      "file is damaged or too large" },
    // Only a kill the kernel may have sent says the machine may be short of memory.
    { "killed",
      "inner.dcm was not read: its reader was ended from outside (SIGKILL); the machine may be short of memory" },
    { "terminated", "inner.dcm was not read: its reader was ended from outside (SIGTERM)" },
    { "stopped",
      "inner.dcm was not read: its reader was stopped from outside (SIGSTOP) and did not go on for 1 s, so it was "
      "ended",
      1 },
    { "refuse", "inner.dcm is refused by name" },
    // The first verdict stands: a refusal followed by the last record of a result is a refusal.
    { "refuse-then-done", "inner.dcm is refused by name" },
    // A record longer than any a reader sends is not waited for, nor taken; its length is named to
    // the byte, which a size in megabytes would round to the most a record may hold.
    { "long-record",
      "Cannot read /data/c.nrrd: the file reader failed: it sent a record of 4294967295 bytes, more than the "
      "16777216 bytes a record may hold" },
    { "record-past-most",
      "Cannot read /data/c.nrrd: the file reader failed: it sent a record of 16777217 bytes, more than the 16777216 "
      "bytes a record may hold" },
  };
  FailingReader reader;
  for (const Case & c : cases)
  {
    SCOPED_TRACE(c.behaviour);
    if (std::string(c.behaviour) == "eat" && UnderAddressSanitizer())
      continue; // the sanitizer's allocator reserves more than any bound would leave
    kelvixtest::ScratchDir scratch("kelvix-reader");
    const std::string      pidFile = scratch / "pids";
    ReaderLimits           limits;
    limits.seconds = c.seconds;
    limits.memoryBytes = std::uint64_t{ 256 } << 20;
    limits.cpuSeconds = c.cpuSeconds;
    kelvixtest::StreamCapture output(std::cout);
    const std::string text = kelvixtest::ExceptionText([&] { RunReader(Request(c.behaviour, pidFile), limits); });
    const std::string behaviour = c.behaviour;
    EXPECT_EQ(text,
              behaviour == "crash-on-a-file-saved-over"             ? itk::FilesOfARead::ChangedWords(pidFile)
              : behaviour == "crash-on-a-file-whose-status-changed" ? itk::FilesOfARead::StatusChangedWords(pidFile)
                                                                    : c.message);
    const std::vector<pid_t> pids = NotedPids(pidFile);
    EXPECT_GE(pids.size(), std::string(c.behaviour) == "orphan" ? 2u : 1u);
    EXPECT_TRUE(AllGone(pids));
  }
}

// A process object's progress as the workstation's progress commands hear it.
struct ProgressHeard
{
  std::vector<float> values;
  void
  Hear(itk::Object * caller, const itk::EventObject &)
  {
    values.push_back(dynamic_cast<itk::ProcessObject *>(caller)->GetProgress());
  }
};

TEST(ReaderProcess, AReaderThatReportsOrWorksIsHeardToItsResult)
{
  // Quiet for a second would end a reader that neither reports nor works: one reports every 0.2 s for
  // 1.6 s, the other works two seconds of processor time without a word (as a reader inflating data).
  FailingReader reader;
  // The server started first, with the time a busy machine may take to load it: one that does not
  // answer within the limit is stopped, which is not what this looks at.
  {
    kelvixtest::ScratchDir    scratch("kelvix-reader");
    kelvixtest::StreamCapture output(std::cout);
    EXPECT_EQ(RunReader(Request("done", scratch / "warm")).description, "the description");
  }
  for (const char * behaviour : { "slow", "working" })
  {
    SCOPED_TRACE(behaviour);
    kelvixtest::ScratchDir scratch("kelvix-reader");
    ProgressHeard          heard;
    auto                   command = itk::MemberCommand<ProgressHeard>::New();
    command->SetCallbackFunction(&heard, &ProgressHeard::Hear);
    ReaderRequest request = Request(behaviour, scratch / "pids");
    request.progress = command;
    ReaderLimits limits;
    limits.seconds = 1;
    kelvixtest::StreamCapture output(std::cout);
    const auto                result = RunReader(request, limits);
    EXPECT_EQ(result.description, "the description");
    ASSERT_TRUE(result.data);
    EXPECT_EQ(std::string(result.data->Map(0, 11)->Data(), 11), "handed over");
    EXPECT_EQ(output.Text(), "a line the reader printed\n");
    // Progress from the first moment, before the reader says anything.
    ASSERT_FALSE(heard.values.empty());
    EXPECT_FLOAT_EQ(heard.values.front(), 0.0f);
    // Then every step forward, once: 1/8 to 1.
    if (std::string(behaviour) == "slow")
    {
      EXPECT_EQ(heard.values.size(), 9u);
      EXPECT_TRUE(std::is_sorted(heard.values.begin(), heard.values.end()));
      EXPECT_FLOAT_EQ(heard.values.back(), 1.0f);
    }
    EXPECT_TRUE(AllGone(NotedPids(scratch / "pids")));
  }
}

// The most memory this process has held so far.
std::uint64_t
PeakResidentBytes()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

TEST(ReaderProcess, TheNamesAReaderGivesAreNotKept)
{
#ifdef KELVIX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's quarantine keeps the freed records resident: what is kept is not measured";
#endif
  // Forty names of 16 MB each, every one new: the workstation keeps the last, which a refusal names,
  // not 640 MB of them. What it holds meanwhile is a record or two.
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  ReaderLimits           limits;
  limits.seconds = 600;
  kelvixtest::StreamCapture output(std::cout);
  const std::uint64_t       before = PeakResidentBytes();
  EXPECT_EQ(RunReader(Request("many-long-names", scratch / "pids"), limits).description, "the description");
  EXPECT_LT(PeakResidentBytes() - before, std::uint64_t{ 160 } << 20);
}

TEST(ReaderProcess, NoProcessIsSignalledByANumberThatMayBeAnothers)
{
  // A reader that ended by itself has been reaped by its server: its number may be anyone's. One that
  // has to be ended is ended through its process descriptor. Neither takes a kill() of the workstation.
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  ReaderLimits           limits;
  limits.seconds = 1;
  kelvixtest::StreamCapture output(std::cout);
  // The server started first, with the time a busy machine may take to load it: a server that does not
  // answer within the limit is stopped, which is not what this looks at.
  EXPECT_EQ(RunReader(Request("done", scratch / "warm")).description, "the description");
  g_Kills = 0;
  EXPECT_EQ(RunReader(Request("done", scratch / "a"), limits).description, "the description");
  EXPECT_FALSE(kelvixtest::ExceptionText([&] { RunReader(Request("hang", scratch / "b"), limits); }).empty());
  EXPECT_FALSE(kelvixtest::ExceptionText([&] { RunReader(Request("orphan", scratch / "c"), limits); }).empty());
  EXPECT_EQ(g_Kills.load(), 0);
  EXPECT_TRUE(AllGone(NotedPids(scratch / "b")));
  EXPECT_TRUE(AllGone(NotedPids(scratch / "c")));
}

// Readers are told to take their heap in large pages (each read's heap is new memory, whose first
// touch of every small page costs a fault); whatever the user told the C library stays, a choice of
// their own about large pages included.
TEST(ReaderProcess, ReadersTakeTheirHeapInLargePagesAndKeepTheUsersTunables)
{
  const char *      before = std::getenv("GLIBC_TUNABLES");
  const std::string kept = before ? before : "";
  const struct
  {
    const char * user; // nullptr: none set
    const char * reader;
  } cases[] = {
    { nullptr, "glibc.malloc.hugetlb=1" },
    { "", "glibc.malloc.hugetlb=1" },
    { "glibc.malloc.perturb=0", "glibc.malloc.perturb=0:glibc.malloc.hugetlb=1" },
    { "glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(c.user ? c.user : "none");
    if (c.user)
      ::setenv("GLIBC_TUNABLES", c.user, 1);
    else
      ::unsetenv("GLIBC_TUNABLES");
    FailingReader          reader; // a new server, with the environment of now
    kelvixtest::ScratchDir scratch("kelvix-reader");
    ReaderLimits           limits;
    limits.seconds = 60;
    EXPECT_EQ(RunReader(Request("tunables", scratch / "pids"), limits).description, c.reader);
  }
  if (before)
    ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
}

TEST(ReaderProcess, ChildrenReapedUnaskedLeaveTheVerdictToTheServer)
{
  // With SIGCHLD ignored the kernel reaps every child of the workstation (its server among them): the
  // verdict must not take that for a clean end of a reader.
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  struct sigaction       ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &previous);
  ReaderLimits limits;
  limits.seconds = 5;
  kelvixtest::StreamCapture output(std::cout);
  const std::string         finished = kelvixtest::ExceptionText(
    [&] { EXPECT_EQ(RunReader(Request("done", scratch / "a"), limits).description, "the description"); });
  const std::string died =
    kelvixtest::ExceptionText([&] { RunReader(Request("exit-without-done", scratch / "b"), limits); });
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(finished, "");
  EXPECT_NE(died.find("stopped on it"), std::string::npos) << died;
}

TEST(ReaderProcess, AReaderServerThatHasGoneIsStartedAgainAndOutlivesTheThreadThatStartedIt)
{
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  ReaderLimits           limits;
  limits.seconds = 600;
  kelvixtest::StreamCapture output(std::cout);
  EXPECT_EQ(RunReader(Request("done", scratch / "a"), limits).description, "the description");
  const std::vector<pid_t> first = NotedPids(scratch / "a.server");
  ASSERT_EQ(first.size(), 1u);
  ::kill(first[0], SIGKILL);
  ASSERT_TRUE(AllGone(first));
  // Started again by a thread that then ends: the server is the workstation's, not the thread's.
  std::thread([&] {
    EXPECT_EQ(RunReader(Request("done", scratch / "b"), limits).description, "the description");
  }).join();
  EXPECT_EQ(RunReader(Request("slow", scratch / "c"), limits).description, "the description");
  const std::vector<pid_t> second = NotedPids(scratch / "b.server");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  EXPECT_EQ(NotedPids(scratch / "c.server"), second);
  // The server forks every reader: it holds a thread of its own alone, so that no other thread's lock
  // (the allocator's, a toolkit's) can be held at a fork and never let go in the reader.
  std::ifstream status("/proc/" + std::to_string(second[0]) + "/status");
  std::string   line;
  bool          told = false;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0)
    {
      told = true;
      EXPECT_EQ(std::stoi(line.substr(8)), 1) << line;
    }
  EXPECT_TRUE(told);
}

// Whether the workstation has heard that the reader of a read started: it then listens to it, and its
// progress command hears 0 at once.
struct UnderWay
{
  std::atomic<bool> heard{ false };
  void
  Hear(itk::Object *, const itk::EventObject &)
  {
    heard = true;
  }
  // Waits for it (a test that fails waits a few minutes at most).
  bool
  Wait() const
  {
    for (int attempt = 0; attempt < 30000 && !heard; ++attempt)
      usleep(10000);
    return heard;
  }
};

TEST(ReaderProcess, AReaderGoesWhenItsServerGoes)
{
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  ReaderLimits           limits;
  limits.seconds = 600;
  UnderWay      underWay;
  auto          command = itk::MemberCommand<UnderWay>::New();
  ReaderRequest request = Request("hang", scratch / "pids");
  command->SetCallbackFunction(&underWay, &UnderWay::Hear);
  request.progress = command;
  std::string text;
  std::thread read([&] { text = kelvixtest::ExceptionText([&] { RunReader(request, limits); }); });
  // The server is ended once the workstation has heard from it that the reader started: a server that
  // goes before it answers is started again and sent the read again (a test of its own below), and this
  // one's second reader would read for good.
  EXPECT_TRUE(underWay.Wait());
  const std::vector<pid_t> readers = WaitForPids(scratch / "pids", 1);
  const std::vector<pid_t> servers = WaitForPids(scratch / "pids.server", 1);
  EXPECT_EQ(servers.size(), 1u);
  for (const pid_t server : servers)
    ::kill(server, SIGKILL);
  read.join();
  EXPECT_EQ(text.rfind("inner.dcm was not read: the file reader was ended from outside", 0), 0u) << text;
  EXPECT_TRUE(AllGone(readers));
}

TEST(ReaderProcess, NothingOutlivesTheWorkstationHoweverItEnds)
{
  // A workstation (the failing program reading with itself) ended while its reader reads for good; in
  // the last cases its first server went before it answered, and it sent the read again to a second.
  const struct
  {
    int          signal;
    const char * server;
  } cases[] = {
    { SIGKILL, "" }, { SIGTERM, "" },          { SIGINT, "" },
    { SIGSEGV, "" }, { SIGKILL, "goes-once" }, { SIGINT, "goes-once" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::string(sigabbrev_np(c.signal)) + " " + c.server);
    kelvixtest::ScratchDir          scratch("kelvix-reader");
    const std::string               pidFile = scratch / "pids", firstServer = scratch / "first-server";
    const bool                      again = *c.server != '\0';
    kelvixtest::EnvironmentVariable mode("KELVIX_FAILING_SERVER", again ? c.server : nullptr);
    kelvixtest::EnvironmentVariable pids("KELVIX_FAILING_READER_PIDS", again ? firstServer.c_str() : nullptr);
    // Its signal takes its default action there, whatever this test's runner ignores.
    const pid_t workstation =
      kelvixtest::SpawnWithDefaultSignals({ KELVIX_FAILING_READER, "--workstation", "hang", pidFile }, { c.signal });
    ASSERT_GT(workstation, 0) << std::strerror(errno);
    const std::vector<pid_t> readers = WaitForPids(pidFile, 1);
    const std::vector<pid_t> servers = WaitForPids(pidFile + ".server", 1);
    ::kill(workstation, c.signal);
    int status = 0;
    ::waitpid(workstation, &status, 0);
    // Ended by it (under AddressSanitizer, whose handler takes SIGSEGV, by the abort that follows).
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(readers.size(), 1u);
    EXPECT_EQ(servers.size(), 1u);
    std::vector<pid_t> started = NotedPids(firstServer);
    EXPECT_EQ(started.size(), again ? 1u : 0u);
    if (again && started.size() == 1 && servers.size() == 1)
    {
      EXPECT_NE(started[0], servers[0]);
    }
    started.insert(started.end(), readers.begin(), readers.end());
    started.insert(started.end(), servers.begin(), servers.end());
    EXPECT_TRUE(AllGone(started));
  }
}

// Cancels the read once its reader has noted its process and its server's (the last it notes): the
// window's "Cancel", or its "Quit", pressed while the reader reads.
struct CancelWhenReading : kelvix::reading::ReadWatcher
{
  explicit CancelWhenReading(std::string pids)
      : pidFile(std::move(pids))
  {}
  std::string pidFile;
  void
  Begin(const std::string &) override
  {}
  bool
  Cancelled(float) override
  {
    return !NotedPids(pidFile + ".server").empty();
  }
  void
  End() override
  {}
};

TEST(ReaderProcess, AReadSentAgainToANewServerIsHeardAloneAndEndsAsAnyRead)
{
  // The first server takes the read and goes before it answers, the start of a record left in the
  // read's pipe by a reader that went with it; the workstation starts a second server and sends it the
  // read again. The second reader is heard alone, and is ended by a cancel and by its silence as a
  // reader sent once is (and with the workstation: the test above).
  const struct
  {
    const char * behaviour;
    double       seconds;
    bool         cancel;
    std::string  text;
  } cases[] = {
    { "done", 600, false, "" },
    // The limit is also the wait for the second server to answer: long enough for a busy machine to start it.
    { "hang",
      5,
      false,
      "inner.dcm could not be read: the NRRD reader made no progress on it for 5 s and was stopped, so the file is "
      "damaged or cannot be read where it lies" },
    { "hang", 600, true, "The read of /data/c.nrrd was cancelled" },
  };
  for (const auto & c : cases)
  {
    SCOPED_TRACE(std::string(c.behaviour) + (c.cancel ? " cancelled" : ""));
    kelvixtest::ScratchDir          scratch("kelvix-reader");
    const std::string               pidFile = scratch / "pids", firstServer = scratch / "first-server";
    kelvixtest::EnvironmentVariable mode("KELVIX_FAILING_SERVER", "goes-once");
    kelvixtest::EnvironmentVariable pids("KELVIX_FAILING_READER_PIDS", firstServer.c_str());
    FailingReader                   reader; // a new server, with the environment of now
    ReaderLimits                    limits;
    limits.seconds = c.seconds;
    CancelWhenReading watcher(pidFile);
    if (c.cancel)
      kelvix::reading::WatchReads(&watcher);
    kelvixtest::StreamCapture output(std::cout);
    std::string               description;
    const std::string         text =
      kelvixtest::ExceptionText([&] { description = RunReader(Request(c.behaviour, pidFile), limits).description; });
    kelvix::reading::WatchReads(nullptr);
    EXPECT_EQ(text, c.text);
    if (c.text.empty())
    {
      EXPECT_EQ(description, "the description");
      EXPECT_EQ(output.Text(), "a line the reader printed\n");
    }
    // Sent again: the reader's server is not the first.
    std::vector<pid_t>       started = NotedPids(firstServer);
    const std::vector<pid_t> readers = NotedPids(pidFile), servers = NotedPids(pidFile + ".server");
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_NE(servers[0], started[0]);
    EXPECT_EQ(readers.size(), 1u);
    started.insert(started.end(), readers.begin(), readers.end());
    EXPECT_TRUE(AllGone(started));
  }
}

// Counts the turns the window would have been given. At each it waits until `pidFile` names a server
// and its child, however long a busy machine takes to start them: what the test looks at is the
// workstation's wait for a server that does not answer, not the server's start within it.
struct CountingWatcher : kelvix::reading::ReadWatcher
{
  explicit CountingWatcher(std::string pids)
      : pidFile(std::move(pids))
  {}
  std::string pidFile;
  int         told = 0;
  void
  Begin(const std::string &) override
  {}
  bool
  Cancelled(float) override
  {
    ++told;
    WaitForPids(pidFile, 2);
    return false;
  }
  void
  End() override
  {}
};

TEST(ReaderProcess, AServerThatNeverAnswersIsEndedWithEverythingItStarted)
{
  kelvixtest::ScratchDir          scratch("kelvix-reader");
  const std::string               pidFile = scratch / "pids";
  kelvixtest::EnvironmentVariable mute("KELVIX_FAILING_SERVER", "mute");
  kelvixtest::EnvironmentVariable pids("KELVIX_FAILING_READER_PIDS", pidFile.c_str());
  FailingReader                   reader;
  ReaderLimits                    limits;
  limits.seconds = 1;
  // The window goes on while the workstation waits for its server's word.
  CountingWatcher watcher(pidFile);
  kelvix::reading::WatchReads(&watcher);
  const std::string text = kelvixtest::ExceptionText([&] { RunReader(Request("done", pidFile), limits); });
  kelvix::reading::WatchReads(nullptr);
  EXPECT_GT(watcher.told, 0);
  EXPECT_EQ(text,
            std::string("Cannot read /data/c.nrrd: the file reader ") + KELVIX_FAILING_READER + " does not answer");
  // The server and its child (twice: a server that does not answer is started again once).
  const std::vector<pid_t> started = NotedPids(pidFile);
  EXPECT_GE(started.size(), 2u);
  EXPECT_TRUE(AllGone(started));
}

// Cancels the read at its third report.
struct CancelOnThird : kelvix::reading::ReadWatcher
{
  std::vector<std::string> begun;
  int                      told = 0, ended = 0;
  void
  Begin(const std::string & file) override
  {
    begun.push_back(file);
  }
  // Cancelled at the third call, and so it stays, as the window's "Cancel" does.
  bool
  Cancelled(float) override
  {
    return ++told >= 3;
  }
  void
  End() override
  {
    ++ended;
  }
};

TEST(ReaderProcess, ACancelledReadEndsItsReaderAtOnce)
{
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  CancelOnThird          watcher;
  kelvix::reading::WatchReads(&watcher);
  ReaderLimits limits;
  limits.seconds = 600;
  std::string cancelled;
  try
  {
    RunReader(Request("hang", scratch / "pids"), limits);
  }
  catch (const itk::ProcessAborted & e)
  {
    cancelled = e.GetDescription();
  }
  kelvix::reading::WatchReads(nullptr);
  EXPECT_EQ(cancelled, "The read of /data/c.nrrd was cancelled");
  EXPECT_EQ(watcher.begun, std::vector<std::string>{ "/data/c.nrrd" });
  // The window goes on being shown while the server says how the reader ended: more calls may follow,
  // however many a busy machine takes.
  EXPECT_GE(watcher.told, 3);
  EXPECT_EQ(watcher.ended, 1);
  EXPECT_TRUE(AllGone(NotedPids(scratch / "pids")));
}

TEST(ReaderProcess, TheReaderProgramIsTheOneBesideTheWorkstationWhenItCanBeRun)
{
  kelvixtest::ScratchDir scratch("kelvix-reader");
  const std::string      beside = scratch / "kelvix-reader";
  kelvixtest::WriteFile(beside, "#!/bin/sh\n");
  ::chmod(beside.c_str(), 0644);
  EXPECT_EQ(kelvix::reading::ReaderProgramPath(scratch.path.string()), kelvix::reading::ReaderProgramPath(""));
  ::chmod(beside.c_str(), 0755);
  EXPECT_EQ(kelvix::reading::ReaderProgramPath(scratch.path.string()), beside);

  kelvix::reading::UseReaderProgram("/nonexistent/kelvix-reader");
  const std::string text = kelvixtest::ExceptionText([] { RunReader(Request("done", "/nonexistent/pids")); });
  kelvix::reading::UseReaderProgram("");
  EXPECT_EQ(text, "Cannot read /data/c.nrrd: the file reader /nonexistent/kelvix-reader is missing");
}
} // namespace
