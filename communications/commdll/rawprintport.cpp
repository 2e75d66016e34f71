// RawPrintPort: the raw printing connection over the platform's sockets,
// non-blocking so that every wait is bounded and sees the stop event.
#include <v2coms/rawprintport.h>

#include <v2coms/ipaddress.h>

#include <platform/errno_map.h>
#include <platform/event.h>
#include <platform/socket.h>
#include <platform/socket_pending_error.h>

#include <algorithm>
#include <chrono>

namespace {

// How often a wait looks at the stop event.
constexpr uint32_t kStopPollMs = 100;

}  // namespace

RawPrintPort::RawPrintPort(void *stopEvent) : m_hStopEvent(stopEvent) {}

RawPrintPort::~RawPrintPort() = default;

bool RawPrintPort::Stopped() const {
  return m_hStopEvent && static_cast<const platform::Event *>(m_hStopEvent)->IsSet();
}

bool RawPrintPort::IsConnected() const {
  return m_upSocket && m_upSocket->IsOpen();
}

void RawPrintPort::Close() {
  m_upSocket.reset();
}

uint32_t RawPrintPort::WaitReady(bool writable, uint32_t timeoutMs, bool &ready) {
  ready = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Stopped()) return kStopped;
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const auto step = std::chrono::milliseconds(std::clamp<int64_t>(left.count(), 0, kStopPollMs));
    const platform::SocketResult result =
        writable ? m_upSocket->WaitWritable(step) : m_upSocket->WaitReadable(step);
    if (!result.Ok()) return result.error;
    if (result.value > 0) {
      ready = true;
      return 0;
    }
    if (left.count() <= 0) return 0;
  }
}

uint32_t RawPrintPort::Connect(const CVString &host, uint16_t port, uint32_t timeoutMs) {
  Close();
  if (host.IsBlank()) return platform::kWsaHostNotFound;
  CIPAddress remote(host);
  const sockaddr *addr = remote.GetSockAddr();
  if (!addr) return platform::kWsaHostNotFound;
  remote.SetPortW(port);
  const size_t length = static_cast<size_t>(remote.GetSizeOfSockAddr());

  auto socket = std::make_unique<platform::Socket>();
  uint32_t error = socket->Open(remote.GetAddresFamily(), platform::kSockStream | platform::kSockNonBlock,
                                platform::kIpprotoTcp);
  if (error != 0) return error;
  m_upSocket = std::move(socket);
  error = m_upSocket->Connect(addr, length);
  if (error == 0) return 0;
  if (error != platform::kWsaEinprogress && error != platform::kWsaEwouldblock) {
    Close();
    return error;
  }
  // The connection is under way: wait until it is settled, then take the
  // reason it did not connect (refused, unreachable) from the socket,
  // where both systems keep it, and confirm the connection with a second
  // connect (0 or "already connected").
  bool ready = false;
  error = WaitReady(true, timeoutMs, ready);
  if (error == 0 && !ready) error = platform::kWsaEtimedout;
  if (error == 0) error = platform::PendingSocketError(*m_upSocket);
  if (error == 0) {
    error = m_upSocket->Connect(addr, length);
    if (error == platform::kWsaEisconn) error = 0;
  }
  if (error != 0) Close();
  return error;
}

uint32_t RawPrintPort::Send(const char *data, size_t length, uint32_t stallMs, size_t &sent) {
  sent = 0;
  if (!IsConnected()) return platform::kWsaEnotconn;
  while (sent < length) {
    if (Stopped()) return kStopped;
    const platform::SocketResult result = m_upSocket->Send(data + sent, length - sent, 0);
    if (result.Ok()) {
      sent += static_cast<size_t>(result.value);
      continue;
    }
    if (result.error != platform::kWsaEwouldblock) return result.error;
    bool ready = false;
    const uint32_t error = WaitReady(true, stallMs, ready);
    if (error != 0) return error;
    if (!ready) return platform::kWsaEtimedout;
  }
  return 0;
}

uint32_t RawPrintPort::Receive(char *buffer, size_t size, uint32_t waitMs, size_t &received, bool &ended) {
  received = 0;
  ended = false;
  if (!IsConnected()) return platform::kWsaEnotconn;
  if (waitMs > 0) {
    bool ready = false;
    const uint32_t error = WaitReady(false, waitMs, ready);
    if (error != 0) return error;
    if (!ready) return 0;
  }
  const platform::SocketResult result = m_upSocket->Recv(buffer, size, 0);
  if (!result.Ok()) return result.error == platform::kWsaEwouldblock ? 0 : result.error;
  received = static_cast<size_t>(result.value);
  ended = received == 0;
  return 0;
}

uint32_t RawPrintPort::EndJob() {
  if (!IsConnected()) return platform::kWsaEnotconn;
  return m_upSocket->ShutdownSend();
}
