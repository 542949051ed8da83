// What the workstation and its reader server say on their socket (internal to the library): a read
// asked (the workstation's working folder, the reader's arguments, its records' pipe and memory file
// passed along), then the reader's process id, then how it ended.
#ifndef KELVIX_READING_READERSERVERWIRE_H
#define KELVIX_READING_READERSERVERWIRE_H

#include "ReaderWire.h"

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
struct Request
{
  std::string              folder;
  std::vector<std::string> words;
};

// The longest request: arguments are a road, a file name and a few numbers.
constexpr std::size_t MaxRequest = 1 << 20;

// Sends `request` with the two descriptors.
inline bool
Send(int socket, const Request & request, const int fds[2])
{
  wire::Writer out;
  out.PutText(request.folder).Put<std::uint64_t>(request.words.size());
  for (const std::string & word : request.words)
    out.PutText(word);
  const std::string & bytes = out.Bytes();
  if (bytes.size() > MaxRequest)
    return false;
  iovec  part{ const_cast<char *>(bytes.data()), bytes.size() };
  char   control[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  cmsghdr * header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(2 * sizeof(int));
  std::memcpy(CMSG_DATA(header), fds, 2 * sizeof(int));
  ssize_t sent;
  do
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

// 1 with a request and its two descriptors, 0 when the other end has gone (or the socket fails), -1
// for a message that is no request (whatever descriptors came with it are closed).
inline int
Receive(int socket, Request & request, int fds[2])
{
  std::vector<char> bytes(MaxRequest);
  iovec             part{ bytes.data(), bytes.size() };
  char              control[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr            message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ssize_t got;
  do
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got <= 0)
    return 0;
  int taken = 0;
  for (cmsghdr * header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
    {
      const std::size_t n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < n; ++i)
      {
        int fd;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
        if (taken < 2)
          fds[taken++] = fd;
        else
          ::close(fd);
      }
    }
  try
  {
    wire::Reader in(bytes.data(), static_cast<std::size_t>(got));
    request.folder = in.GetText();
    request.words.resize(static_cast<std::size_t>(in.GetCount(sizeof(std::uint64_t))));
    for (std::string & word : request.words)
      word = in.GetText();
    if (taken == 2)
      return 1;
  }
  catch (const std::exception &)
  {}
  for (int i = 0; i < taken; ++i)
    ::close(fds[i]);
  return -1;
}

// The server's replies: a reader started ('S', its process id, or -1 and the error), a reader ended
// ('W', its process id and its wait status).
struct Reply
{
  char         kind = 0;
  std::int32_t pid = 0;
  std::int32_t value = 0;
};

inline void
SendReply(int socket, const Reply & reply)
{
  ssize_t sent;
  do
    sent = ::send(socket, &reply, sizeof(reply), MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
}
inline void
SendStarted(int socket, int pid, int error)
{
  SendReply(socket, { 'S', pid, error });
}
inline void
SendEnded(int socket, int pid, int status)
{
  SendReply(socket, { 'W', pid, status });
}

// The next reply within `milliseconds`; false when none came (or the server has gone).
inline bool
ReceiveReply(int socket, Reply & reply, int milliseconds)
{
  pollfd wanted{ socket, POLLIN, 0 };
  int    ready;
  do
    ready = ::poll(&wanted, 1, milliseconds);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0)
    return false;
  ssize_t got;
  do
    got = ::recv(socket, &reply, sizeof(reply), 0);
  while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof(reply));
}
} // namespace server
} // namespace reading
} // namespace kelvix

#endif
