// The http verb of the v2coms program against hosts that cannot be
// reached, in network namespaces: a host that refuses, one behind a router
// that has no route on, a network with no route at all, and an address on
// the link that nobody holds. Each fails with curl's "couldn't connect" as
// soon as the kernel knows (at once, or when ARP gives up after about 3 s),
// never at the time limit as a time-out.
#include "netns/support/testbed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using netns::CommandResult;
using netns::TestBed;

class VHttpNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TestBed::Available(s_strSkip, false)) return;
    s_bed = std::make_unique<TestBed>();
    TestBed &bed = *s_bed;
    const bool built =
        bed.Ok() && bed.AddHost("client", {"10.79.0.2/24"}) && bed.AddHost("refusing", {"10.79.0.11/24"}) &&
        bed.AddHost("router", {"10.79.0.13/24"}) && bed.Sysctl("router", "net.ipv4.ip_forward=1") &&
        bed.Ip("client", {"route", "add", "10.80.0.0/24", "via", "10.79.0.13"});
    (void)built;
  }
  static void TearDownTestSuite() { s_bed.reset(); }
  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    ASSERT_TRUE(s_bed && s_bed->Ok()) << s_bed->Error();
  }

  static inline std::string s_strSkip;
  static inline std::unique_ptr<TestBed> s_bed;
  static inline netns::ScratchDir s_scratch;
};

TEST_F(VHttpNetnsTest, UnreachableAndRefusingHostsFailAsCouldNotConnect) {
  struct Case {
    const char *name;
    const char *url;
    long mostMs;
  } const cases[] = {
      {"a host that refuses", "http://10.79.0.11/x", 1000},
      {"a host behind a router with no route on", "http://10.80.0.5/x", 1000},
      {"a network with no route", "http://10.81.0.5/x", 1000},
      {"an address on the link that nobody holds", "http://10.79.0.99/x", 5000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result =
        s_bed->Exec("client", {netns::HelperPath("v2coms"), "http", "get", c.url, "--timeout", "20000"},
                    netns::LibraryEnvironment(s_scratch, ""), std::chrono::milliseconds(30000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("couldn't connect to the server"), std::string::npos) << result.output;
    EXPECT_LT(ms, c.mostMs);
  }
}

}  // namespace
