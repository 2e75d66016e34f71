// The snmp verb over SNMPv3 and with version probing, against private
// snmpd agents: explicit -v 3 with credentials on the command line, a
// probe that finds an SNMPv3-only device after the SNMPv1 time-out and
// remembers it, wrong credentials failing with exit 1, and a machine
// without net-snmp.
#include "support/peer_process.h"
#include "support/snmpv3_agents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char kSysObjectId[] = "1.3.6.1.2.1.1.2.0";
constexpr char kNetSnmpLinux[] = "1.3.6.1.4.1.8072.3.2.10";

const peers::UsmUser kShaUser{"shauser", "SHA", "shaauthpass1", "shaprivpass1"};

struct ProgramRun {
  int status = -1;
  std::string output;
  std::chrono::steady_clock::duration took{};
};

ProgramRun RunProgram(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {std::string(V2_BINARY_DIR) + "/bin/v2coms"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run;
  const auto start = std::chrono::steady_clock::now();
  run.status = peers::RunCommand(argv, {}, run.output, 40s);
  run.took = std::chrono::steady_clock::now() - start;
  return run;
}

std::vector<std::string> Credentials(const peers::UsmUser &user) {
  return {"-u", user.name, "-a", user.authProtocol, "-A", user.authPassphrase, "-X", user.privPassphrase};
}

class SnmpProgramV3Test : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the agents listen on port 161: needs root";
    peers::Snmpv3AgentOptions options;
    options.users = {kShaUser};
    m_upAgent = std::make_unique<peers::Snmpv3Agent>(options);
    ASSERT_TRUE(m_upAgent->Start()) << m_upAgent->Error();
  }

  std::unique_ptr<peers::Snmpv3Agent> m_upAgent;
};

TEST_F(SnmpProgramV3Test, ExplicitVersionThreeGetsTheValue) {
  std::vector<std::string> args = {"snmp", "get", "-v", "3", "-l", "authPriv", "-x", "DES"};
  for (const std::string &a : Credentials(kShaUser)) args.push_back(a);
  args.push_back(m_upAgent->Address());
  args.push_back(kSysObjectId);
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, std::string(".") + kSysObjectId + " = OID: ." + kNetSnmpLinux + "\n");
}

// A walk over SNMPv3 ends in success at the end of the subtree and at the
// agent's endOfMibView, and prints what net-snmp's snmpwalk prints.
TEST_F(SnmpProgramV3Test, WalkEndsAtTheSubtreeOrTheEndOfTheMib) {
  std::vector<std::string> v3 = {"-v", "3"};
  for (const std::string &a : Credentials(kShaUser)) v3.push_back(a);
  for (const char *root : {"1.3.6.1.2.1.1.9.1.2", "1.3.6.2"}) {
    SCOPED_TRACE(root);
    std::vector<std::string> args = {"snmp", "walk"};
    args.insert(args.end(), v3.begin(), v3.end());
    args.push_back(m_upAgent->Address());
    args.push_back(root);
    const ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> tool = {
        "sh", "-c", "exec \"$@\" 2>/dev/null", "sh", peers::FindProgram("snmpwalk"), "-On", "-l", "authPriv",
        "-x", "DES"};
    tool.insert(tool.end(), v3.begin(), v3.end());
    tool.push_back(m_upAgent->Endpoint());
    tool.push_back(root);
    std::string expected;
    peers::RunCommand(tool, m_upAgent->ToolEnvironment(), expected);
    // net-snmp shows the endOfMibView it got as a line of its own.
    const size_t end = expected.find(" = No more variables left in this MIB View");
    if (end != std::string::npos) {
      const size_t line = expected.rfind('\n', end);
      expected.erase(line == std::string::npos ? 0 : line + 1);
    }
    if (std::string(root) != "1.3.6.2") {
      EXPECT_NE(expected, "");
    }
    EXPECT_EQ(run.output, expected);
  }
}

TEST_F(SnmpProgramV3Test, ProbingFindsTheSnmpV3OnlyDeviceAfterTheSnmpV1TimeOut) {
  std::vector<std::string> args = {"--verbose", "snmp", "get"};
  for (const std::string &a : Credentials(kShaUser)) args.push_back(a);
  args.push_back(m_upAgent->Address());
  args.push_back(kSysObjectId);
  const ProgramRun first = RunProgram(args);
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find(std::string(".") + kSysObjectId + " = OID: ." + kNetSnmpLinux),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("spoke SNMPv3 (SHA"), std::string::npos) << first.output;
  EXPECT_GE(first.took, 1900ms);  // the SNMPv1 attempt waited its 2 s

  // The version is remembered: the second run goes straight to SNMPv3.
  const ProgramRun second = RunProgram(args);
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("remembered as SNMPv3 (SHA"), std::string::npos) << second.output;
  EXPECT_LT(second.took, 1500ms);
}

TEST_F(SnmpProgramV3Test, WrongPassPhraseFailsWithExitOne) {
  peers::UsmUser wrong = kShaUser;
  wrong.authPassphrase = "notthepassphrase";
  std::vector<std::string> args = {"snmp", "get", "-v", "3"};
  for (const std::string &a : Credentials(wrong)) args.push_back(a);
  args.push_back(m_upAgent->Address());
  args.push_back(kSysObjectId);
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("no SNMPv3 answer"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("notthepassphrase"), std::string::npos) << "a pass phrase was shown";
}

// A machine without net-snmp still runs the program: net-snmp is opened
// only for SNMPv3, which then fails saying why. The library is hidden in a
// mount namespace of the child's own (/dev/null bound over it).
TEST_F(SnmpProgramV3Test, WithoutNetSnmpTheProgramRunsAndSnmpV3SaysWhy) {
  constexpr int kCannotHide = 77;
  constexpr int kDidNotStart = 78;
  // sh -c SCRIPT PROGRAM ARGS...: the program starts (--version), then
  // runs with the arguments.
  const std::string script =
      "path=$(ldconfig -p | awk '/libnetsnmp[.]so[.]40 / { print $NF; exit }'); "
      "[ -n \"$path\" ] && mount --bind /dev/null \"$path\" || exit " +
      std::to_string(kCannotHide) +
      "; "
      "\"$0\" --version >/dev/null || exit " +
      std::to_string(kDidNotStart) + "; exec \"$0\" \"$@\"";
  std::vector<std::string> argv = {
      "unshare", "-m",  "sh", "-c", script, std::string(V2_BINARY_DIR) + "/bin/v2coms",
      "snmp",    "get", "-v", "3",  "-l",   "authPriv",
      "-x",      "DES"};
  for (const std::string &a : Credentials(kShaUser)) argv.push_back(a);
  argv.push_back(m_upAgent->Address());
  argv.push_back(kSysObjectId);
  std::string output;
  const int status = peers::RunCommand(argv, {}, output, 40s);
  if (status == kCannotHide) GTEST_SKIP() << "no mount namespace here to hide the library in: " << output;
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("net-snmp (libnetsnmp.so.40"), std::string::npos) << output;
}

}  // namespace
