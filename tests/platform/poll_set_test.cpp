// PollSet over sockets and events together, the non-blocking switch, the
// descriptor limit and the user name.
#include <platform/poll_set.h>

#include <platform/errno_map.h>
#include <platform/event.h>
#include <platform/socket.h>
#include <platform/user.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A UDP socket bound to 127.0.0.1 with a port the system chose.
struct BoundSocket {
  platform::Socket socket;
  // Aligned to 8 because the byte buffer is later read through a sockaddr pointer.
  alignas(8) uint8_t address[platform::kSockAddrStorageSize] = {};
  // Filled by LocalAddress in the constructor; SendTo passes it on with the address.
  size_t length = 0;

  BoundSocket() {
    EXPECT_EQ(socket.Open(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp), 0u);
    alignas(8) uint8_t local[platform::kSockAddrStorageSize] = {};
    platform::SetSockAddrFamily(local, platform::kAfInet);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    uint32_t value = 0;
    // Copying the bytes as they stand puts 127 first in memory on a host of either byte order,
    // which is network order.
    std::memcpy(&value, loopback, 4);
    // The port stays zero from the initialiser, so Bind lets the system choose one, and
    // LocalAddress then reads the chosen port back for senders to use.
    platform::SetSockAddrIPv4(local, value);
    EXPECT_EQ(socket.Bind(reinterpret_cast<const sockaddr *>(local), platform::kSockAddrInSize), 0u);
    EXPECT_EQ(socket.LocalAddress(address, length), 0u);
  }
  void SendTo(const BoundSocket &other) {
    const char byte = 'x';
    EXPECT_TRUE(
        socket.SendTo(&byte, 1, 0, reinterpret_cast<const sockaddr *>(other.address), other.length).Ok());
  }
};

// The event is added between the two sockets, so the indices that the Add calls return must keep
// both kinds apart.
TEST(PollSetTest, ReportsTheReadySocketsAndEvents) {
  BoundSocket a, b, sender;
  platform::Event event;
  platform::PollSet set;
  const size_t ea = set.AddSocket(a.socket);
  const size_t eEvent = set.AddEvent(event);
  const size_t eb = set.AddSocket(b.socket);

  const platform::SocketResult idle = set.Wait(std::chrono::microseconds(20000));
  ASSERT_TRUE(idle.Ok());
  EXPECT_EQ(idle.value, 0);
  EXPECT_FALSE(set.IsReady(ea) || set.IsReady(eb) || set.IsReady(eEvent));

  sender.SendTo(b);
  // The datagram sent to b is not read anywhere in this test, so b stays ready and is counted
  // again in the next wait.
  const platform::SocketResult one = set.Wait(std::chrono::microseconds(1000000));
  ASSERT_TRUE(one.Ok());
  EXPECT_EQ(one.value, 1);
  EXPECT_TRUE(set.IsReady(eb));
  EXPECT_FALSE(set.IsReady(ea));

  event.Set();
  // No time-out is given here. The wait still returns, because b and the event are both ready,
  // which makes the count 2.
  const platform::SocketResult two = set.Wait(std::nullopt);
  EXPECT_EQ(two.value, 2);
  EXPECT_TRUE(set.IsReady(eEvent));
  // Only three entries were added, so 99 is an index the set did not give out; it must answer
  // false.
  EXPECT_FALSE(set.IsReady(99));
}

TEST(PollSetTest, AnEventFromAnotherThreadEndsTheWaitAtOnce) {
  BoundSocket a;
  platform::Event event;
  platform::PollSet set;
  set.AddSocket(a.socket);
  const size_t eEvent = set.AddEvent(event);
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    event.Set();
  });
  const auto start = std::chrono::steady_clock::now();
  const platform::SocketResult ready = set.Wait(std::chrono::microseconds(5000000));
  // Joined before the checks, since destroying a thread that is still joinable ends the process.
  setter.join();
  EXPECT_TRUE(ready.Ok());
  EXPECT_TRUE(set.IsReady(eEvent));
  // The setter sleeps 30 ms and the time-out is 5 s, so under 1 s means the event ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(PollSetTest, ClosedSocketsAndInvalidEventsAreNeverReady) {
  platform::Socket closed;
  platform::Event moved;
  platform::Event keeper(std::move(moved));
  platform::PollSet set;
  set.AddSocket(closed);
  set.AddEvent(moved);  // moved from: invalid
  // Neither entry can become ready, and neither makes the wait fail: it runs its 10 ms and reports
  // 0.
  const platform::SocketResult ready = set.Wait(std::chrono::microseconds(10000));
  EXPECT_TRUE(ready.Ok());
  EXPECT_EQ(ready.value, 0);
  set.Clear();
  EXPECT_EQ(set.Size(), 0u);
}

TEST(PollSetTest, NonBlockingReadFailsWithWouldBlock) {
  BoundSocket a, sender;
  EXPECT_EQ(platform::SetNonBlocking(a.socket, true), 0u);
  uint8_t buffer[16];
  const platform::ReceiveResult empty = a.socket.RecvFrom(buffer, sizeof buffer);
  EXPECT_EQ(empty.error, platform::kWsaEwouldblock);
  sender.SendTo(a);
  // The socket is still non-blocking, so the test waits for the datagram before it reads; an early
  // read would fail as the first one did.
  EXPECT_TRUE(a.socket.WaitReadable(std::chrono::microseconds(1000000)).Ok());
  const platform::ReceiveResult got = a.socket.RecvFrom(buffer, sizeof buffer);
  EXPECT_TRUE(got.Ok());
  EXPECT_EQ(got.length, 1);
  platform::Socket none;
  EXPECT_EQ(platform::SetNonBlocking(none, true), platform::kWsaEnotsock);
}

TEST(PollSetTest, DescriptorLimitAndUserName) {
  EXPECT_GE(platform::DescriptorLimit(), 16u);
  const std::optional<std::string> name = platform::CurrentUserName();
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
}

}  // namespace
