// What the workstation and its reader server say on their socket: a read asked (the reader's
// arguments, with its records' pipe, its memory file and the workstation's working folder passed
// along), then the reader's process id with a process descriptor of it, then how it ended.
#ifndef KELVIX_READING_READERSERVERWIRE_H
#define KELVIX_READING_READERSERVERWIRE_H

#include "wire/ReaderWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kelvix
{
namespace reading
{
namespace server
{
// The descriptors of a request: the records' pipe, the memory file, the working folder.
constexpr int RequestDescriptors = 3;

struct Request
{
  std::vector<std::string> words;
};

// The longest request: arguments are a road, a file name and a few numbers.
constexpr std::size_t MaxRequest = 1 << 16;

// Sends `size` bytes with `count` descriptors (none when 0).
inline bool
SendWithDescriptors(int socket, const void * bytes, std::size_t size, const int * fds, int count)
{
  iovec  part{ const_cast<void *>(bytes), size };
  char   control[CMSG_SPACE(RequestDescriptors * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (count > 0)
  {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr * header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, count * sizeof(int));
  }
  ssize_t sent;
  do
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

// Receives a message into `bytes` and up to `wanted` descriptors (the rest are closed); the number of
// bytes, 0 when the other end has gone (or the socket fails). `taken` tells how many descriptors came.
inline ssize_t
ReceiveWithDescriptors(int socket, void * bytes, std::size_t size, int * fds, int wanted, int & taken)
{
  iovec  part{ bytes, size };
  char   control[CMSG_SPACE(4 * RequestDescriptors * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ssize_t got;
  do
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  taken = 0;
  if (got <= 0)
    return 0;
  for (cmsghdr * header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
    {
      const std::size_t n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < n; ++i)
      {
        int fd;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
        if (taken < wanted)
          fds[taken++] = fd;
        else
          ::close(fd);
      }
    }
  return got;
}

// Sends `request` with its descriptors.
inline bool
Send(int socket, const Request & request, const int (&fds)[RequestDescriptors])
{
  wire::Writer out;
  out.Put<std::uint64_t>(request.words.size());
  for (const std::string & word : request.words)
    out.PutText(word);
  const std::string & bytes = out.Bytes();
  return bytes.size() <= MaxRequest && SendWithDescriptors(socket, bytes.data(), bytes.size(), fds, RequestDescriptors);
}

// 1 with a request and its descriptors, 0 when the other end has gone (or the socket fails), -1 for a
// message that is no request (whatever descriptors came with it are closed).
inline int
Receive(int socket, Request & request, int (&fds)[RequestDescriptors])
{
  // One buffer for every request of the server's life: its pages are made once.
  static std::vector<char> bytes(MaxRequest);
  int                      taken = 0;
  const ssize_t got = ReceiveWithDescriptors(socket, bytes.data(), bytes.size(), fds, RequestDescriptors, taken);
  if (got <= 0)
    return 0;
  try
  {
    wire::Reader in(bytes.data(), static_cast<std::size_t>(got));
    request.words.resize(static_cast<std::size_t>(in.GetCount(sizeof(std::uint64_t))));
    for (std::string & word : request.words)
      word = in.GetText();
    if (taken == RequestDescriptors && in.AtEnd())
      return 1;
  }
  catch (const std::exception &)
  {}
  for (int i = 0; i < taken; ++i)
    ::close(fds[i]);
  return -1;
}

// The server's replies: a reader started ('S', its process id with a process descriptor of it, or -1
// and the error), a reader ended ('W', its process id and its wait status).
struct Reply
{
  char         kind = 0;
  std::int32_t pid = 0;
  std::int32_t value = 0;
};

inline void
SendReply(int socket, const Reply & reply, int fd = -1)
{
  SendWithDescriptors(socket, &reply, sizeof(reply), &fd, fd >= 0 ? 1 : 0);
}
inline void
SendStarted(int socket, int pid, int error, int pidfd)
{
  SendReply(socket, { 'S', pid, error }, pidfd);
}
inline void
SendEnded(int socket, int pid, int status)
{
  SendReply(socket, { 'W', pid, status });
}

// The next reply within `milliseconds`, and the descriptor that came with it (-1 when none); false
// when none came (or the server has gone).
inline bool
ReceiveReply(int socket, Reply & reply, int & fd, int milliseconds)
{
  fd = -1;
  pollfd wanted{ socket, POLLIN, 0 };
  int    ready;
  do
    ready = ::poll(&wanted, 1, milliseconds);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0)
    return false;
  int           taken = 0;
  const ssize_t got = ReceiveWithDescriptors(socket, &reply, sizeof(reply), &fd, 1, taken);
  if (taken == 0)
    fd = -1;
  if (got != static_cast<ssize_t>(sizeof(reply)))
  {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
    return false;
  }
  return true;
}
} // namespace server
} // namespace reading
} // namespace kelvix

#endif
