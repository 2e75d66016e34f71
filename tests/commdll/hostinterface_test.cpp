// NetworkInterfaces on the host: the cache, the entries' form, location
// names and the internet check (pointed at names that never leave the
// machine). The namespace tests cover which adapters count.
#include <v2coms/hostinterface.h>

#include <v2coms/ipaddress.h>
#include <v2util/appsettings.h>

#include "common/scoped_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class NetworkInterfacesTest : public ::testing::Test {
 protected:
  void TearDown() override { AppSettings::ClearOverrides(); }

  // No settings file of the machine's: only what the test overrides.
  test_support::ScopedEnv m_settings{"V2COMS_SETTINGS", "/nonexistent/v2coms-test/settings.conf"};
};

TEST_F(NetworkInterfacesTest, CachedListEqualsRefreshedList) {
  const auto first = NetworkInterfaces::GetInterfaces();
  EXPECT_EQ(NetworkInterfaces::GetInterfaces(), first);
  EXPECT_EQ(NetworkInterfaces::Refresh(), first);
  for (const _NetworkAttributes &network : first) {
    EXPECT_TRUE(CIPAddress::ValidateIPFormat(network.m_strIPAddress, IP_VERSION_4, false))
        << network.m_strIPAddress.GetAsMultiByte();
    EXPECT_NE(network.m_strIPAddress, CVString(u"0.0.0.0"));
    EXPECT_NE(network.m_strSubnetMask, CVString(u"0.0.0.0"));
    EXPECT_TRUE(network.m_strReserved2.IsEmpty());
    EXPECT_TRUE(network.m_strReserved3.IsEmpty());
  }
}

TEST_F(NetworkInterfacesTest, OneLocationPerNetworkEndingInItsNetworkAddress) {
  const auto networks = NetworkInterfaces::GetInterfaces();
  const auto locations = NetworkInterfaces::GetLocations();
  ASSERT_EQ(locations.size(), networks.size());
  for (size_t i = 0; i < networks.size(); ++i) {
    const uint32_t network =
        CIPAddress::GetLong(networks[i].m_strIPAddress) & CIPAddress::GetLong(networks[i].m_strSubnetMask);
    const uint8_t *octets = reinterpret_cast<const uint8_t *>(&network);
    const std::string suffix = "_" + std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
                               std::to_string(octets[2]) + "." + std::to_string(octets[3]);
    const std::string location = locations[i].GetAsMultiByte();
    ASSERT_GE(location.size(), suffix.size());
    EXPECT_EQ(location.substr(location.size() - suffix.size()), suffix) << location;
  }
}

TEST_F(NetworkInterfacesTest, InternetCheckResolvesTheConfiguredHost) {
  struct Case {
    const char *host;
    bool reachable;
  };
  // localhost comes from the hosts file; an empty setting asks nobody.
  constexpr Case kCases[] = {{"localhost", true}, {"", false}};
  for (const Case &c : kCases) {
    AppSettings::SetOverride("internet.check_host", c.host);
    EXPECT_EQ(NetworkInterfaces::CanUserAccessInternet(), c.reachable) << c.host;
  }
}

TEST_F(NetworkInterfacesTest, ObjectsCopyAndAssign) {
  NetworkInterfaces a;
  NetworkInterfaces b(a);
  b = a;
  EXPECT_EQ(b.GetInterfaces(), a.GetInterfaces());
}

}  // namespace
