// Bracketing of IPv6 literal hosts for URLs.
#include <v2coms/ipaddress.h>

#include <gtest/gtest.h>

namespace {

TEST(CIPAddressWrapTest, WrapsOnlyIPv6Literals) {
  struct Case {
    const char16_t *in;
    bool changed;
    const char16_t *out;
  };
  const Case cases[] = {
      {u"::1", true, u"[::1]"},
      {u"http://::1/path", true, u"http://[::1]/path"},
      {u"HTTPS://fe80::1/x", true, u"HTTPS://[fe80::1]/x"},
      {u"192.168.1.5", false, u"192.168.1.5"},
      {u"http://192.168.1.5/x", false, u"http://192.168.1.5/x"},
      {u"localhost", false, u"localhost"},
      {u"[::1]", false, u"[::1]"},
      {u"", false, u""},
      {u"   ", false, u"   "},
  };
  for (const auto &c : cases) {
    CVString text(c.in);
    EXPECT_EQ(CIPAddress::WrapIPv6URLIfNeeded(&text), c.changed) << v2util::Narrow(c.in);
    EXPECT_EQ(text.Str(), std::u16string(c.out)) << v2util::Narrow(c.in);
  }
  // A null pointer must give false instead of being dereferenced.
  EXPECT_FALSE(CIPAddress::WrapIPv6URLIfNeeded(nullptr));
}

}  // namespace
