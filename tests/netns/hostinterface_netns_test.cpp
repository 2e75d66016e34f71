// NetworkInterfaces inside network namespaces whose links the test made:
// which adapters count, the cache and Refresh, location names, and the
// internet check against a namespace hosts file.
#include "netns/support/testbed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using netns::CommandResult;
using netns::Field;
using netns::Fields;
using netns::TestBed;

// The same constant goes into the hosts file of "online" and into the probe's settings, so the
// name that is looked up and the name that is listed cannot drift apart.
constexpr char kCheckHost[] = "internet-check.v2test";

// The namespaces are built once and shared by all tests of the suite, so a test that brings a link
// up or adds one has to undo that before it ends.
class HostInterfaceNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An early return leaves s_bed null. SetUp therefore looks at s_strSkip first and only then at
    // the bed.
    if (!TestBed::Available(s_strSkip, false)) return;
    s_bed = std::make_unique<TestBed>();
    TestBed &bed = *s_bed;
    // "ifaces": eth0 with two addresses (only the first counts); up0 up
    // (its peer down0 is down, so up0 has no carrier but is up); down0 down
    // with an address; zero0 up with a /0 address (mask 0.0.0.0).
    (void)(bed.Ok() && bed.AddHost("ifaces", {"10.77.0.21/24", "10.77.0.22/24"}) &&
           bed.Ip("ifaces", {"link", "add", "up0", "type", "veth", "peer", "name", "down0"}) &&
           bed.Ip("ifaces", {"addr", "add", "10.93.0.1/16", "dev", "up0"}) &&
           bed.Ip("ifaces", {"addr", "add", "10.94.0.1/24", "dev", "down0"}) &&
           bed.Ip("ifaces", {"link", "set", "up0", "up"}) &&
           bed.Ip("ifaces", {"link", "add", "zero0", "type", "veth", "peer", "name", "spare0"}) &&
           bed.Ip("ifaces", {"addr", "add", "10.95.0.1/0", "dev", "zero0"}) &&
           bed.Ip("ifaces", {"link", "set", "zero0", "up"}) &&
           // "cache": one adapter, and a down one the test brings up.
           bed.AddHost("cache", {"10.77.0.31/24"}) &&
           bed.Ip("cache", {"link", "add", "c0", "type", "veth", "peer", "name", "c1"}) &&
           bed.Ip("cache", {"addr", "add", "10.97.0.1/24", "dev", "c0"}) &&
           // "bare": loopback only.
           bed.AddNamespace("bare") &&
           // The internet check host resolves in "online" only; neither
           // namespace has a name server.
           bed.AddHost("online", {"10.77.0.41/24"}) &&
           bed.SetHosts("online", {std::string("10.77.0.99 ") + kCheckHost}) &&
           bed.AddHost("offline", {"10.77.0.42/24"}) && bed.SetHosts("offline", {}));
  }
  static void TearDownTestSuite() { s_bed.reset(); }

  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    ASSERT_TRUE(s_bed && s_bed->Ok()) << s_bed->Error();
  }

  // Runs netns_probe with the given arguments inside one namespace, with settings that name the
  // check host. Probe("online", {"internet"}) runs "netns_probe internet" with the line
  // "internet.check_host = internet-check.v2test".
  static CommandResult Probe(const std::string &ns, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {netns::HelperPath("netns_probe")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string settings = std::string("internet.check_host = ") + kCheckHost + "\n";
    return s_bed->Exec(ns, argv, netns::LibraryEnvironment(s_scratch, settings));
  }

  static inline std::string s_strSkip;
  static inline std::unique_ptr<TestBed> s_bed;
  static inline netns::ScratchDir s_scratch;
};

using Networks = std::vector<std::string>;

TEST_F(HostInterfaceNetnsTest, OnlyFirstAddressOfUpAdaptersWithMaskCounts) {
  const CommandResult result = Probe("ifaces", {"interfaces"});
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_EQ(Fields(result.output, "network"), (Networks{"10.77.0.21/255.255.255.0", "10.93.0.1/255.255.0.0"}))
      << result.output;
}

TEST_F(HostInterfaceNetnsTest, CacheHoldsUntilRefresh) {
  // The shell command runs between the probe's first and second listing, so both come from one
  // process and its cache. c0 already has its address and lacks only the up state.
  const CommandResult result = Probe("cache", {"cache", "ip link set c0 up && ip link set c1 up"});
  (void)s_bed->Ip("cache", {"link", "set", "c0", "down"});
  // The link is set down before the first assertion, because a failed ASSERT leaves the test at
  // once and would leave c0 up in the shared namespace.
  ASSERT_TRUE(result.Ok()) << result.output;
  const Networks before = {"10.77.0.31/255.255.255.0"};
  EXPECT_EQ(Fields(result.output, "first"), before) << result.output;
  EXPECT_EQ(Field(result.output, "command"), "0");
  // c0 is up by now, as the command's status 0 shows, yet the listing must still be the old one;
  // only the refreshed list gains 10.97.0.1.
  EXPECT_EQ(Fields(result.output, "second"), before);
  EXPECT_EQ(Fields(result.output, "refreshed"),
            (Networks{"10.77.0.31/255.255.255.0", "10.97.0.1/255.255.255.0"}));
}

TEST_F(HostInterfaceNetnsTest, HostWithoutAdaptersIsAskedEveryTime) {
  // An empty result must not be kept as a cached one: b0 appears between the two listings, and the
  // second has to show it without a refresh.
  const CommandResult result = Probe(
      "bare",
      {"cache",
       "ip link add b0 type veth peer name b1 && ip addr add 10.98.0.1/24 dev b0 && ip link set b0 up"});
  (void)s_bed->Ip("bare", {"link", "del", "b0"});
  // Deleting b0 also removes its veth peer b1, so the namespace is back to loopback only before an
  // assertion can end the test.
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_EQ(Field(result.output, "first_count"), "0") << result.output;
  EXPECT_EQ(Fields(result.output, "second"), Networks{"10.98.0.1/255.255.255.0"});
}

TEST_F(HostInterfaceNetnsTest, LocationNamesJoinDomainAndNetworkAddress) {
  struct Case {
    const char *domain;
    const char *hostName;
    const char *prefix;
  };
  constexpr Case kCases[] = {
      {"LAB", "probe", "LAB_"},                     // the NIS domain
      {"", "probe.corp.example", "corp.example_"},  // else the host name's domain
      {"", "probe", "probe_"},                      // else the host itself
  };
  for (const Case &c : kCases) {
    // Domain and host name are passed as options, so the expected prefixes do not rest on the
    // names of the machine that runs the test.
    const CommandResult result =
        Probe("ifaces", {"--domain", c.domain, "--hostname", c.hostName, "locations"});
    ASSERT_TRUE(result.Ok()) << result.output;
    const std::string prefix = c.prefix;
    EXPECT_EQ(Fields(result.output, "location"), (Networks{prefix + "10.77.0.0", prefix + "10.93.0.0"}))
        << c.domain << " " << c.hostName;
  }
}

TEST_F(HostInterfaceNetnsTest, InternetCheckFollowsTheNamespaceHostsFile) {
  EXPECT_EQ(Field(Probe("online", {"internet"}).output, "internet"), "1");
  EXPECT_EQ(Field(Probe("offline", {"internet"}).output, "internet"), "0");
}

TEST_F(HostInterfaceNetnsTest, InterfacesVerbListsNetworksWithLocations) {
  const CommandResult result = s_bed->Exec("ifaces", {netns::HelperPath("v2coms"), "--json", "interfaces"},
                                           netns::LibraryEnvironment(s_scratch, ""));
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_NE(result.output.find("{\"address\":\"10.77.0.21\",\"mask\":\"255.255.255.0\",\"location\":\""),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("_10.93.0.0\"}]"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("10.77.0.22"), std::string::npos);
  EXPECT_EQ(result.output.find("10.94.0.1"), std::string::npos);
  EXPECT_EQ(result.output.find("10.95.0.1"), std::string::npos);
}

}  // namespace
