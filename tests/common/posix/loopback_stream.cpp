// The loopback streams of the tests over BSD sockets; the stream pair is a
// UNIX-domain socket pair.
#include "common/loopback_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

namespace {

// Implements the streams and the listener over descriptors kept as intptr_t, which Fd narrows back
// for each system call. Waiting is done with poll before the transfer or accept, and -1 marks an
// object without a socket. A listener's Accept hands the new descriptor to a LoopbackStream, which
// then owns and closes it.
int Fd(intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

void LoopbackStream::Close() {
  if (m_hSocket != kNone) close(Fd(m_hSocket));
  m_hSocket = kNone;
}

void LoopbackStream::ShutdownBoth() {
  if (m_hSocket != kNone) shutdown(Fd(m_hSocket), SHUT_RDWR);
}

void LoopbackStream::Abort() {
  ShutdownBoth();
}

bool LoopbackStream::SendAll(const void *bytes, size_t size, int timeoutMilliseconds) {
  const auto *cursor = static_cast<const char *>(bytes);
  size_t done = 0;
  while (done < size) {
    pollfd item{Fd(m_hSocket), POLLOUT, 0};
    const int ready = poll(&item, 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // send may take only part: if 60 of 100 bytes go out, done becomes 60 and the next round waits
    // again and offers the remaining 40. An interrupted call is repeated without moving on.
    const ssize_t put = send(Fd(m_hSocket), cursor + done, size - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

int LoopbackStream::WaitReadable(int timeoutMilliseconds) {
  pollfd item{Fd(m_hSocket), POLLIN, 0};
  const int ready = poll(&item, 1, timeoutMilliseconds);
  if (ready < 0) return -1;
  return ready == 0 ? 0 : 1;
}

int64_t LoopbackStream::Receive(void *buffer, size_t size) {
  for (;;) {
    const ssize_t got = recv(Fd(m_hSocket), buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<int64_t>(got);
  }
}

int64_t LoopbackStream::SendSome(const void *bytes, size_t size, int timeoutMilliseconds) {
  pollfd item{Fd(m_hSocket), POLLOUT, 0};
  const int ready = poll(&item, 1, timeoutMilliseconds);
  // An interrupted wait counts as no room yet, so the caller sees 0 and not a failure.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  // MSG_DONTWAIT keeps the call from blocking when the room is smaller than size; the count
  // returned can then be below size, and the caller continues from there.
  const ssize_t put = send(Fd(m_hSocket), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (put < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  return put;
}

LoopbackListener::LoopbackListener(const char *text, uint16_t port) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto *in4 = reinterpret_cast<sockaddr_in *>(&address);
  auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
  // in4 and in6 view the same storage, so the family is set only once a parse has succeeded. Text
  // that is neither form leaves no socket and port 0.
  if (inet_pton(AF_INET, text, &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    length = sizeof *in4;
  } else if (inet_pton(AF_INET6, text, &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    length = sizeof *in6;
  } else {
    return;
  }
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  m_hSocket = fd;
  // A port of the test's choice is bound again at once after the last
  // test's connections (in TIME_WAIT).
  const int one = 1;
  if (port != 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // getsockname runs last and overwrites address with the bound one, which is how a requested port
  // 0 becomes the port the system chose. If a step fails, Port() stays 0 and the descriptor is
  // held until Close.
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && listen(fd, 16) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
    m_uPort = ntohs(address.ss_family == AF_INET ? in4->sin_port : in6->sin6_port);
  }
}

void LoopbackListener::Close() {
  if (m_hSocket >= 0) close(Fd(m_hSocket));
  m_hSocket = -1;
}

LoopbackStream LoopbackListener::Accept() const {
  if (m_hSocket < 0) return LoopbackStream();
  const int fd = accept4(Fd(m_hSocket), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? LoopbackStream() : LoopbackStream(fd);
}

int LoopbackListener::WaitForConnection(int timeoutMilliseconds) const {
  if (m_hSocket < 0) return -1;
  pollfd item{Fd(m_hSocket), POLLIN, 0};
  const int ready = poll(&item, 1, timeoutMilliseconds);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  return ready == 0 ? 0 : 1;
}

bool MakeStreamPair(LoopbackStream &first, LoopbackStream &second) {
  // Closed before the attempt, so a failing socketpair leaves both streams closed as promised.
  first.Close();
  second.Close();
  int fds[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  first = LoopbackStream(fds[0]);
  second = LoopbackStream(fds[1]);
  return true;
}

}  // namespace test_support
