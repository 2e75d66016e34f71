// TextToAddress against the system's own structures: the socket address it
// writes is the sockaddr_in / sockaddr_in6 that inet_pton and
// if_nametoindex give, zeroed to the caller's capacity, and every text it
// refuses is refused with its own number.
#include <platform/resolver.h>

#include <platform/errno_map.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Larger than both socket addresses (16 bytes for IPv4, 28 for IPv6 on Linux), so there is a tail
// whose zeroing can be checked.
constexpr size_t kCapacity = 32;

struct Written {
  uint32_t result = 0;
  size_t length = 0;
  uint8_t bytes[kCapacity];
};

Written Convert(const std::string &text, int family, size_t capacity = kCapacity) {
  Written out;
  // A fill that is not zero shows both a byte the conversion failed to clear and a byte it should
  // not have touched.
  std::memset(out.bytes, 0xAB, sizeof(out.bytes));
  out.result = platform::TextToAddress(text, family, out.bytes, capacity, out.length);
  return out;
}

TEST(TextToAddressTest, WritesTheSystemsSocketAddress) {
  struct Case {
    const char *text;
    int family;
    const char *address;  // what inet_pton reads
    uint32_t scope;       // 0: none
    bool bLoopbackScope;  // the scope is the loopback interface's index
  };
  // The number 4294967295 is the largest that a 32-bit scope can hold. An IPv4-mapped address
  // asked for as IPv6 stays in its IPv6 form.
  const Case cases[] = {
      {"127.0.0.1", AF_INET, "127.0.0.1", 0, false},
      {"255.255.255.255", AF_INET, "255.255.255.255", 0, false},
      {"::1", AF_INET6, "::1", 0, false},
      {"::ffff:192.0.2.45", AF_INET6, "::ffff:192.0.2.45", 0, false},
      {"fe80::1%7", AF_INET6, "fe80::1", 7, false},
      {"fe80::1%4294967295", AF_INET6, "fe80::1", 4294967295u, false},
      {"fe80::1%lo", AF_INET6, "fe80::1", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Zeroed over the full capacity, so the part behind the copied structure is expected to be
    // zero: 16 bytes for IPv4, 4 for IPv6.
    uint8_t expected[kCapacity] = {};
    size_t expectedLength = 0;
    if (c.family == AF_INET) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.address, &v4.sin_addr), 1);
      std::memcpy(expected, &v4, sizeof(v4));
      expectedLength = sizeof(v4);
    } else {
      // Value-initialised, so the port and flow information are expected to be zero as well.
      sockaddr_in6 v6{};
      v6.sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6.sin6_addr), 1);
      // The system assigns interface numbers, so the index of lo is looked up here and not written
      // into the table.
      v6.sin6_scope_id = c.bLoopbackScope ? if_nametoindex("lo") : c.scope;
      std::memcpy(expected, &v6, sizeof(v6));
      expectedLength = sizeof(v6);
    }
    // The table uses the system's family numbers for inet_pton; the platform layer has its own
    // constants, so they are translated here.
    const Written written = Convert(c.text, c.family == AF_INET ? platform::kAfInet : platform::kAfInet6);
    ASSERT_EQ(written.result, 0u);
    EXPECT_EQ(written.length, expectedLength);
    // Compares all 32 bytes and not just the written length, which takes in the cleared tail.
    EXPECT_EQ(std::memcmp(written.bytes, expected, sizeof(expected)), 0);
  }
}

TEST(TextToAddressTest, RefusesWithTheNumberOfTheFault) {
  struct Case {
    const char *text;
    int family;
    size_t capacity;
    uint32_t result;
  };
  // The value 4294967296 is 2 to the power of 32: cut to 32 bits it would become 0, and a written
  // scope of 0 is refused too. The two buffers one byte short hold valid texts, so only their size
  // can be at fault, and the last row pairs a valid text with a family that is not supported.
  const Case cases[] = {
      {"1.2.3", platform::kAfInet, kCapacity, platform::kWsaEinval},
      {"1.2.3.4 ", platform::kAfInet, kCapacity, platform::kWsaEinval},
      {"::1", platform::kAfInet, kCapacity, platform::kWsaEinval},
      {"127.0.0.1", platform::kAfInet6, kCapacity, platform::kWsaEinval},
      {"fe80::1%", platform::kAfInet6, kCapacity, platform::kWsaEinval},
      {"fe80::1%0", platform::kAfInet6, kCapacity, platform::kWsaEinval},
      {"fe80::1%4294967296", platform::kAfInet6, kCapacity, platform::kWsaEinval},
      {"fe80::1%no-such-interface", platform::kAfInet6, kCapacity, platform::kWsaEinval},
      {"127.0.0.1", platform::kAfInet, platform::kSockAddrInSize - 1, platform::kWsaEfault},
      {"::1", platform::kAfInet6, platform::kSockAddrIn6Size - 1, platform::kWsaEfault},
      {"127.0.0.1", 17, kCapacity, platform::kWsaEafnosupport},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Written written = Convert(c.text, c.family, c.capacity);
    EXPECT_EQ(written.result, c.result);
    // A refused text reports no length, so a caller cannot take the buffer for an address.
    EXPECT_EQ(written.length, 0u);
    // Nothing is written when the text is refused.
    EXPECT_EQ(written.bytes[0], 0xAB);
  }
}

}  // namespace
