// PendingSocketError: the reason a non-blocking connect did not
// connect, read from the socket on both systems, and nothing for a socket
// that connected or never tried.
#include <platform/socket_pending_error.h>

#include <platform/errno_map.h>
#include <platform/poll_set.h>
#include <platform/socket.h>

#include "common/loopback_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

using namespace std::chrono_literals;

// The address 127.0.0.1:port as the system's socket address.
struct LoopbackAddress {
  alignas(8) uint8_t bytes[platform::kSockAddrStorageSize] = {};
  explicit LoopbackAddress(uint16_t port) {
    const uint8_t octets[4] = {127, 0, 0, 1};
    uint32_t networkOrder = 0;
    std::memcpy(&networkOrder, octets, sizeof networkOrder);
    platform::SetSockAddrFamily(bytes, platform::kAfInet);
    platform::SetSockAddrPort(bytes, port);
    platform::SetSockAddrIPv4(bytes, networkOrder);
  }
  const sockaddr *Get() const { return reinterpret_cast<const sockaddr *>(bytes); }
};

// Starts a non-blocking connect to 127.0.0.1:port and waits until it is
// settled.
void ConnectAndWait(platform::Socket &socket, uint16_t port) {
  ASSERT_EQ(
      socket.Open(platform::kAfInet, platform::kSockStream | platform::kSockNonBlock, platform::kIpprotoTcp),
      0u);
  const LoopbackAddress target(port);
  const uint32_t started = socket.Connect(target.Get(), platform::kSockAddrInSize);
  if (started == 0) return;
  ASSERT_TRUE(started == platform::kWsaEinprogress || started == platform::kWsaEwouldblock) << started;
  const platform::SocketResult ready = socket.WaitWritable(std::chrono::microseconds(5s));
  ASSERT_TRUE(ready.Ok()) << ready.error;
  ASSERT_EQ(ready.value, 1);
}

TEST(SocketPendingErrorTest, ARefusedConnectionIsReadFromTheSocket) {
  uint16_t port = 0;
  {
    test_support::LoopbackListener listener;
    port = listener.Port();
  }
  ASSERT_NE(port, 0);
  platform::Socket socket;
  ConnectAndWait(socket, port);
  EXPECT_EQ(platform::PendingSocketError(socket), 10061u);
}

TEST(SocketPendingErrorTest, AConnectedOrUnusedSocketHoldsNothing) {
  test_support::LoopbackListener listener;
  ASSERT_NE(listener.Port(), 0);
  platform::Socket socket;
  ConnectAndWait(socket, listener.Port());
  EXPECT_EQ(platform::PendingSocketError(socket), 0u);
  platform::Socket unused;
  ASSERT_EQ(unused.Open(platform::kAfInet, platform::kSockStream, platform::kIpprotoTcp), 0u);
  EXPECT_EQ(platform::PendingSocketError(unused), 0u);
  EXPECT_EQ(platform::PendingSocketError(platform::Socket()), platform::kWsaEnotsock);
}

}  // namespace
