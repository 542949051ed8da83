// The reader process itself, with a reader program that fails on purpose in each way a toolkit's
// reader can: every failure is a refusal naming the file, nothing it started is left running, and a
// read that goes on is heard to its end.
#include "reading/ReaderProcess.h"

#include "../testing/StreamCapture.h"
#include "../testing/TestSupport.h"

#include <itkProcessObject.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <vector>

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

std::vector<pid_t>
Pids(const std::string & pidFile)
{
  std::vector<pid_t> pids;
  std::ifstream      in(pidFile);
  for (pid_t pid; in >> pid;)
    pids.push_back(pid);
  return pids;
}

// Gone, or dead and waiting for a parent (init) to reap it.
bool
Gone(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string   stat;
  if (!std::getline(in, stat))
    return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool
AllGone(const std::vector<pid_t> & pids)
{
  // The kernel may take a moment to take down a killed process.
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    bool gone = true;
    for (pid_t pid : pids)
      gone = gone && Gone(pid);
    if (gone)
      return true;
    usleep(10000);
  }
  return false;
}

bool
UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
  return true;
#  endif
#endif
  return false;
}

TEST(ReaderProcess, EachWayAReaderEndsBadlyIsARefusalNamingTheFileWithNothingLeftRunning)
{
  const std::string stopped = "inner.dcm could not be read: the NRRD reader stopped on it, so the file is damaged";
  struct Case
  {
    const char * behaviour;
    std::string  message;
  };
  const Case cases[] = {
    { "crash", stopped },
    { "exit-without-done", stopped },
    { "done-then-crash", stopped },
    { "orphan", stopped },
    { "hang", "inner.dcm could not be read: the NRRD reader made no progress on it for 1 s and was stopped" },
    { "eat", "inner.dcm could not be read: the NRRD reader needed more than the 256 MB of memory a read may take" },
    { "refuse", "inner.dcm is refused by name" },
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
    // Quiet for a second ends the reader that hangs; the others go at once, however busy the machine.
    limits.seconds = std::string(c.behaviour) == "hang" ? 1 : 30;
    limits.memoryBytes = std::uint64_t{ 256 } << 20;
    const auto        start = std::chrono::steady_clock::now();
    const std::string text = kelvixtest::ExceptionText([&] { RunReader(Request(c.behaviour, pidFile), limits); });
    const double      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // A reader that dies is told when it dies, not when what it left holding its pipe goes (the
    // orphan sleeps for good).
    EXPECT_LT(seconds, 20.0);
    const std::vector<pid_t> pids = Pids(pidFile);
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

TEST(ReaderProcess, AReaderThatKeepsReportingProgressIsHeardToItsResult)
{
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  ProgressHeard          heard;
  auto                   command = itk::MemberCommand<ProgressHeard>::New();
  command->SetCallbackFunction(&heard, &ProgressHeard::Hear);
  ReaderRequest request = Request("slow", scratch / "pids");
  request.progress = command;
  ReaderLimits limits;
  limits.seconds = 1; // less than the read takes, more than it is ever quiet
  kelvixtest::StreamCapture output(std::cout);
  const auto                result = RunReader(request, limits);
  EXPECT_EQ(result.description, "the description");
  ASSERT_TRUE(result.data);
  EXPECT_EQ(std::string(result.data->Map(0, 11)->Data(), 11), "handed over");
  EXPECT_EQ(output.Text(), "a line the reader printed\n");
  ASSERT_EQ(heard.values.size(), 9u);
  EXPECT_FLOAT_EQ(heard.values.front(), 0.0f);
  EXPECT_FLOAT_EQ(heard.values.back(), 1.0f);
  EXPECT_TRUE(AllGone(Pids(scratch / "pids")));
}

TEST(ReaderProcess, ChildrenReapedUnaskedLeaveTheVerdictToTheRecords)
{
  // With SIGCHLD ignored the kernel reaps every child and waitpid has no status to give: the verdict
  // must not take that for a clean end.
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  struct sigaction       ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &previous);
  ReaderLimits limits;
  limits.seconds = 5;
  const std::string finished = kelvixtest::ExceptionText(
    [&] { EXPECT_EQ(RunReader(Request("done", scratch / "a"), limits).description, "the description"); });
  const std::string died =
    kelvixtest::ExceptionText([&] { RunReader(Request("exit-without-done", scratch / "b"), limits); });
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(finished, "");
  EXPECT_NE(died.find("stopped on it"), std::string::npos) << died;
}

TEST(ReaderProcess, AReaderServerThatHasGoneIsStartedAgain)
{
  FailingReader          reader;
  kelvixtest::ScratchDir scratch("kelvix-reader");
  ReaderLimits           limits;
  limits.seconds = 30;
  EXPECT_EQ(RunReader(Request("done", scratch / "a"), limits).description, "the description");
  const std::vector<pid_t> first = Pids(scratch / "a.server");
  ASSERT_EQ(first.size(), 1u);
  ::kill(first[0], SIGKILL);
  ASSERT_TRUE(AllGone(first));
  EXPECT_EQ(RunReader(Request("done", scratch / "b"), limits).description, "the description");
  const std::vector<pid_t> second = Pids(scratch / "b.server");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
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

TEST(ReaderProcess, AMissingReaderProgramIsNamed)
{
  kelvix::reading::UseReaderProgram("/nonexistent/kelvix-reader");
  const std::string text = kelvixtest::ExceptionText([] { RunReader(Request("done", "/nonexistent/pids")); });
  kelvix::reading::UseReaderProgram("");
  EXPECT_EQ(text, "Cannot read /data/c.nrrd: the file reader /nonexistent/kelvix-reader is missing");
}
} // namespace
