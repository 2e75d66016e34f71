// The snmp verb over SNMPv3 and with version probing, against private
// snmpd agents: explicit -v 3 with credentials on the command line, a
// probe that finds an SNMPv3-only device after the SNMPv1 time-out and
// remembers it, wrong credentials failing with exit 1, a machine without
// net-snmp, a machine-wide SNMPv3 lock held by another process, and
// credentials missing because of the settings file, each named as the
// cause.
#include "support/peer_process.h"
#include "support/snmpv3_agents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

ProgramRun RunProgram(const std::vector<std::string> &args, const peers::Environment &env = {}) {
  std::vector<std::string> argv = {std::string(V2_BINARY_DIR) + "/bin/v2coms"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run;
  const auto start = std::chrono::steady_clock::now();
  run.status = peers::RunCommand(argv, env, run.output, 40s);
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

// Any user may hold the machine-wide lock (its file must be open to all);
// a holder past the library's wait fails the exchange, and the failure
// names the lock, not the credentials, which are right here.
TEST_F(SnmpProgramV3Test, AnotherProcessHoldingTheMachineWideLockIsNamedAsTheCause) {
  std::vector<std::string> args = {"snmp", "get", "-v", "3"};
  for (const std::string &a : Credentials(kShaUser)) args.push_back(a);
  args.push_back(m_upAgent->Address());
  args.push_back(kSysObjectId);

  peers::TempDir scratch("v2coms-lock-");
  const std::string marker = scratch.Path() + "/held";
  peers::ChildProcess holder;
  std::string why;
  ASSERT_TRUE(
      holder.Start({std::string(V2_BINARY_DIR) + "/bin/mutex_holder", "V_SNMPV3_MUTEX", marker, "30000"}, {},
                   scratch.Path() + "/log", why))
      << why;
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the holder did not take the lock";

  const ProgramRun held = RunProgram(args);
  EXPECT_EQ(held.status, 1) << held.output;
  const std::string lockFile = std::string(std::getenv("V2COMS_RUN_DIR")) + "/V_SNMPV3_MUTEX.lock";
  EXPECT_NE(held.output.find("another process held the machine-wide SNMPv3 lock (" + lockFile +
                             ") past the 10 s wait"),
            std::string::npos)
      << held.output;
  EXPECT_NE(held.output.find("(lslocks shows the holder)"), std::string::npos) << held.output;
  EXPECT_EQ(held.output.find("pass phrase"), std::string::npos) << held.output;
  EXPECT_GE(held.took, 9s);

  // Once the holder is gone the same command works.
  holder.Stop();
  const ProgramRun free = RunProgram(args);
  EXPECT_EQ(free.status, 0) << free.output;
}

TEST_F(SnmpProgramV3Test, MissingCredentialsNameTheSettingsFile) {
  peers::TempDir scratch("v2coms-settings-");
  const std::string settings = scratch.Path() + "/settings.conf";
  struct Case {
    const char *what;
    const char *text;  // nullptr: a directory in the file's place
    std::vector<std::string> warnings;
    std::string error;
  };
  const Case kCases[] = {
      {"a directory",
       nullptr,
       {"warning: the settings file " + settings + " is a directory, not a file: it is ignored"},
       "no SNMPv3 credentials (give -u, -A and -X): snmpv3.user is not set, because the settings file " +
           settings + " is a directory"},
      {"a misspelt key",
       "snmpv3.user = shauser\nsnmpv3.auth_passphrase = shaauthpass1\nsnmpv3.priv_pasphrase = shaprivpass1\n",
       {"warning: the settings file " + settings + ", line 3: unknown key (the known keys are snmpv3.user, "},
       "snmpv3.priv_passphrase is not set in the settings file " + settings + ", whose line 3 was not used"},
      {"a line without '='",
       "snmpv3.user shauser\n",
       {"warning: the settings file " + settings +
        ", line 1: not a \"key = value\" line (no '='): it is ignored"},
       "snmpv3.user is not set in the settings file " + settings + ", whose line 1 was not used"},
      {"no such key",
       "driver.version = 1.2.3.4\n",
       {},
       "snmpv3.user is not set in the settings file " + settings + "\n"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(settings);
    if (c.text) {
      std::ofstream(settings) << c.text;
    } else {
      std::filesystem::create_directory(settings);
    }
    const ProgramRun run = RunProgram({"snmp", "get", "-v", "3", m_upAgent->Address(), kSysObjectId},
                                      {{"V2COMS_SETTINGS", settings}});
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string &warning : c.warnings)
      EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
    if (c.warnings.empty()) {
      EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    }
    EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
    // Never a line's text: the misspelt line held a pass phrase.
    EXPECT_EQ(run.output.find("shaprivpass1"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("shauser"), std::string::npos) << run.output;
    EXPECT_LT(run.took, 2s) << "nothing to wait for";
  }

  // Probing: the SNMPv1 attempt goes unanswered, and SNMPv3 is not tried
  // for want of credentials, because of the settings file.
  std::filesystem::remove_all(settings);
  std::filesystem::create_directory(settings);
  const ProgramRun probe =
      RunProgram({"snmp", "get", m_upAgent->Address(), kSysObjectId}, {{"V2COMS_SETTINGS", settings}});
  EXPECT_EQ(probe.status, 1) << probe.output;
  EXPECT_NE(probe.output.find("; SNMPv3: no SNMPv3 credentials (give -u, -A and -X): snmpv3.user is not set, "
                              "because the settings file " +
                              settings + " is a directory"),
            std::string::npos)
      << probe.output;
}

}  // namespace
