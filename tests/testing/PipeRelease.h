// A named pipe made for a test of a reader that must never open it, and released should it be opened
// after all: a reader that opens a pipe waits for a writer for good, so after a few seconds this
// opens the pipe for writing and closes it again, the reader sees an empty file, and the test fails
// instead of hanging.
#ifndef KELVIX_TESTS_TESTING_PIPERELEASE_H
#define KELVIX_TESTS_TESTING_PIPERELEASE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace kelvixtest
{
class PipeRelease
{
public:
  explicit PipeRelease(const std::string & pipe)
  {
    if (::mkfifo(pipe.c_str(), 0600) != 0)
      throw std::runtime_error("cannot make the pipe " + pipe);
    m_Thread = std::thread([this, pipe] {
      std::unique_lock<std::mutex> lock(m_Mutex);
      if (m_Done.wait_for(lock, std::chrono::seconds(5), [this] { return m_Finished; }))
        return;
      for (int tries = 0; tries < 50; ++tries)
      {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); // fails while no reader waits
        if (fd >= 0)
        {
          ::close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~PipeRelease()
  {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Finished = true;
    }
    m_Done.notify_one();
    m_Thread.join();
  }
  PipeRelease(const PipeRelease &) = delete;
  PipeRelease &
  operator=(const PipeRelease &) = delete;

private:
  std::mutex              m_Mutex;
  std::condition_variable m_Done;
  bool                    m_Finished = false;
  std::thread             m_Thread;
};
} // namespace kelvixtest

#endif
