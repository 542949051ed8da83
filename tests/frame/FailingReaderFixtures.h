// The reader program that fails on purpose (tests/reading, KELVIX_FAILING_READER) standing in for the
// reader of every road, for the tests of reads that fail, hang or are cancelled.
#ifndef KELVIX_TESTS_FRAME_FAILINGREADERFIXTURES_H
#define KELVIX_TESTS_FRAME_FAILINGREADERFIXTURES_H

#include "reading/ReaderProcess.h"

#include "../testing/ProcessesGone.h"
#include "../testing/TestSupport.h"

#include <cstdint>
#include <optional>
#include <string>

// The reader program that fails on purpose (tests/reading) in the way `does` says, for the scope,
// with limits a test can wait for.
struct FailingReaderScope
{
  kelvixtest::EnvironmentVariable does, pids;
  FailingReaderScope(const char * behaviour, const std::string & pidFile)
      : does("KELVIX_FAILING_READER_DOES", behaviour)
      , pids("KELVIX_FAILING_READER_PIDS", pidFile.c_str())
  {
    kelvix::reading::UseReaderProgram(KELVIX_FAILING_READER);
    kelvix::reading::ReaderLimits limits;
    limits.seconds = 2;
    limits.memoryBytes = std::uint64_t{ 256 } << 20;
    kelvix::reading::UseReaderLimits(limits);
  }
  ~FailingReaderScope()
  {
    kelvix::reading::UseReaderProgram("");
    kelvix::reading::UseReaderLimits(std::nullopt);
  }
};

// Whether every process the failing reader noted is gone (a zombie left for init to reap counts).
inline bool
ReaderProcessesGone(const std::string & pidFile)
{
  return kelvixtest::AllGone(kelvixtest::NotedPids(pidFile));
}

#endif
