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

LoopbackListener::LoopbackListener() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  m_hSocket = fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(fd, 4) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
    m_uPort = ntohs(address.sin_port);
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

bool MakeStreamPair(LoopbackStream &first, LoopbackStream &second) {
  first.Close();
  second.Close();
  int fds[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  first = LoopbackStream(fds[0]);
  second = LoopbackStream(fds[1]);
  return true;
}

}  // namespace test_support
