// The real-agent fixtures themselves: each starts, answers net-snmp's own
// snmpget, and leaves no process behind when stopped.
#include "support/snmp_agents.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <string>

namespace {

// The leading dot makes these absolute OIDs for net-snmp's tools, which otherwise may look a name
// up below a default prefix.
constexpr char kSysObjectId[] = ".1.3.6.1.2.1.1.2.0";
constexpr char kSysContact[] = ".1.3.6.1.2.1.1.4.0";
// What net-snmp's agent reports as its sysObjectID on Linux.
constexpr char kNetSnmpLinux[] = "OID: .1.3.6.1.4.1.8072.3.2.10";

// Signal 0 delivers nothing and only checks that the pid exists. The errno test matters: EPERM
// would also make kill fail, but for a process that is still alive. A zombie counts as existing,
// so the child must have been reaped before this returns true.
bool ProcessGone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Two checks, because the pid covers just the agent itself, while the run directory also finds
// other processes that name it on their command line.
void ExpectNothingLeft(pid_t pid, const std::string &runDir) {
  EXPECT_TRUE(ProcessGone(pid)) << pid;
  EXPECT_TRUE(peers::ProcessesMentioning(runDir).empty()) << runDir;
}

// The same fixture serves TEST_P and TEST_F. GetParam may be called only from the TEST_P body,
// since a TEST_F test has no parameter and googletest aborts there.
class SnmpdFixtureTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests can count on both programs.
    // snmpset is not covered here and is looked up by the test that uses it.
    if (peers::FindProgram("snmpd").empty() || peers::FindProgram("snmpget").empty()) {
      GTEST_SKIP() << "needs the packages snmpd and snmp";
    }
  }
};

TEST_P(SnmpdFixtureTest, StartsAnswersAndStopsCleanly) {
  peers::SnmpdOptions options;
  options.ipv6 = GetParam();
  peers::SnmpdAgent agent(options);
  ASSERT_TRUE(agent.Start()) << agent.Error();
  // Searching with rfind from position 0 can match only at the start, so the comparison with 0
  // means "begins with".
  const char *expectedPrefix = options.ipv6 ? "::1" : "127.0.3.";
  EXPECT_EQ(agent.Address().rfind(expectedPrefix, 0), 0u) << agent.Address();

  std::string output;
  ASSERT_EQ(peers::RunSnmpGet(agent.Endpoint(), "public", kSysObjectId, agent.ToolEnvironment(), output), 0)
      << output;
  EXPECT_NE(output.find(kNetSnmpLinux), std::string::npos) << output;

  // Pid and directory are copied while the agent runs, so that the check after Stop does not
  // depend on what the object still holds.
  const pid_t pid = agent.Pid();
  const std::string runDir = agent.RunDirectory();
  agent.Stop();
  ExpectNothingLeft(pid, runDir);
}

// The name generator turns false into IPv4 and true into IPv6; googletest accepts only letters,
// digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(Families, SnmpdFixtureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "IPv6" : "IPv4";
                         });

TEST_F(SnmpdFixtureTest, SystemObjectsAreWritableWithThePrivateCommunity) {
  peers::SnmpdAgent agent;
  ASSERT_TRUE(agent.Start()) << agent.Error();
  std::string output;
  const std::string program = peers::FindProgram("snmpset");
  ASSERT_FALSE(program.empty());
  // With -t 1 and -r 1 the tool waits one second and tries once more, so a dead agent costs about
  // two seconds.
  ASSERT_EQ(peers::RunCommand({program, "-v1", "-c", "private", "-On", "-t", "1", "-r", "1", agent.Endpoint(),
                               kSysContact, "s", "fixture contact"},
                              agent.ToolEnvironment(), output),
            0)
      << output;
  ASSERT_EQ(peers::RunSnmpGet(agent.Endpoint(), "public", kSysContact, agent.ToolEnvironment(), output), 0)
      << output;
  // Including the quotation marks in the search demands the whole value, not a text that merely
  // contains it.
  EXPECT_NE(output.find("\"fixture contact\""), std::string::npos) << output;
}

TEST_F(SnmpdFixtureTest, CallerLinesReachTheConfiguration) {
  peers::SnmpdOptions options;
  options.config = {"sysLocation fixture-room"};
  peers::SnmpdAgent agent(options);
  ASSERT_TRUE(agent.Start()) << agent.Error();
  std::string output;
  ASSERT_EQ(
      peers::RunSnmpGet(agent.Endpoint(), "public", ".1.3.6.1.2.1.1.6.0", agent.ToolEnvironment(), output), 0)
      << output;
  EXPECT_NE(output.find("fixture-room"), std::string::npos) << output;
}

// Both agents are queried on the same port, so they can live side by side only on different
// addresses. They are asked after both have started, which shows that the second did not disturb
// the first.
TEST_F(SnmpdFixtureTest, TwoAgentsGetTwoAddresses) {
  peers::SnmpdAgent first;
  peers::SnmpdAgent second;
  ASSERT_TRUE(first.Start()) << first.Error();
  ASSERT_TRUE(second.Start()) << second.Error();
  EXPECT_NE(first.Address(), second.Address());
  EXPECT_TRUE(
      peers::AgentAnswers(first.Address(), peers::kSnmpPort, "public", std::chrono::milliseconds(1000)));
  EXPECT_TRUE(
      peers::AgentAnswers(second.Address(), peers::kSnmpPort, "public", std::chrono::milliseconds(1000)));
}

TEST(SnmpsimFixtureTest, ServesTheTestPrinterUnderItsFileName) {
  if (peers::FindProgram("snmpsimd").empty() || peers::FindProgram("snmpget").empty()) {
    GTEST_SKIP() << "needs the packages snmpsim and snmp";
  }
  // The outer braces build the options and the inner ones their list of data files.
  peers::SnmpsimAgent agent({{peers::TestPrinterDataFile()}});
  ASSERT_TRUE(agent.Start()) << agent.Error();
  // The community is not configured here: the agent reports the one that goes with the data file,
  // and the gets below use it.
  ASSERT_EQ(agent.Communities().size(), 1u);
  EXPECT_EQ(agent.Communities().front(), "testprinter");
  EXPECT_EQ(agent.Address().rfind("127.0.4.", 0), 0u) << agent.Address();

  std::string output;
  ASSERT_EQ(peers::RunSnmpGet(agent.Endpoint(), "testprinter", kSysObjectId, agent.ToolEnvironment(), output),
            0)
      << output;
  EXPECT_NE(output.find("OID: .1.3.6.1.4.1.99999.1.7.5100"), std::string::npos) << output;
  ASSERT_EQ(peers::RunSnmpGet(agent.Endpoint(), "testprinter", ".1.3.6.1.2.1.2.2.1.6.1",
                              agent.ToolEnvironment(), output),
            0)
      << output;
  // The address starts with two zero bytes, so this also shows that the value is not cut at a zero
  // on its way through the simulator.
  EXPECT_NE(output.find("00 00 AA 0F 10 20"), std::string::npos) << output;

  // An unknown community gets no answer.
  EXPECT_FALSE(
      peers::AgentAnswers(agent.Address(), peers::kSnmpPort, "public", std::chrono::milliseconds(300)));

  const pid_t pid = agent.Pid();
  const std::string runDir = agent.RunDirectory();
  agent.Stop();
  ExpectNothingLeft(pid, runDir);
}

}  // namespace
