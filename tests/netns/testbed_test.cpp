// The namespace test bed itself: hosts reach each other over the bridge
// and nothing else, hosts files stay inside their namespace, nftables
// loss, agents in host namespaces, and a clean tear-down.
#include "netns/support/testbed.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

namespace {

using netns::CommandResult;
using netns::Field;
using netns::TestBed;

class TestBedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!TestBed::Available(why)) GTEST_SKIP() << why;
  }

  static CommandResult Ping(TestBed &bed, const std::string &from, const std::string &address) {
    return bed.Exec(from, {netns::HelperPath("netns_probe"), "ping", address, "150", "1"});
  }
};

bool NamespaceExists(const std::string &ns) {
  return netns::Run({"ip", "netns", "list"}).output.find(ns) != std::string::npos;
}

TEST_F(TestBedTest, HostsTalkOverTheBridgeAndBedGoesAway) {
  std::string scanner;
  {
    TestBed bed;
    ASSERT_TRUE(bed.Ok() && bed.AddHost("a", {"10.77.0.2/24"}) && bed.AddHost("b", {"10.77.0.3/24"}))
        << bed.Error();
    scanner = bed.Ns("a");
    EXPECT_EQ(Field(Ping(bed, "a", "10.77.0.3").output, "outcome"), "Reachable");
    // Loss of every echo request: nothing answers any more.
    ASSERT_TRUE(bed.AddPacketLoss("b", "icmp type echo-request", 100)) << bed.Error();
    EXPECT_EQ(Field(Ping(bed, "a", "10.77.0.3").output, "outcome"), "NoAnswer");
    // The host namespace has no route out of the bed.
    EXPECT_NE(bed.Exec("a", {"ip", "route", "get", "192.0.2.1"}).status, 0);
  }
  EXPECT_FALSE(NamespaceExists(scanner));
}

TEST_F(TestBedTest, HostsFileAppliesInsideItsNamespaceOnly) {
  TestBed bed;
  ASSERT_TRUE(bed.Ok() && bed.AddNamespace("a") && bed.AddNamespace("b") &&
              bed.SetHosts("a", {"10.77.0.50 printer.v2test"}) && bed.SetHosts("b", {}))
      << bed.Error();
  EXPECT_EQ(bed.Exec("a", {"getent", "hosts", "printer.v2test"}).output.substr(0, 10), "10.77.0.50");
  // b has a hosts file without the name and no name server.
  EXPECT_NE(bed.Exec("b", {"getent", "hosts", "printer.v2test"}).status, 0);
}

TEST_F(TestBedTest, AgentRunsInAHostNamespaceUntilTheBedEnds) {
  if (netns::Run({"sh", "-c", "command -v snmpsimd && command -v snmpget"}).status != 0)
    GTEST_SKIP() << "snmpsim or the net-snmp tools are not installed";
  netns::ScratchDir scratch;
  pid_t pid = -1;
  {
    TestBed bed;
    ASSERT_TRUE(bed.Ok() && bed.AddHost("scanner", {"10.77.0.2/24"}) &&
                bed.AddHost("printer", {"10.77.0.11/24"}))
        << bed.Error();
    const auto agent = bed.StartSnmpsim(
        "printer", "10.77.0.11", std::string(V2_SOURCE_DIR) + "/tests/fixtures/printers/monolaser.snmprec",
        "public", scratch, "scanner");
    ASSERT_TRUE(agent) << bed.Error();
    pid = agent->Pid();
    EXPECT_FALSE(bed.SnmpAnswers("scanner", "10.77.0.11", "private"));  // unknown community: no answer
  }
  EXPECT_NE(kill(pid, 0), 0);
}

}  // namespace
