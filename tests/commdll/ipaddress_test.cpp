// CIPAddress: unspecified forms, families of literals, the cache, text
// conversions, format checks, subnet helpers and the IPv4-mapped form.
// Names used here resolve from /etc/hosts ("localhost") or fail inside
// the C library without a DNS query ("bad!name.invalid": '!' is no host
// name character); reverse look-ups only of loopback addresses.
#include <v2coms/ipaddress.h>

#include <platform/adapters.h>
#include <platform/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fails in the C library's name check, before any resolver is asked.
constexpr char16_t kUnresolvable[] = u"bad!name.invalid";

// Converts to a narrow string that the test framework can compare and print. The tests also pass
// char16_t literals, which convert to CVString on the way in.
std::string Text(const CVString &text) {
  return v2util::Narrow(text.Str());
}

// Lays the four octets out in memory in the order given, which is network order on any host. The
// numeric value therefore depends on the machine: on a little-endian one Net(10, 0, 0, 9) is
// 0x0900000A.
uint32_t Net(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// The reverse of Net: it reads the octets in memory order, so no byte swapping is needed before
// printing.
std::string Dotted(uint32_t networkOrder) {
  uint8_t b[4];
  std::memcpy(b, &networkOrder, sizeof(b));
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// The null pointer asks for the object's own address. An object without a resolved address gives
// an empty string. The first such request also fixes the text the object keeps, so a test that
// cares about other flags must not call this beforehand.
std::string Numeric(CIPAddress &address) {
  return Text(address.GetAddrStr(nullptr, CIPAddress::kNiNumericHost));
}

class CIPAddressTest : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running. Without IPv6 the expectations of "::" for
  // unspecified addresses would not hold.
  void SetUp() override {
    if (!platform::HostSupportsIPv6()) GTEST_SKIP() << "these cases assume an IPv6-capable host";
  }
};

TEST_F(CIPAddressTest, UnspecifiedFormsFollowTheHostAndTheIPv4OnlyFlag) {
  struct Case {
    const char16_t *text;
    bool ipv4Only;
    const char *expected;
    IP_VERSION version;
  };
  const Case cases[] = {
      {u"", false, "::", IP_VERSION_6},      {u"0", false, "::", IP_VERSION_6},
      {u"  ", false, "::", IP_VERSION_6},    {u"", true, "0.0.0.0", IP_VERSION_4},
      {u"0", true, "0.0.0.0", IP_VERSION_4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.text) + (c.ipv4Only ? " ipv4-only" : ""));
    CIPAddress address(CVString(c.text), c.ipv4Only);
    // Fetching the socket address first makes a failed resolution stop the test here, not show up
    // later as an empty text.
    ASSERT_NE(address.GetSockAddr(), nullptr);
    EXPECT_EQ(Numeric(address), c.expected);
    EXPECT_EQ(address.GetIPVer(), c.version);
  }
}

TEST_F(CIPAddressTest, LiteralsTakeTheFamilyTheyResolveTo) {
  struct Case {
    const char16_t *text;
    const char *numeric;
    IP_VERSION version;
    int family;
    int size;
    bool mapped;
  };
  const Case cases[] = {
      {u"127.0.0.1", "127.0.0.1", IP_VERSION_4, platform::kAfInet, 16, false},
      {u"192.0.2.1", "192.0.2.1", IP_VERSION_4, platform::kAfInet, 16, false},
      {u"::1", "::1", IP_VERSION_6, platform::kAfInet6, 28, false},
      {u"::ffff:127.0.0.2", "::ffff:127.0.0.2", IP_VERSION_6, platform::kAfInet6, 28, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.text));
    CIPAddress address{CVString(c.text)};
    const sockaddr *addr = address.GetSockAddr();
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(platform::SockAddrFamily(addr), c.family);
    EXPECT_EQ(address.GetIPVer(), c.version);
    EXPECT_EQ(address.GetAddresFamily(), c.family);
    EXPECT_EQ(address.GetSizeOfSockAddr(), c.size);
    EXPECT_EQ(address.IsV4Mapped(), c.mapped);
    EXPECT_EQ(Numeric(address), c.numeric);
  }
}

TEST_F(CIPAddressTest, LocalhostResolvesToLoopbackAndRepeatsFromTheCache) {
  CIPAddress first(CVString(u"localhost"));
  ASSERT_NE(first.GetSockAddr(), nullptr);
  const std::string numeric = Numeric(first);
  EXPECT_TRUE(numeric == "::1" || numeric.rfind("127.", 0) == 0) << numeric;
  CIPAddress second(CVString(u"localhost"));
  ASSERT_NE(second.GetSockAddr(), nullptr);
  EXPECT_EQ(Numeric(second), numeric);
  // Compares the raw bytes as well, since equal texts would not reveal a difference in the port or
  // other fields.
  EXPECT_EQ(
      std::memcmp(first.GetSockAddr(), second.GetSockAddr(), static_cast<size_t>(first.GetSizeOfSockAddr())),
      0);
}

TEST_F(CIPAddressTest, UnresolvableNameFailsOnEveryCallAndEveryObject) {
  // The second round asks for the same name through a new object, and within each round the
  // address is requested twice. Neither a repeated call nor an earlier failure may turn into a
  // usable address.
  for (int round = 0; round < 2; ++round) {
    CIPAddress address{CVString(kUnresolvable)};
    EXPECT_EQ(address.GetSockAddr(), nullptr);
    EXPECT_EQ(address.GetSockAddr(), nullptr);
    EXPECT_EQ(Numeric(address), "");
    EXPECT_EQ(address.GetLong(), 0u);
  }
  CVString resolved(u"previous");
  EXPECT_FALSE(CIPAddress::ConvertDNSToIPAddress(CVString(kUnresolvable), resolved));
  // A name that fails to resolve clears the output. A blank name, tested further down, leaves it
  // untouched.
  EXPECT_TRUE(resolved.IsEmpty());
  EXPECT_FALSE(CIPAddress::ValidateIPFormat(CVString(kUnresolvable), IP_VERSION_UNKNOWN, false));
}

TEST_F(CIPAddressTest, IPv4OnlyObjectIgnoresACachedIPv6Entry) {
  // Resolves ::1 first so that the cache may already hold it when the IPv4-only object asks for
  // the same text.
  CIPAddress normal(CVString(u"::1"));
  ASSERT_NE(normal.GetSockAddr(), nullptr);
  CIPAddress ipv4Only(CVString(u"::1"), true);
  // The restricted object must fail here and not hand out an address of the wrong family. The IPv4
  // literal below shows that the flag does not block resolution as such.
  EXPECT_EQ(ipv4Only.GetSockAddr(), nullptr);
  CIPAddress ipv4Literal(CVString(u"127.0.0.3"), true);
  ASSERT_NE(ipv4Literal.GetSockAddr(), nullptr);
  EXPECT_EQ(ipv4Literal.GetAddresFamily(), platform::kAfInet);
}

TEST_F(CIPAddressTest, ValidateIPFormatChecksFourDecimalParts) {
  struct Case {
    const char16_t *text;
    bool allowZeroLast;
    bool valid;
  };
  const Case cases[] = {
      {u"1.2.3.4", false, true},
      {u"255.255.255.255", false, true},
      {u"10.0.0.0", false, false},
      {u"10.0.0.0", true, true},
      {u"10.0.0.255", false, true},
      {u"0.1.2.3", true, false},
      {u"1.2.3", false, false},
      {u"1.2.3.4.5", false, false},
      {u"1..3.4", false, false},
      {u"1.2.3.", false, false},
      {u".1.2.3", false, false},
      {u"256.1.1.1", false, false},
      {u"1.256.1.1", false, false},
      {u"1.2.3.256", true, false},
      {u"1.a.3.4", false, false},
      {u"a.b.c.d", false, false},
      {u"1e2.1.1.1", false, false},
      {u"+1.2.3.4", false, false},
      {u" 1.2.3.4", false, false},
      {u"1.2.3.-1", true, false},
      {u"", false, false},
      {u"   ", false, false},
      // Leading zeros are taken, up to the number reader's 256 characters.
      {u"001.002.003.004", false, true},
      {u"10.0.0.0255", false, true},
      {u"10.0.0.00", false, false},
      {u"10.0.0.00", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.text));
    EXPECT_EQ(CIPAddress::ValidateIPFormat(CVString(c.text), IP_VERSION_4, c.allowZeroLast), c.valid);
  }
}

TEST_F(CIPAddressTest, ValidateIPFormatOfOtherVersionsAsksTheResolver) {
  struct Case {
    const char16_t *text;
    IP_VERSION version;
    bool valid;
  };
  const Case cases[] = {
      {u"127.0.0.1", IP_VERSION_UNKNOWN, true}, {u"::1", IP_VERSION_6, true},
      {u"localhost", IP_VERSION_UNKNOWN, true}, {u"0.1.2.3", IP_VERSION_UNKNOWN, true},
      {kUnresolvable, IP_VERSION_6, false},     {u"", IP_VERSION_UNKNOWN, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.text));
    EXPECT_EQ(CIPAddress::ValidateIPFormat(CVString(c.text), c.version, false), c.valid);
  }
}

TEST_F(CIPAddressTest, SweepRangeStepsTheLastOctetWithoutCarry) {
  struct Case {
    const char16_t *address;
    const char16_t *mask;
    bool ok;
    const char *first;
    const char *last;
  };
  const Case cases[] = {
      {u"10.1.2.3", u"255.255.0.0", true, "10.1.0.1", "10.1.255.254"},
      {u"192.168.5.20", u"255.255.255.0", true, "192.168.5.1", "192.168.5.254"},
      {u"10.1.2.3", u"255.255.255.255", true, "10.1.2.4", "10.1.2.2"},
      {u"10.1.2.255", u"255.255.255.255", true, "10.1.2.0", "10.1.2.254"},
      {u"::1", u"255.255.255.0", false, "", ""},
      {u"10.1.2.3", u"::1", false, "", ""},
      {u"", u"255.255.255.0", false, "", ""},
      {u"10.1.2.3", u"", false, "", ""},
      {kUnresolvable, u"255.255.255.0", false, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.address) + " / " + Text(c.mask));
    // The start values are no plausible results, so a successful call that left an output unset
    // would fail the comparison.
    uint32_t first = 0xDEADBEEF, last = 0xDEADBEEF;
    ASSERT_EQ(CIPAddress::GetBroadcastSweepRange(CVString(c.address), CVString(c.mask), first, last), c.ok);
    // After a refusal the outputs are not checked, so nothing may rely on their contents.
    if (!c.ok) continue;
    EXPECT_EQ(Dotted(first), c.first);
    EXPECT_EQ(Dotted(last), c.last);
  }
}

TEST_F(CIPAddressTest, BroadcastTargetOfEachFamily) {
  struct Case {
    const char16_t *address;
    const char16_t *mask;
    const char *expected;
  };
  const Case cases[] = {
      {u"192.168.5.20", u"255.255.255.0", "192.168.5.255"},
      {u"10.1.2.3", u"255.255.0.0", "10.1.255.255"},
      {u"10.1.2.3", u"255.255.255.255", "10.1.2.3"},
      {u"fe80::1", u"", "ff02::1"},
      {u"fd00::5", u"ffff:ffff:ffff:ffff::", "ff02::1"},
      {u"::ffff:10.1.2.3", u"::ffff:255.255.0.0", "10.1.255.255"},
      {u"::ffff:10.1.2.3", u"255.255.0.0", "ff02::1"},
      {u"10.1.2.3", u"::1", ""},
      {u"10.1.2.3", u"", ""},
      {u"", u"255.255.255.0", ""},
      {kUnresolvable, u"255.255.255.0", ""},
      {u"10.1.2.3", kUnresolvable, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.address) + " / " + Text(c.mask));
    EXPECT_EQ(Text(CIPAddress::CreateBroadcastOrMulticast(CVString(c.address), CVString(c.mask))),
              c.expected);
  }
}

TEST_F(CIPAddressTest, GetLongGivesNetworkOrderOrZero) {
  struct Case {
    const char16_t *text;
    uint32_t expected;
  };
  // A mapped address yields its embedded IPv4 part. Zero stands for a pure IPv6 address, empty
  // text and a failed resolution alike, so callers cannot tell these apart.
  const Case cases[] = {
      {u"127.0.0.1", Net(127, 0, 0, 1)},
      {u"10.20.30.40", Net(10, 20, 30, 40)},
      {u"::ffff:10.0.0.9", Net(10, 0, 0, 9)},
      {u"::1", 0},
      {u"", 0},
      {kUnresolvable, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.text));
    EXPECT_EQ(CIPAddress::GetLong(CVString(c.text)), c.expected);
  }
  CIPAddress member(CVString(u"10.20.30.41"));
  // The member form must agree in byte order with the static one tested above.
  EXPECT_EQ(member.GetLong(), Net(10, 20, 30, 41));
}

TEST_F(CIPAddressTest, OwnTextIsKeptAfterTheFirstRequest) {
  CIPAddress address(CVString(u"127.0.0.1"));
  EXPECT_EQ(Text(address.GetAddrStr(nullptr, CIPAddress::kNiNumericHost)), "127.0.0.1");
  // This request asks for a name but still gets the number, because the flags of the first request
  // decided the text that is kept.
  EXPECT_EQ(Text(address.GetAddrStr(nullptr, CIPAddress::kNiNameReqd)), "127.0.0.1");

  // The text of a given address is never kept.
  CIPAddress other(CVString(u"::1"));
  CIPAddress fresh(CVString(u"127.0.0.4"));
  EXPECT_EQ(Text(fresh.GetAddrStr(other.GetSockAddr(), CIPAddress::kNiNumericHost)), "::1");
  // Had the text of the other address been stored by the previous call, this would read "::1".
  EXPECT_EQ(Numeric(fresh), "127.0.0.4");

  // A new socket address drops the kept text.
  fresh.SetSockAddr(other.GetSockAddr(), false);
  EXPECT_EQ(Numeric(fresh), "::1");
}

TEST_F(CIPAddressTest, ReverseLookupOfLoopbackGivesAName) {
  CVString name(u"untouched");
  // Only a real name counts as success, so the result must differ from the address that was passed
  // in.
  ASSERT_TRUE(CIPAddress::ConvertIPAddressToDNS(CVString(u"127.0.0.1"), name));
  EXPECT_FALSE(name.IsBlank());
  EXPECT_NE(Text(name), "127.0.0.1");

  CVString kept(u"untouched");
  // Empty input fails and leaves the output as it was, so callers must check the result and not
  // the text.
  EXPECT_FALSE(CIPAddress::ConvertIPAddressToDNS(CVString(u""), kept));
  EXPECT_EQ(Text(kept), "untouched");
}

TEST_F(CIPAddressTest, ConvertDNSToIPAddressGivesIPv4Text) {
  CVString address;
  ASSERT_TRUE(CIPAddress::ConvertDNSToIPAddress(CVString(u"localhost"), address));
  // The result is IPv4 even where localhost resolves to ::1 for a CIPAddress object. Comparing
  // with rfind at position 0 tests for a leading "127.".
  EXPECT_EQ(Text(address).rfind("127.", 0), 0u) << Text(address);
  CVString literal;
  ASSERT_TRUE(CIPAddress::ConvertDNSToIPAddress(CVString(u"127.0.0.9"), literal));
  EXPECT_EQ(Text(literal), "127.0.0.9");
  CVString blank(u"kept");
  // Blank input is turned away before the output is touched, unlike a name that fails to resolve,
  // which clears it.
  EXPECT_FALSE(CIPAddress::ConvertDNSToIPAddress(CVString(u" "), blank));
  EXPECT_EQ(Text(blank), "kept");
}

TEST_F(CIPAddressTest, V4MappedConversionKeepsThePort) {
  CIPAddress source(CVString(u"192.0.2.1"));
  ASSERT_NE(source.GetSockAddr(), nullptr);
  source.SetPortW(161);
  // The conversion works in place and grows the address from 16 to 28 bytes, so the buffer must
  // have room for the larger form from the start. The alignment allows it to be read as a socket
  // address.
  alignas(8) unsigned char buffer[CIPAddress::kSockAddrSize] = {};
  std::memcpy(buffer, source.GetSockAddr(), 16);
  auto *addr = reinterpret_cast<sockaddr *>(buffer);
  CIPAddress::ConvertToV4MappedAddressIfNeeded(addr);
  EXPECT_EQ(platform::SockAddrFamily(addr), platform::kAfInet6);
  EXPECT_EQ(platform::SockAddrPort(addr), 161);
  // The mapped form is ten zero bytes, two bytes of 0xFF and then the four IPv4 octets.
  const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1};
  EXPECT_EQ(std::memcmp(platform::SockAddrIPv6Bytes(addr), expected, 16), 0);
  uint32_t flowAndScope[2];
  // In an IPv6 socket address the flow information lies at offset 4 and the scope at offset 24.
  // Offset 4 held the IPv4 address before the conversion, so a zero there shows that the old bytes
  // were cleared.
  std::memcpy(&flowAndScope[0], buffer + 4, 4);
  std::memcpy(&flowAndScope[1], buffer + 24, 4);
  EXPECT_EQ(flowAndScope[0], 0u);
  EXPECT_EQ(flowAndScope[1], 0u);
  EXPECT_EQ(Text(CIPAddress::ConvertSockaddrToStr(addr, CIPAddress::kNiNumericHost)), "::ffff:192.0.2.1");

  // An IPv6 address is left as it is.
  CIPAddress v6(CVString(u"::1"));
  v6.SetPortW(162);
  unsigned char before[CIPAddress::kSockAddrSize];
  // Takes a copy of the whole storage, port included, so that any changed byte is noticed.
  std::memcpy(before, v6.GetSockAddr(), sizeof(before));
  CIPAddress::ConvertToV4MappedAddressIfNeeded(v6.GetSockAddr());
  EXPECT_EQ(std::memcmp(before, v6.GetSockAddr(), sizeof(before)), 0);
}

TEST_F(CIPAddressTest, PortIsStoredOnlyForKnownFamilies) {
  CIPAddress address(CVString(u"127.0.0.1"));
  address.SetPortW(1204);
  EXPECT_EQ(address.GetPort(), 1204);
  CIPAddress copy(address);
  // A copy must carry the port as well as the address.
  EXPECT_EQ(copy.GetPort(), 1204);
  EXPECT_EQ(Numeric(copy), "127.0.0.1");

  CIPAddress empty;
  // Without a resolved address there is no family and so no place for the port. The call is
  // silently ignored, and GetPort returns 0.
  empty.SetPortW(1204);
  EXPECT_EQ(empty.GetPort(), 0);
  EXPECT_EQ(empty.GetIPVer(), IP_VERSION_UNKNOWN);
  EXPECT_EQ(Numeric(empty), "");
}

TEST_F(CIPAddressTest, ResetResolvesTheNewAddress) {
  CIPAddress address(CVString(u"127.0.0.1"));
  address.Reset(0x7F00000Au);  // 127.0.0.10 in host order
  EXPECT_EQ(Numeric(address), "127.0.0.10");
  address.Reset(CVString(u"0"));
  EXPECT_EQ(Numeric(address), "0.0.0.0");
  // ...without changing what "0" means for new objects.
  CIPAddress unspecified(CVString(u"0"));
  EXPECT_EQ(Numeric(unspecified), "::");

  CIPAddress fromDefault;
  // An object built without an address is not yet tied to IPv4 and can take an IPv6 address.
  fromDefault.Reset(CVString(u"::1"));
  ASSERT_NE(fromDefault.GetSockAddr(), nullptr);
  EXPECT_EQ(Numeric(fromDefault), "::1");

  // A failed Reset leaves later objects from the same text resolvable.
  CIPAddress ipv4(CVString(u"127.0.0.1"));
  ipv4.Reset(CVString(u"::1"));
  // An object that started as IPv4 refuses ::1 and ends up without an address; it does not keep
  // the old one.
  EXPECT_EQ(ipv4.GetSockAddr(), nullptr);
  CIPAddress again(CVString(u"::1"));
  EXPECT_NE(again.GetSockAddr(), nullptr);
}

TEST_F(CIPAddressTest, ConcurrentConstructionGivesOneAnswer) {
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, so its elements do not move, and each
  // thread writes only its own.
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      // All threads load the library and resolve the same text at about the same time, which
      // exercises first use and the cache under contention.
      CIPAddress::LoadWinsock2Lib();
      CIPAddress address(CVString(u"127.0.0.77"));
      results[i] = Numeric(address);
    });
  }
  for (auto &thread : threads) thread.join();
  for (const auto &result : results) EXPECT_EQ(result, "127.0.0.77");
}

TEST(CIPAddressAdapterTest, AdaptersAreUpNonLoopbackFirstAddressInIndexOrder) {
  using platform::InterfaceAddressEntry;
  // The values after the name are the interface index, whether it is up, whether it is loopback,
  // the address and the mask. The entries are deliberately not in index order.
  const std::vector<InterfaceAddressEntry> entries = {
      {"lo", 1, true, true, Net(127, 0, 0, 1), Net(255, 0, 0, 0)},
      {"eth1", 3, true, false, Net(10, 3, 0, 1), Net(255, 255, 0, 0)},
      {"eth0", 2, true, false, Net(192, 168, 5, 20), Net(255, 255, 255, 0)},
      {"eth0:1", 2, true, false, Net(192, 168, 6, 20), Net(255, 255, 255, 0)},
      {"eth2", 4, false, false, Net(10, 4, 0, 1), Net(255, 0, 0, 0)},
  };
  const auto adapters = platform::SelectIPv4Adapters(entries);
  // Loopback and the interface that is down drop out. eth0:1 shares index 2 with eth0 and comes
  // later, so only the first address of that index stays. That leaves index 2 and then index 3.
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].name, "eth0");
  EXPECT_EQ(adapters[0].address, "192.168.5.20");
  EXPECT_EQ(adapters[0].mask, "255.255.255.0");
  EXPECT_EQ(adapters[1].name, "eth1");
  EXPECT_EQ(adapters[1].address, "10.3.0.1");
}

TEST(CIPAddressAdapterTest, SingleHostInterfaceIsANonLoopbackIPv4AddressOrEmpty) {
  const std::string address = Text(CIPAddress::GetSingleIPv4HostInterface());
  if (address.empty()) GTEST_SKIP() << "no IPv4 adapter on this host";
  EXPECT_TRUE(CIPAddress::ValidateIPFormat(CVString::FromAnsi(address), IP_VERSION_4, true)) << address;
  EXPECT_NE(address.rfind("127.", 0), 0u) << address;
}

}  // namespace
