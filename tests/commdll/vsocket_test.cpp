// CVSocket and RecvFromInfo on loopback: the error-store rules of each
// operation, datagram sizes around the 1472-byte buffer and up to the
// largest UDP payload, the bind retry in the IPv4 form, and the data
// copies of the datagram record.
#include <v2coms/vsocket.h>

#include <platform/errno_map.h>
#include <platform/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises CVSocket over real loopback UDP sockets and RecvFromInfo on its own. Failures are
// looked up in two places that the tests keep apart: the thread's pending code, taken through
// TakeError, and the code the object keeps, read with GetLastSocketError. The fixture binds a
// receiver and a sender and clears the pending code last, so a code found later comes from the
// test body. Datagrams go from sender to receiver, with a bounded wait before the read, so a lost
// one fails the test instead of blocking it.
constexpr uint32_t kNothingPending = 0;

// Takes the calling thread's pending code.
uint32_t TakeError() {
  // Reading the code also empties the store: the uninitialised-socket test takes 14004 and later
  // expects nothing pending without a ClearError in between.
  SVError error{};
  CVSocket::GetError(error);
  return error.code;
}

void ClearError() {
  CErrorMap::GetInstance()->SetErrorCode(0);
}

std::string Numeric(CIPAddress &address) {
  return v2util::Narrow(address.GetAddrStr(nullptr, CIPAddress::kNiNumericHost).Str());
}

// A UDP socket bound to 127.0.0.1 on a port the system picks.
class LoopbackSocket {
 public:
  LoopbackSocket() {
    // The steps depend on each other, and && stops at the first failure with ok still false. Port
    // 0 lets the system choose, so GetLocalAddress has to follow Bind to learn the real port that
    // Send and the port checks use.
    ok = socket.Initialize(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp) == 1 &&
         socket.Bind(CVString(u"127.0.0.1"), 0) == 0 && socket.GetLocalAddress(address) == 0;
  }
  CVSocket socket;
  CIPAddress address;
  bool ok = false;
};

class CVSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver.ok);
    ASSERT_TRUE(sender.ok);
    // Both sockets were built before SetUp ran, so whatever their construction left pending is
    // dropped here.
    ClearError();
  }

  int32_t Send(const std::vector<char> &bytes) {
    return sender.socket.SendTo(bytes.data(), static_cast<int32_t>(bytes.size()), 0,
                                receiver.address.GetSockAddr(), receiver.address.GetSizeOfSockAddr());
  }

  bool WaitForData() {
    const VTIMEVAL oneSecond{1, 0};
    // 1 means the socket is readable; a second without data gives another result and so false.
    return receiver.socket.SelectForRead(&oneSecond) == 1;
  }

  LoopbackSocket receiver;
  LoopbackSocket sender;
};

TEST(CVSocketVerifyIPTest, NeedsALeadingDigitAndThreeDots) {
  struct Case {
    const char *text;
    int32_t result;
  };
  // The check is on form alone: "1..." passes with one digit and three dots, "a.b.c.d" has the
  // dots but no leading digit, and "10.1.2.3.4" has one dot too many. Null and empty text give 0
  // as well.
  const Case cases[] = {
      {"10.1.2.3", 1}, {"1...", 1}, {"a.b.c.d", 0}, {"10.1.2", 0}, {"10.1.2.3.4", 0}, {"", 0}, {nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    ClearError();
    EXPECT_EQ(CVSocket::VerifyIP(c.text), c.result);
    EXPECT_EQ(TakeError(), c.result ? kNothingPending : 14003u);
  }
}

TEST(CVSocketUninitialisedTest, EveryOperationFailsAndSendToStores14004) {
  CVSocket socket;
  ClearError();
  CIPAddress target(CVString(u"127.0.0.1"));
  const char byte = 'x';
  EXPECT_EQ(socket.SendTo(&byte, 1, 0, target.GetSockAddr(), target.GetSizeOfSockAddr()), -1);
  EXPECT_EQ(TakeError(), 14004u);

  const VTIMEVAL zero{0, 0};
  RecvFromInfo info;
  int one = 1;
  unsigned long waiting = 0;
  // From here on nothing is cleared: the eight calls below each return -1, and the single
  // TakeError after them shows that none of them stored a code, unlike SendTo above.
  EXPECT_EQ(socket.Bind(CVString(u"127.0.0.1"), 0), -1);
  EXPECT_EQ(socket.Connect(CVString(u"127.0.0.1"), 9), -1);
  EXPECT_EQ(socket.SelectForRead(&zero), -1);
  EXPECT_EQ(socket.SelectForWrite(&zero), -1);
  EXPECT_EQ(socket.Setsockopt(platform::kSolSocket, platform::kSoBroadcast, &one, sizeof(one)), -1);
  EXPECT_EQ(socket.Ioctlsocket(static_cast<long>(platform::kFionread), &waiting), -1);
  EXPECT_EQ(socket.Listen(1), -1);
  EXPECT_EQ(socket.RecvFrom(&info), -1);
  EXPECT_EQ(TakeError(), kNothingPending);
}

TEST(CVSocketInitializeTest, UnknownFamilyGivesZeroAndStoresTheError) {
  CVSocket socket;
  ClearError();
  EXPECT_EQ(socket.Initialize(12345, platform::kSockDgram, platform::kIpprotoUdp), 0);
  const uint32_t stored = TakeError();
  EXPECT_EQ(stored, platform::kWsaEafnosupport);
  EXPECT_EQ(socket.GetLastSocketError(), static_cast<int32_t>(stored));
  const char byte = 0;
  // A failed Initialize leaves the object as unusable as a fresh one, so SendTo stores 14004 again
  // rather than the family error.
  EXPECT_EQ(socket.SendTo(&byte, 1, 0, nullptr, 0), -1);
  EXPECT_EQ(TakeError(), 14004u);
}

TEST(CVSocketInitializeTest, UdpSocketTakesThePeersFamily) {
  struct Case {
    const char16_t *peer;
    const char16_t *local;
  };
  for (const Case &c : {Case{u"127.0.0.1", u"127.0.0.1"}, Case{u"::1", u"::1"}}) {
    CVSocket socket;
    const CIPAddress peer{CVString(c.peer)};
    ASSERT_EQ(socket.InitializeUdpFor(peer), 1);
    // A socket of the peer's family binds to an address of that family at
    // the first attempt.
    ClearError();
    EXPECT_EQ(socket.Bind(CVString(c.local), 0), 0);
    CIPAddress bound;
    ASSERT_EQ(socket.GetLocalAddress(bound), 0);
    EXPECT_EQ(bound.GetIPVer(), peer.GetIPVer());
    EXPECT_EQ(TakeError(), kNothingPending);
  }
}

TEST_F(CVSocketTest, ZeroTimeOutOnAnIdleSocketIsZeroAndStoresNothing) {
  const VTIMEVAL zero{0, 0};
  EXPECT_EQ(receiver.socket.SelectForRead(&zero), 0);
  EXPECT_EQ(TakeError(), kNothingPending);
  // A zero time-out polls and returns at once. An idle UDP socket has nothing to read but has room
  // to send, hence 0 for reading and 1 for writing.
  EXPECT_EQ(receiver.socket.SelectForWrite(&zero), 1);
  EXPECT_EQ(receiver.socket.SelectForException(&zero), 0);
}

TEST_F(CVSocketTest, DatagramsUpToTheBufferSizeArriveWhole) {
  for (int32_t size : {1, 10, CVSocket::kRecvBufferSize}) {
    SCOPED_TRACE(size);
    std::vector<char> bytes(static_cast<size_t>(size));
    // The pattern runs from 0 to 250 and starts again, so index 251 holds 0. In the largest
    // datagram the zeros in the middle would expose a copy that stops at the first one.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);  // zeros included
    ASSERT_EQ(Send(bytes), size);
    ASSERT_TRUE(WaitForData());
    RecvFromInfo info;
    ASSERT_EQ(receiver.socket.RecvFrom(&info), size);
    ASSERT_EQ(info.GetDataLength(), size);
    EXPECT_EQ(std::memcmp(info.Data(), bytes.data(), bytes.size()), 0);
    // This reads one byte past the datagram: the record keeps a terminating zero that
    // GetDataLength does not count.
    EXPECT_EQ(info.Data()[size], 0);
    EXPECT_EQ(Numeric(info.m_Address), "127.0.0.1");
    EXPECT_EQ(info.m_Address.GetPort(), sender.address.GetPort());
  }
  EXPECT_EQ(TakeError(), kNothingPending);
}

TEST_F(CVSocketTest, LongerDatagramFailsWithMessageTooLongAndIsDropped) {
  // One byte more than the buffer holds, 1473 bytes, is the smallest datagram that must fail.
  const std::vector<char> tooLong(static_cast<size_t>(CVSocket::kRecvBufferSize) + 1, 'L');
  ASSERT_EQ(Send(tooLong), CVSocket::kRecvBufferSize + 1);
  const std::vector<char> next = {'o', 'k'};
  ASSERT_EQ(Send(next), 2);
  ASSERT_TRUE(WaitForData());

  RecvFromInfo info;
  // Known contents go in first, so that the length of 3 checked after the failed receive shows the
  // record was left as it was.
  info.SetData("old", 3);
  EXPECT_EQ(receiver.socket.RecvFrom(&info), -1);
  EXPECT_EQ(receiver.socket.GetLastSocketError(), static_cast<int32_t>(platform::kWsaEmsgsize));
  EXPECT_EQ(TakeError(), platform::kWsaEmsgsize);
  EXPECT_EQ(info.GetDataLength(), 3);

  // The long datagram is gone; the next one is read normally.
  ASSERT_TRUE(WaitForData());
  ASSERT_EQ(receiver.socket.RecvFrom(&info), 2);
  EXPECT_EQ(std::string(info.Data(), 2), "ok");
}

TEST_F(CVSocketTest, TheWholeReceiveTakesDatagramsUpToTheLargestUdpPayload) {
  // 65507: the largest payload over IPv4.
  for (int32_t size : {CVSocket::kRecvBufferSize + 1, 65507}) {
    SCOPED_TRACE(size);
    std::vector<char> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    ASSERT_EQ(Send(bytes), size);
    RecvFromInfo info;
    const VTIMEVAL oneSecond{1, 0};
    // Starts as true so that the false expected below must have been written by the call. No
    // WaitForData is needed here, because the receive carries its own limit of one second.
    bool timedOut = true;
    ASSERT_EQ(receiver.socket.RecvWholeFromWithin(&info, &oneSecond, timedOut), size);
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(info.GetDataLength(), size);
    EXPECT_EQ(std::memcmp(info.Data(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(info.m_Address.GetPort(), sender.address.GetPort());
  }
  EXPECT_EQ(TakeError(), kNothingPending);
}

TEST_F(CVSocketTest, FionreadCountsTheWaitingDatagram) {
  ASSERT_EQ(Send(std::vector<char>(10, 'b')), 10);
  ASSERT_TRUE(WaitForData());
  unsigned long waiting = 0;
  ASSERT_EQ(receiver.socket.Ioctlsocket(static_cast<long>(platform::kFionread), &waiting), 0);
  EXPECT_EQ(waiting, 10u);
}

TEST_F(CVSocketTest, SetsockoptFailureIsStored) {
  int one = 1;
  EXPECT_EQ(receiver.socket.Setsockopt(platform::kSolSocket, platform::kSoBroadcast, &one, sizeof(one)), 0);
  EXPECT_EQ(TakeError(), kNothingPending);
  // The option number is one the system does not know. The successful call before it left nothing
  // pending, so the stored code belongs to this call; its value is not fixed here, only that it is
  // non-zero and matches the object's own.
  EXPECT_EQ(receiver.socket.Setsockopt(platform::kSolSocket, 0x7FFF, &one, sizeof(one)), -1);
  const uint32_t stored = TakeError();
  EXPECT_NE(stored, kNothingPending);
  EXPECT_EQ(receiver.socket.GetLastSocketError(), static_cast<int32_t>(stored));
}

TEST_F(CVSocketTest, ListenAndConnectFailuresStayInTheObject) {
  // A datagram socket cannot listen.
  EXPECT_EQ(receiver.socket.Listen(1), -1);
  EXPECT_NE(receiver.socket.GetLastSocketError(), 0);
  EXPECT_EQ(receiver.socket.Connect(CVString(u" "), 9), -1);
  // One check covers both failures above: neither Listen nor Connect puts its code in the thread's
  // store.
  EXPECT_EQ(TakeError(), kNothingPending);
}

TEST_F(CVSocketTest, ConnectedSocketMovesSingleBytes) {
  CVSocket client;
  ASSERT_EQ(client.Initialize(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp), 1);
  // Connecting a datagram socket only fixes its peer, which is what lets << send a byte without
  // naming an address.
  ASSERT_EQ(client.Connect(CVString(u"127.0.0.1"), receiver.address.GetPort()), 0);
  char out = 'x';
  client << out;
  ASSERT_TRUE(WaitForData());
  char in = 0;
  receiver.socket >> in;
  EXPECT_EQ(in, 'x');
}

TEST(CVSocketBindTest, OtherFamilyIsRetriedOnceInTheIPv4Form) {
  if (!platform::HostSupportsIPv6()) GTEST_SKIP() << "\"0\" is IPv4 already on an IPv4-only host";
  // "0" is "::" on this host: the IPv4 socket refuses it, the retry binds
  // 0.0.0.0, and the store stays clear.
  CVSocket socket;
  ASSERT_EQ(socket.Initialize(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp), 1);
  ClearError();
  EXPECT_EQ(socket.Bind(CVString(u"0"), 0), 0);
  // The object still holds the first attempt's error although Bind returned 0, so success has to
  // be judged by the return value and not by GetLastSocketError.
  EXPECT_EQ(socket.GetLastSocketError(), static_cast<int32_t>(platform::kWsaEafnosupport));
  EXPECT_EQ(TakeError(), kNothingPending);
  CIPAddress local;
  ASSERT_EQ(socket.GetLocalAddress(local), 0);
  EXPECT_EQ(Numeric(local), "0.0.0.0");
}

TEST(CVSocketBindTest, FailedRetryStoresTheFirstError) {
  CVSocket socket;
  ASSERT_EQ(socket.Initialize(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp), 1);
  ClearError();
  // The IPv4 socket refuses "::1" with the family error, which starts the retry; that fails too,
  // and both the object and the store end up with the first code.
  EXPECT_EQ(socket.Bind(CVString(u"::1"), 0), -1);
  EXPECT_EQ(socket.GetLastSocketError(), static_cast<int32_t>(platform::kWsaEafnosupport));
  EXPECT_EQ(TakeError(), platform::kWsaEafnosupport);
}

TEST(CVSocketBindTest, OtherFirstFailuresLeaveTheStoreAlone) {
  CVSocket socket;
  ASSERT_EQ(socket.Initialize(platform::kAfInet6, platform::kSockDgram, platform::kIpprotoUdp), 1);
  ClearError();
  // An IPv4 address is too short for an IPv6 socket (10022, no retry).
  EXPECT_EQ(socket.Bind(CVString(u"127.0.0.1"), 0), -1);
  EXPECT_NE(socket.GetLastSocketError(), 0);
  EXPECT_NE(socket.GetLastSocketError(), static_cast<int32_t>(platform::kWsaEafnosupport));
  EXPECT_EQ(TakeError(), kNothingPending);
}

TEST(RecvFromInfoTest, SetDataKeepsZeroBytesAndAddsANul) {
  const char bytes[] = {'a', 0, 'b', 0, 'c'};
  RecvFromInfo info;
  info.SetData(bytes, sizeof(bytes));
  ASSERT_EQ(info.GetDataLength(), 5);
  EXPECT_EQ(std::memcmp(info.Data(), bytes, sizeof(bytes)), 0);
  EXPECT_EQ(info.Data()[5], 0);
  // A fresh record holds the unspecified address in the host's preferred family, so the expected
  // text is found by asking what "0" turns into on this host.
  EXPECT_EQ(Numeric(info.m_Address),
            CIPAddress(CVString(u"0")).GetIPVer() == IP_VERSION_6 ? "::" : "0.0.0.0");

  // A negative length empties the record: the earlier five bytes are gone and Data() is null, not
  // a pointer to an empty string.
  info.SetData(bytes, -1);
  EXPECT_EQ(info.GetDataLength(), 0);
  EXPECT_EQ(info.Data(), nullptr);
}

TEST(RecvFromInfoTest, ThreeArgumentConstructorCopiesUpToTheFirstZero) {
  const char bytes[] = {'a', 'b', 0, 'c', 'd'};
  const CIPAddress from(CVString(u"127.0.0.1"));
  RecvFromInfo info(bytes, from, sizeof(bytes));
  ASSERT_EQ(info.GetDataLength(), 5);
  // The length stays 5 as passed, but 'c' and 'd' after the zero are replaced by zeros; the sixth
  // byte is the terminator. SetData, in contrast, keeps bytes behind a zero.
  const char expected[] = {'a', 'b', 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(info.Data(), expected, sizeof(expected)), 0);
  EXPECT_EQ(Numeric(info.m_Address), "127.0.0.1");
}

TEST(RecvFromInfoTest, GetDataWritesLengthPlusOneBytes) {
  const char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  RecvFromInfo info;
  info.SetData(bytes, sizeof(bytes));
  char buffer[16];
  // Filled with a value GetData does not write here, so untouched bytes can be told from written
  // zeros. Asking for 10 writes indexes 0 to 10 and leaves 11 alone; a caller's buffer therefore
  // needs one byte more than the length it asks for.
  std::memset(buffer, 0x7F, sizeof(buffer));
  info.GetData(buffer, 10);
  EXPECT_EQ(std::memcmp(buffer, bytes, 10), 0);
  EXPECT_EQ(buffer[10], 0);
  EXPECT_EQ(buffer[11], 0x7F);

  // Asking for more than the datagram gives zeros, never bytes beyond it.
  std::memset(buffer, 0x7F, sizeof(buffer));
  // 14 is four more than the record holds: indexes 10 to 13 are padding, 14 is the terminator, and
  // 15 must keep its fill.
  info.GetData(buffer, 14);
  EXPECT_EQ(std::memcmp(buffer, bytes, 10), 0);
  for (int i = 10; i <= 14; ++i) EXPECT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(buffer[15], 0x7F);
}

TEST(RecvFromInfoTest, CopiesOwnTheirBytes) {
  const char bytes[] = {'x', 0, 'y'};
  const CIPAddress from(CVString(u"127.0.0.1"));
  RecvFromInfo original;
  original.m_Address = from;
  original.SetData(bytes, sizeof(bytes));

  RecvFromInfo copy(original);
  RecvFromInfo assigned;
  // Longer old contents than the three bytes assigned next, so a stale length or leftover bytes
  // would show.
  assigned.SetData("zzzz", 4);
  assigned = original;
  RecvFromInfo &alias = assigned;
  assigned = alias;  // self-assignment keeps the data
  // Changing the source after both copies were made shows that neither shares its buffer.
  original.SetData("q", 1);
  for (RecvFromInfo *info : {&copy, &assigned}) {
    ASSERT_EQ(info->GetDataLength(), 3);
    EXPECT_EQ(std::memcmp(info->Data(), bytes, sizeof(bytes)), 0);
    EXPECT_EQ(Numeric(info->m_Address), "127.0.0.1");
  }

  RecvFromInfo empty;
  // Assigning an empty record must also drop the data already held.
  assigned = empty;
  EXPECT_EQ(assigned.GetDataLength(), 0);
}

}  // namespace
