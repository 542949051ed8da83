#include "common/FileWatches.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace itk
{
std::shared_ptr<FileWatches>
FileWatches::OfThisThread()
{
  thread_local std::shared_ptr<FileWatches> watches;
  if (!watches)
  {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
      return nullptr;
    watches.reset(new FileWatches(fd));
  }
  return watches;
}

FileWatches::~FileWatches() { ::close(m_Fd); }

int
FileWatches::Add(const std::string & name)
{
  const std::lock_guard<std::mutex> lock(m_Mutex);
  this->Drain();
  const int watch = ::inotify_add_watch(m_Fd, name.c_str(), IN_MODIFY);
  if (watch >= 0 && m_Holders[watch]++ == 0)
    m_Written.erase(watch);
  return watch;
}

void
FileWatches::Remove(int watch)
{
  const std::lock_guard<std::mutex> lock(m_Mutex);
  if (--m_Holders[watch] > 0)
    return;
  m_Holders.erase(watch);
  ::inotify_rm_watch(m_Fd, watch); // fails, as nothing, where the watch ended already
  this->Drain();
  m_Written.erase(watch);
}

bool
FileWatches::Written(int watch)
{
  const std::lock_guard<std::mutex> lock(m_Mutex);
  this->Drain();
  return m_Written.count(watch) != 0;
}

void
FileWatches::Drain()
{
  alignas(inotify_event) char events[4096];
  for (;;)
  {
    const ssize_t n = ::read(m_Fd, events, sizeof events);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;)
    {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      // Events lost: any file watched may have been written to.
      if (event.mask & IN_Q_OVERFLOW)
        for (const auto & held : m_Holders)
          m_Written.insert(held.first);
      if (m_Holders.count(event.wd) == 0)
        continue;
      if (event.mask & IN_MODIFY)
        m_Written.insert(event.wd);
    }
  }
}
} // namespace itk
