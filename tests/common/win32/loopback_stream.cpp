// The loopback streams of the tests over Winsock (WSAPoll for the waits);
// the stream pair is a loopback TCP connection without Nagle's delay, as
// Windows has no socket pair.
#include "common/loopback_stream.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

namespace test_support {

namespace {

SOCKET Sock(intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

// Winsock is started once for the test process and never stopped.
bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

void LoopbackStream::Close() {
  if (m_hSocket != kNone) closesocket(Sock(m_hSocket));
  m_hSocket = kNone;
}

void LoopbackStream::ShutdownBoth() {
  if (m_hSocket != kNone) shutdown(Sock(m_hSocket), SD_BOTH);
}

void LoopbackStream::Abort() {
  if (m_hSocket == kNone) return;
  // A linger of zero makes closesocket reset the connection.
  const linger reset{1, 0};
  setsockopt(Sock(m_hSocket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&reset), sizeof reset);
  Close();
}

bool LoopbackStream::SendAll(const void *bytes, size_t size, int timeoutMilliseconds) {
  const auto *cursor = static_cast<const char *>(bytes);
  size_t done = 0;
  while (done < size) {
    WSAPOLLFD item{Sock(m_hSocket), POLLWRNORM, 0};
    if (WSAPoll(&item, 1, timeoutMilliseconds) <= 0) return false;
    const size_t chunk = size - done < (1u << 30) ? size - done : (1u << 30);
    const int put = send(Sock(m_hSocket), cursor + done, static_cast<int>(chunk), 0);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

int LoopbackStream::WaitReadable(int timeoutMilliseconds) {
  WSAPOLLFD item{Sock(m_hSocket), POLLRDNORM, 0};
  const int ready = WSAPoll(&item, 1, timeoutMilliseconds);
  if (ready < 0) return -1;
  return ready == 0 ? 0 : 1;
}

int64_t LoopbackStream::Receive(void *buffer, size_t size) {
  const size_t chunk = size < (1u << 30) ? size : (1u << 30);
  const int got = recv(Sock(m_hSocket), static_cast<char *>(buffer), static_cast<int>(chunk), 0);
  return got < 0 ? -1 : static_cast<int64_t>(got);
}

int64_t LoopbackStream::SendSome(const void *bytes, size_t size, int timeoutMilliseconds) {
  WSAPOLLFD item{Sock(m_hSocket), POLLWRNORM, 0};
  const int ready = WSAPoll(&item, 1, timeoutMilliseconds);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  // Winsock has no per-call MSG_DONTWAIT: the socket is non-blocking for
  // this one send.
  u_long nonBlocking = 1;
  if (ioctlsocket(Sock(m_hSocket), FIONBIO, &nonBlocking) != 0) return -1;
  const size_t chunk = size < (1u << 30) ? size : (1u << 30);
  const int put = send(Sock(m_hSocket), static_cast<const char *>(bytes), static_cast<int>(chunk), 0);
  const int error = put < 0 ? WSAGetLastError() : 0;
  nonBlocking = 0;
  ioctlsocket(Sock(m_hSocket), FIONBIO, &nonBlocking);
  if (put < 0) return error == WSAEWOULDBLOCK ? 0 : -1;
  return put;
}

LoopbackListener::LoopbackListener(const char *text, uint16_t port) {
  if (!WinsockStarted()) return;
  sockaddr_storage address{};
  int length = 0;
  auto *in4 = reinterpret_cast<sockaddr_in *>(&address);
  auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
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
  const SOCKET listener = socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return;
  m_hSocket = static_cast<intptr_t>(listener);
  // No SO_REUSEADDR: on Windows it would let the port be taken over from
  // another listener.
  if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 && listen(listener, 16) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
    m_uPort = ntohs(address.ss_family == AF_INET ? in4->sin_port : in6->sin6_port);
  }
}

void LoopbackListener::Close() {
  if (m_hSocket != -1) closesocket(Sock(m_hSocket));
  m_hSocket = -1;
}

LoopbackStream LoopbackListener::Accept() const {
  if (m_hSocket == -1) return LoopbackStream();
  const SOCKET connection = accept(Sock(m_hSocket), nullptr, nullptr);
  return connection == INVALID_SOCKET ? LoopbackStream() : LoopbackStream(static_cast<intptr_t>(connection));
}

int LoopbackListener::WaitForConnection(int timeoutMilliseconds) const {
  if (m_hSocket == -1) return -1;
  WSAPOLLFD item{Sock(m_hSocket), POLLRDNORM, 0};
  const int ready = WSAPoll(&item, 1, timeoutMilliseconds);
  if (ready < 0) return -1;
  return ready == 0 ? 0 : 1;
}

bool MakeStreamPair(LoopbackStream &first, LoopbackStream &second) {
  first.Close();
  second.Close();
  if (!WinsockStarted()) return false;
  LoopbackStream listening(static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  LoopbackStream connecting(static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  const SOCKET listener = Sock(listening.Handle());
  const SOCKET client = Sock(connecting.Handle());
  if (listener == INVALID_SOCKET || client == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    return false;
  LoopbackStream accepted(static_cast<intptr_t>(accept(listener, nullptr, nullptr)));
  if (Sock(accepted.Handle()) == INVALID_SOCKET) return false;
  // Small writes go at once, as over a socket pair.
  const BOOL noDelay = TRUE;
  for (const LoopbackStream *end : {&connecting, &accepted})
    setsockopt(Sock(end->Handle()), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
               sizeof noDelay);
  first = std::move(connecting);
  second = std::move(accepted);
  return true;
}

}  // namespace test_support
