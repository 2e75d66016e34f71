// IPv4Address, the library's one IPv4 value, and the conversions CIPAddress
// exports over it: strict parsing, formatting, masks, subnet ranges, order.
#include "communications/commdll/ipaddress_ipv4_internal.h"

#include <v2coms/ipaddress.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using ip_detail::DigitRun;
using ip_detail::IPv4Address;

TEST(IPv4AddressTest, ParsesOnlyFourDottedDecimalParts) {
  struct Case {
    const char *text;
    std::optional<uint32_t> strict;  // at most three digits a part
    std::optional<uint32_t> anyRun;  // any number of digits
  };
  const Case kCases[] = {
      {"10.0.0.2", 0x0A000002u, 0x0A000002u},
      {"0.0.0.0", 0u, 0u},
      {"255.255.255.255", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"192.168.005.020", 0xC0A80514u, 0xC0A80514u},
      {"10.0.0.0255", std::nullopt, 0x0A0000FFu},
      {"10.0.0.00000000000000000001", std::nullopt, 0x0A000001u},
      {"10.0.0.256", std::nullopt, std::nullopt},
      {"10.0.0.99999999999999999999", std::nullopt, std::nullopt},  // no wrap past 2^32
      {"10.0.0", std::nullopt, std::nullopt},
      {"10.0.0.1.", std::nullopt, std::nullopt},
      {"10..0.1", std::nullopt, std::nullopt},
      {".10.0.0.1", std::nullopt, std::nullopt},
      {"10.0.0.1 ", std::nullopt, std::nullopt},
      {" 10.0.0.1", std::nullopt, std::nullopt},
      {"+10.0.0.1", std::nullopt, std::nullopt},
      {"0x0A.0.0.1", std::nullopt, std::nullopt},
      {"167772161", std::nullopt, std::nullopt},
      {"10.1", std::nullopt, std::nullopt},
      {"fe80::1", std::nullopt, std::nullopt},
      {"printer.example.test", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  const std::string longestRun = "10.0.0." + std::string(255, '0') + "1";
  const std::string tooLongRun = "10.0.0." + std::string(256, '0') + "1";
  cases.push_back({longestRun.c_str(), std::nullopt, 0x0A000001u});
  cases.push_back({tooLongRun.c_str(), std::nullopt, std::nullopt});
  for (const Case &c : cases) {
    const std::string text = c.text;
    const std::u16string wide(text.begin(), text.end());
    for (const DigitRun digits : {DigitRun::AtMostThree, DigitRun::Any}) {
      const std::optional<uint32_t> expected = digits == DigitRun::AtMostThree ? c.strict : c.anyRun;
      const std::optional<IPv4Address> narrow = IPv4Address::Parse(text, digits);
      const std::optional<IPv4Address> utf16 = IPv4Address::Parse(wide, digits);
      ASSERT_EQ(narrow.has_value(), expected.has_value()) << text;
      ASSERT_EQ(utf16.has_value(), expected.has_value()) << text;
      if (expected) {
        EXPECT_EQ(narrow->HostOrder(), *expected) << text;
        EXPECT_EQ(utf16->HostOrder(), *expected) << text;
      }
    }
  }
}

TEST(IPv4AddressTest, FormatsAndConvertsByteOrder) {
  const IPv4Address address(0xC0A80514u);
  EXPECT_EQ(address.ToString(), "192.168.5.20");
  EXPECT_EQ(address.ToText(), CVString(u"192.168.5.20"));
  EXPECT_EQ(IPv4Address(0).ToString(), "0.0.0.0");
  EXPECT_EQ(IPv4Address(0xFFFFFFFFu).ToString(), "255.255.255.255");
  EXPECT_EQ(address.Octet(0), 192);
  EXPECT_EQ(address.Octet(3), 20);
  // Network order keeps the first octet in the lowest-addressed byte.
  const uint32_t networkOrder = address.NetworkOrder();
  const auto *bytes = reinterpret_cast<const uint8_t *>(&networkOrder);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[3], 20);
  EXPECT_EQ(IPv4Address::FromNetworkOrder(networkOrder), address);
}

TEST(IPv4AddressTest, MasksNetworksAndHostRanges) {
  struct Case {
    const char *address;
    int bits;
    const char *mask;
    const char *network;
    const char *broadcast;
    const char *first;  // null: no host address
    const char *last;
  };
  const Case kCases[] = {
      {"192.168.5.20", 24, "255.255.255.0", "192.168.5.0", "192.168.5.255", "192.168.5.1", "192.168.5.254"},
      {"10.1.2.3", 16, "255.255.0.0", "10.1.0.0", "10.1.255.255", "10.1.0.1", "10.1.255.254"},
      {"10.0.0.6", 30, "255.255.255.252", "10.0.0.4", "10.0.0.7", "10.0.0.5", "10.0.0.6"},
      {"10.0.0.4", 31, "255.255.255.254", "10.0.0.4", "10.0.0.5", nullptr, nullptr},
      {"10.0.0.5", 32, "255.255.255.255", "10.0.0.5", "10.0.0.5", nullptr, nullptr},
      {"10.20.30.40", 0, "0.0.0.0", "0.0.0.0", "255.255.255.255", "0.0.0.1", "255.255.255.254"},
      {"10.20.30.40", 33, "255.255.255.255", "10.20.30.40", "10.20.30.40", nullptr, nullptr},
      {"10.20.30.40", -1, "0.0.0.0", "0.0.0.0", "255.255.255.255", "0.0.0.1", "255.255.255.254"},
  };
  for (const Case &c : kCases) {
    const IPv4Address address = *IPv4Address::Parse(std::string(c.address));
    const IPv4Address mask = IPv4Address::PrefixMask(c.bits);
    EXPECT_EQ(mask.ToString(), c.mask) << c.bits;
    EXPECT_EQ(address.Network(mask).ToString(), c.network) << c.address << "/" << c.bits;
    EXPECT_EQ(address.Broadcast(mask).ToString(), c.broadcast) << c.address << "/" << c.bits;
    const ip_detail::IPv4HostRange range = ip_detail::HostRange(address, mask);
    EXPECT_EQ(range.bEmpty, c.first == nullptr) << c.address << "/" << c.bits;
    if (c.first) {
      EXPECT_EQ(range.first.ToString(), c.first);
      EXPECT_EQ(range.last.ToString(), c.last);
    }
  }
}

TEST(IPv4AddressTest, OrdersAsNumbersNotAsText) {
  std::vector<IPv4Address> addresses;
  for (const char *text : {"10.0.0.10", "10.0.0.2", "9.255.255.255", "10.0.1.0", "10.0.0.100"})
    addresses.push_back(*IPv4Address::Parse(std::string(text)));
  std::sort(addresses.begin(), addresses.end());
  std::vector<std::string> sorted;
  for (const IPv4Address &address : addresses) sorted.push_back(address.ToString());
  EXPECT_EQ(sorted,
            (std::vector<std::string>{"9.255.255.255", "10.0.0.2", "10.0.0.10", "10.0.0.100", "10.0.1.0"}));
}

// The exported conversions a program uses instead of a parser of its own.
TEST(IPv4AddressTest, CIPAddressExportsTheStrictConversions) {
  uint32_t value = 7;
  EXPECT_TRUE(CIPAddress::ParseIPv4(u"10.0.0.10", value));
  EXPECT_EQ(value, 0x0A00000Au);
  EXPECT_EQ(CIPAddress::FormatIPv4(value), CVString(u"10.0.0.10"));
  for (const char16_t *text :
       {u"10.0.0.0255", u"10.0.0", u"printer.example.test", u"", u"::1", u"10.0.0.1 "}) {
    value = 7;
    EXPECT_FALSE(CIPAddress::ParseIPv4(text, value)) << CVString(text).GetAsMultiByte();
    EXPECT_EQ(value, 7u);  // untouched
  }
  EXPECT_EQ(CIPAddress::IPv4PrefixMask(24), 0xFFFFFF00u);
  EXPECT_EQ(CIPAddress::IPv4PrefixMask(0), 0u);
  EXPECT_EQ(CIPAddress::IPv4PrefixMask(32), 0xFFFFFFFFu);
  EXPECT_EQ(CIPAddress::FormatIPv4(CIPAddress::IPv4PrefixMask(20)), CVString(u"255.255.240.0"));
}

}  // namespace
