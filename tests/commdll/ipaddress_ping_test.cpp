// CIPAddress::Ping on loopback: answers, the expected-responder rule,
// attempt counts, the per-thread report and probes running at once.
#include <v2coms/ipaddress.h>

#include <platform/errno_map.h>
#include <platform/icmp.h>
#include <platform/resolver.h>
#include <platform/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Outcome = CIPAddress::PingOutcome;

// True when this process may send ICMP here; otherwise every Ping answers
// true without sending, and the tests of answers skip.
bool IcmpPermitted() {
  CIPAddress loopback(CVString(u"127.0.0.1"));
  (void)loopback.Ping(500, 1, CVString());
  return CIPAddress::GetLastPingReport().eOutcome != Outcome::AccessDenied;
}

TEST(CIPAddressPingTest, InitPingDLLsLoadsOnce) {
  EXPECT_TRUE(CIPAddress::InitPingDLLs());
  EXPECT_TRUE(CIPAddress::InitPingDLLs());
}

TEST(CIPAddressPingTest, LoopbackAddressesAnswer) {
  const char16_t *const kAddresses[] = {u"127.0.0.1", u"127.0.0.2", u"::1"};
  for (const char16_t *text : kAddresses) {
    CIPAddress address{CVString(text)};
    EXPECT_TRUE(address.Ping(500, 2, CVString())) << CVString(text).GetAsMultiByte();
    const CIPAddress::PingReport report = CIPAddress::GetLastPingReport();
    if (report.eOutcome == Outcome::AccessDenied) continue;
    EXPECT_EQ(report.eOutcome, Outcome::Reachable);
    EXPECT_EQ(report.uLastError, 0u);
    EXPECT_EQ(report.uReplyStatus, 0u);
    EXPECT_EQ(report.strResponder, CVString(text));
    EXPECT_EQ(report.nAttemptsUsed, 1);
  }
}

TEST(CIPAddressPingTest, ExpectedResponderMustResolveToTheAddress) {
  if (!IcmpPermitted()) GTEST_SKIP() << "this process may not send ICMP echo requests";
  struct Case {
    const char16_t *responder;
    bool reachable;
    Outcome outcome;
  };
  constexpr Case kCases[] = {
      {u"127.0.0.1", true, Outcome::Reachable},
      {u"127.0.0.9", false, Outcome::OtherResponder},  // resolves, another address
      {u"::1", false, Outcome::OtherResponder},        // no IPv4 address at all
      {u"  ", true, Outcome::Reachable},               // blank: anyone at the address
  };
  for (const Case &c : kCases) {
    CIPAddress address{CVString(u"127.0.0.1")};
    EXPECT_EQ(address.Ping(300, 2, CVString(c.responder)), c.reachable)
        << CVString(c.responder).GetAsMultiByte();
    EXPECT_EQ(CIPAddress::GetLastPingReport().eOutcome, c.outcome);
  }
}

TEST(CIPAddressPingTest, NoAttemptsSendsNothing) {
  for (const int attempts : {0, -1}) {
    CIPAddress address{CVString(u"127.0.0.1")};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(address.Ping(1000, attempts, CVString()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    const CIPAddress::PingReport report = CIPAddress::GetLastPingReport();
    EXPECT_EQ(report.eOutcome, Outcome::NoAttempts);
    EXPECT_EQ(report.nAttemptsUsed, 0);
  }
}

TEST(CIPAddressPingTest, ReportBelongsToTheCallingThread) {
  CIPAddress address{CVString(u"127.0.0.1")};
  (void)address.Ping(300, 1, CVString());
  Outcome seen = Outcome::Reachable;
  std::thread other([&] { seen = CIPAddress::GetLastPingReport().eOutcome; });
  other.join();
  EXPECT_EQ(seen, Outcome::NotRun);
}

TEST(CIPAddressPingTest, ConcurrentProbesMatchOnlyTheirOwnReplies) {
  if (!IcmpPermitted()) GTEST_SKIP() << "this process may not send ICMP echo requests";
  // Raw sockets see every reply on the host: each probe must pick its own
  // by identifier and sequence number.
  constexpr int kThreads = 8;
  constexpr int kProbesEach = 25;
  std::atomic<int> answered{0};
  std::atomic<int> reachable{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kProbesEach; ++i) {
        CIPAddress address{CVString(u"127.0.0.1")};
        if (address.Ping(1000, 1, CVString())) ++answered;
        if (CIPAddress::GetLastPingReport().eOutcome == Outcome::Reachable) ++reachable;
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(answered.load(), kThreads * kProbesEach);
  EXPECT_EQ(reachable.load(), kThreads * kProbesEach);
}

TEST(IcmpEchoSocketTest, ChecksumOfKnownBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t checksum;
  };
  const Case kCases[] = {
      {{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x220D},        // the RFC 1071 example
      {{0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x01, 0x41}, 0xA4CA},  // odd length: last byte padded
      {{}, 0xFFFF},
  };
  for (const Case &c : kCases) EXPECT_EQ(platform::InternetChecksum(c.bytes), c.checksum);
}

TEST(IcmpEchoSocketTest, StaleReplyOfEarlierRequestIsSkipped) {
  platform::IcmpEchoSocket socket;
  if (socket.Open(platform::kAfInet) != 0) GTEST_SKIP() << "this process may not open ICMP sockets";
  alignas(8) uint8_t loopback[platform::kSockAddrStorageSize] = {};
  size_t length = 0;
  ASSERT_EQ(platform::TextToAddress("127.0.0.1", platform::kAfInet, loopback, sizeof(loopback), length), 0u);
  const auto *target = reinterpret_cast<const sockaddr *>(loopback);
  // The first request gives up at once, so its reply waits in the socket
  // when the second request starts.
  const uint8_t first[] = {'o', 'l', 'd'};
  const uint8_t second[] = {'n', 'e', 'w', '-', 'o', 'n', 'e'};
  const platform::EchoOutcome gaveUp = socket.Echo(target, first, std::chrono::milliseconds(0));
  EXPECT_EQ(gaveUp.error, platform::kIpReqTimedOut);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const platform::EchoOutcome answered = socket.Echo(target, second, std::chrono::milliseconds(500));
  ASSERT_TRUE(answered.Answered()) << answered.error;
  EXPECT_EQ(answered.status, platform::kIpSuccess);
  EXPECT_EQ(answered.payloadLength, sizeof(second));
}

TEST(IcmpEchoSocketTest, RawSocketIsNotFloodedByOtherSocketsMessages) {
  // Every raw ICMP socket of the host is handed every echo reply and every
  // ICMP error. A socket that is not reading while others ping (threads of
  // one sweep) and while UDP goes to closed ports (a sweep of loopback
  // addresses; errors on loopback are not rate-limited) must still find its
  // own answer afterwards, not a queue full of other messages.
  platform::IcmpEchoSocket idle;
  platform::IcmpEchoSocket busy;
  if (idle.Open(platform::kAfInet, platform::IcmpSocketKind::Raw) != 0 ||
      busy.Open(platform::kAfInet, platform::IcmpSocketKind::Raw) != 0)
    GTEST_SKIP() << "this process may not open raw ICMP sockets";
  alignas(8) uint8_t loopback[platform::kSockAddrStorageSize] = {};
  size_t length = 0;
  ASSERT_EQ(platform::TextToAddress("127.0.0.1", platform::kAfInet, loopback, sizeof(loopback), length), 0u);
  const auto *target = reinterpret_cast<const sockaddr *>(loopback);
  const std::vector<uint8_t> payload(56, 0x5A);
  int answered = 0;
  for (int i = 0; i < 3000; ++i)
    answered += busy.Echo(target, payload, std::chrono::milliseconds(1000)).Answered();
  EXPECT_EQ(answered, 3000);
  // A loopback address and port nobody listens on: each datagram brings
  // back a port unreachable.
  alignas(8) uint8_t closed[platform::kSockAddrStorageSize] = {};
  ASSERT_EQ(platform::TextToAddress("127.255.0.9", platform::kAfInet, closed, sizeof(closed), length), 0u);
  platform::SetSockAddrPort(closed, 9);
  platform::Socket udp;
  ASSERT_EQ(udp.Open(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp), 0u);
  const uint8_t datagram[40] = {};
  for (int i = 0; i < 3000; ++i)
    (void)udp.SendTo(datagram, sizeof(datagram), 0, reinterpret_cast<const sockaddr *>(closed),
                     platform::kSockAddrInSize);
  // A generous wait: a reply pushed out of a full queue never comes, so
  // only a slow machine is helped by it.
  const platform::EchoOutcome own = idle.Echo(target, payload, std::chrono::milliseconds(2000));
  EXPECT_TRUE(own.Answered()) << own.error;
}

TEST(IcmpEchoSocketTest, RejectsBadArguments) {
  platform::IcmpEchoSocket closed;
  alignas(8) uint8_t target[platform::kSockAddrStorageSize] = {};
  EXPECT_EQ(closed.Echo(reinterpret_cast<const sockaddr *>(target), {}, std::chrono::milliseconds(10)).error,
            10038u);                      // not a socket
  EXPECT_EQ(closed.Open(12345), 10047u);  // no such family
  platform::IcmpEchoSocket socket;
  if (socket.Open(platform::kAfInet) != 0) GTEST_SKIP() << "this process may not open ICMP sockets";
  size_t length = 0;
  ASSERT_EQ(platform::TextToAddress("::1", platform::kAfInet6, target, sizeof(target), length), 0u);
  const std::vector<uint8_t> payload(16);
  EXPECT_EQ(
      socket.Echo(reinterpret_cast<const sockaddr *>(target), payload, std::chrono::milliseconds(10)).error,
      platform::kErrorInvalidParameter);  // an IPv6 target for an IPv4 socket
  ASSERT_EQ(platform::TextToAddress("127.0.0.1", platform::kAfInet, target, sizeof(target), length), 0u);
  const std::vector<uint8_t> tooLong(platform::kMaxEchoPayload + 1);
  EXPECT_EQ(
      socket.Echo(reinterpret_cast<const sockaddr *>(target), tooLong, std::chrono::milliseconds(10)).error,
      platform::kErrorInvalidParameter);
}

}  // namespace
