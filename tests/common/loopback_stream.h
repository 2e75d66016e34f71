// TCP streams on loopback for tests whose peer is a thread of the test
// process: a listener (on 127.0.0.1 and a port the system chose, or on a
// loopback address and port of the test's choice), the connections it
// accepts, and a connected pair of streams (the socket pair an emulator
// talks over). Each backend's tests/common/<backend>/loopback_stream.cpp
// makes them with its own socket calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test_support {

// One connected stream; closed by the destructor. Move-only.
class LoopbackStream {
 public:
  LoopbackStream() = default;
  explicit LoopbackStream(intptr_t handle) : m_hSocket(handle) {}
  ~LoopbackStream() { Close(); }
  LoopbackStream(LoopbackStream &&other) noexcept : m_hSocket(other.m_hSocket) { other.m_hSocket = kNone; }
  LoopbackStream &operator=(LoopbackStream &&other) noexcept;
  LoopbackStream(const LoopbackStream &) = delete;
  LoopbackStream &operator=(const LoopbackStream &) = delete;

  bool IsOpen() const { return m_hSocket != kNone; }
  // The system's socket (-1 when there is none), for the backends' own use.
  intptr_t Handle() const { return m_hSocket; }
  void Close();
  // Ends both directions in order: the peer reads what was sent, then the
  // end of the stream. The handle stays open until Close.
  void ShutdownBoth();
  // Ends the stream at once, so that the peer's next write or read fails
  // (a socket pair's shutdown does that; a TCP connection is reset and
  // closed). Not while another thread uses the stream.
  void Abort();

  // Sends all size bytes (never raising SIGPIPE), waiting at most
  // timeoutMilliseconds for room each time (-1: for ever). False when the
  // stream failed or took nothing in time.
  bool SendAll(const void *bytes, size_t size, int timeoutMilliseconds = -1);
  // Waits until a read would not block: 1 when it would, 0 when
  // timeoutMilliseconds passed (-1: for ever), -1 on a failure.
  int WaitReadable(int timeoutMilliseconds);
  // Receives up to size bytes: the count (> 0), 0 at the end of the stream,
  // -1 on a failure. Blocks until something arrives.
  int64_t Receive(void *buffer, size_t size);
  // Sends what there is room for: waits at most timeoutMilliseconds for
  // room, then sends without blocking. The count sent (> 0), 0 when no
  // room came in time, -1 on a failure. Never raises SIGPIPE.
  int64_t SendSome(const void *bytes, size_t size, int timeoutMilliseconds);

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t m_hSocket = kNone;
};

// A listening stream socket on 127.0.0.1 and a port the system picks, or
// on address ("127.0.0.1", "::1", another address of the host) and port;
// Port() is 0 when it could not be made (the address is not the host's,
// or the port is taken). Not copied; closed by the destructor.
class LoopbackListener {
 public:
  LoopbackListener() : LoopbackListener("127.0.0.1", 0) {}
  LoopbackListener(const char *address, uint16_t port);
  ~LoopbackListener() { Close(); }
  LoopbackListener(const LoopbackListener &) = delete;
  LoopbackListener &operator=(const LoopbackListener &) = delete;

  uint16_t Port() const { return m_uPort; }
  void Close();
  // The next connection (waits for it); not open on a failure.
  LoopbackStream Accept() const;
  // Waits until a connection waits to be accepted: 1 when one does, 0
  // when timeoutMilliseconds passed (-1: for ever), -1 on a failure.
  int WaitForConnection(int timeoutMilliseconds) const;

 private:
  intptr_t m_hSocket = -1;
  uint16_t m_uPort = 0;
};

// Two streams connected to each other; false (both closed) when they
// could not be made.
bool MakeStreamPair(LoopbackStream &first, LoopbackStream &second);

}  // namespace test_support
