// DNS-SD browsing where no Avahi daemon can answer (the test environment's
// system bus leads nowhere):
// the browse ends at once and says why; a set stop event ends it first.
// Browsing with a daemon is tested in the namespace suite.
#include <platform/dnssd.h>

#include "common/scoped_environment.h"
#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kTypes = {"_ipp._tcp"};

platform::DnssdOutcome Browse(const platform::Event &stop, std::string &why, int &found) {
  return platform::BrowseDnssd(
      kTypes, 5s, stop, [&](const platform::DnssdService &) { ++found; }, why);
}

TEST(DnssdBrowseTest, WithoutASystemBusEndsAtOnceAndSaysWhy) {
  test_support::TemporaryDirectory dir("v2coms-dnssd-");
  test_support::ScopedEnvironment env;
  // A socket path nobody listens on, and a bus address that is no address.
  for (const std::string &address : {"unix:path=" + dir.Path() + "/no-bus", std::string("nonsense")}) {
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", address);
    const platform::Event stop;
    std::string why;
    int found = 0;
    const auto start = Clock::now();
    EXPECT_EQ(Browse(stop, why, found), platform::DnssdOutcome::Unavailable) << address;
    EXPECT_LT(Clock::now() - start, 2s) << address;
    EXPECT_NE(why.find("Avahi"), std::string::npos) << why;
    EXPECT_EQ(found, 0);
    std::string availableWhy;
    EXPECT_FALSE(platform::DnssdAvailable(availableWhy));
    EXPECT_FALSE(availableWhy.empty());
  }
}

TEST(DnssdBrowseTest, ASetStopEventEndsItBeforeAnything) {
  const platform::Event stop(platform::EventReset::Manual, true);
  std::string why;
  int found = 0;
  EXPECT_EQ(Browse(stop, why, found), platform::DnssdOutcome::Stopped);
  EXPECT_EQ(found, 0);
}

}  // namespace
