// The discover verb of the program, run as a child: what its command line
// refuses, and runs that send only to loopback (USB only, a /32 identified
// directly, a loopback /24 stopped by --timeout or Ctrl-C); and the plan's
// arithmetic and the address order of its table.
#include "address_text.h"
#include "commands.h"
#include "common/temporary_directory.h"
#include "discover_plan.h"

#include "common/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace v2coms_tool {
namespace {

using test_support::ProgramRun;
using Words = std::vector<std::string>;

// The program's environment: settings that point nowhere, and the
// registry (identification's failure memory) in a folder of the test's.
std::vector<std::pair<std::string, std::string>> Environment(
    const test_support::TemporaryDirectory &registry) {
  return {{"V2COMS_SETTINGS", "/nonexistent/v2coms-test/settings.conf"},
          {"V2COMS_REGISTRY_DIR", registry.Path()},
          {"V2COMS_RUN_DIR", registry.Path()},
          {"XDG_DATA_HOME", registry.Path()}};
}

// The same as a command line for sh, for the runs a shell drives (the
// environment's values hold no blank or quote).
std::string ShellCommand(const test_support::TemporaryDirectory &registry, const std::string &words) {
  std::string command = "env";
  for (const auto &[name, value] : Environment(registry)) command += " " + name + "=" + value;
  return command + " " + test_support::BuiltProgram("v2coms") + " " + words;
}

std::string Joined(const Words &words) {
  std::string text;
  for (const std::string &word : words) text += (text.empty() ? "" : " ") + (word.empty() ? "''" : word);
  return text;
}

// "v2coms WORDS", standard error after standard output.
ProgramRun RunVerb(const test_support::TemporaryDirectory &registry, const Words &words) {
  return test_support::RunProgram(test_support::BuiltProgram("v2coms"), words, Environment(registry));
}

// "v2coms [--json] discover ARGS", standard error after standard output.
ProgramRun RunDiscover(const Words &args, bool json = false) {
  const test_support::TemporaryDirectory registry("v2discover-");
  Words words;
  if (json) words.push_back("--json");
  words.push_back("discover");
  words.insert(words.end(), args.begin(), args.end());
  return RunVerb(registry, words);
}

TEST(DiscoverVerbTest, RefusesBadOptionsWithTheUsageExitCode) {
  const Words cases[] = {
      {"--types", "sweep,telepathy"},
      {"--types", ""},
      {"--network", "10.1.2.0"},
      {"--network", "10.1.2.0/33"},
      {"--network", "10.1.2.300/24"},
      {"--network", "printer.example.test/24"},
      {"--network", "10.1.2.0/255.255.0.x"},
      {"--walkup", "0"},
      {"--walkup", "soon"},
      {"--pdl", "pdf"},
      {"--timeout", "-1"},
      {"unexpected"},
      {"--network"},
      {"--community"},
  };
  for (const Words &args : cases) {
    const ProgramRun run = RunDiscover(args);
    EXPECT_EQ(run.exitCode, kExitUsage) << Joined(args) << "\n" << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
  }
  EXPECT_NE(RunDiscover({"--network"}).output.find("discover: --network needs a value\n"), std::string::npos);
  EXPECT_NE(RunDiscover({"--community"}).output.find("discover: --community needs a value\n"),
            std::string::npos);
}

TEST(DiscoverVerbTest, JsonRunEndsWithTheSummaryLine) {
  const ProgramRun run = RunDiscover({"--types", "usb"}, true);
  EXPECT_EQ(run.exitCode, kExitOk) << run.output;
  EXPECT_EQ(run.output.rfind("{\"complete\":true,\"devices\":0,\"seconds\":", 0), 0u) << run.output;
  // --json after the verb works too.
  EXPECT_EQ(RunDiscover({"--types", "usb", "--json"}).output.rfind("{\"complete\":true", 0), 0u);
}

TEST(DiscoverVerbTest, ProgressOnlyOnATerminal) {
  // Standard error is a pipe here: the table and nothing else, or with
  // --verbose one closing line of counts.
  EXPECT_EQ(RunDiscover({"--types", "usb"}).output, "No printers found.\n");
  const ProgramRun verbose = RunDiscover({"--types", "usb", "--verbose"});
  EXPECT_EQ(verbose.output, "discover: done: 0 networks, 0 requests sent, 0 devices found, " +
                                verbose.output.substr(verbose.output.find(" found, ") + 8, 3) +
                                " s\nNo printers found.\n");
}

TEST(DiscoverVerbTest, ProgressIsDrawnOnATerminal) {
  // On a terminal (script gives it one) the line is drawn with returns.
  const test_support::TemporaryDirectory registry("v2discover-");
  const ProgramRun terminal = test_support::RunProgram(
      "script", {"-qec", ShellCommand(registry, "discover --types usb"), "/dev/null"}, {});
  EXPECT_EQ(terminal.exitCode, kExitOk) << terminal.output;
  EXPECT_NE(terminal.output.find("\rdiscover: 0 networks, 0 requests sent, 0 devices found, "),
            std::string::npos)
      << terminal.output;
}

TEST(DiscoverVerbTest, SlashThirtyTwoIsIdentifiedDirectly) {
  // Nothing listens on 127.213.9.9: identification asks it and says why it
  // failed, where the sweep would have sent nothing at all.
  const ProgramRun run = RunDiscover({"--verbose", "--network", "127.213.9.9/32"});
  EXPECT_EQ(run.exitCode, kExitOk) << run.output;
  EXPECT_NE(
      run.output.find("discover: 127.213.9.9 (sweep) not reported: identification failed: no answer for "
                      "sysObjectID (1.3.6.1.2.1.1.2.0)"),
      std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("0 requests sent, 1 address identified directly, 0 devices found"),
            std::string::npos)
      << run.output;
}

TEST(DiscoverVerbTest, TimeoutStopsTheRunWithItsNote) {
  // Identifying an address where nothing answers takes longer (the SNMP
  // wait is 2 s) than the second the run is given.
  const ProgramRun run = RunDiscover({"--network", "127.213.9.9/32", "--timeout", "1"}, true);
  EXPECT_EQ(run.exitCode, kExitOk) << run.output;
  EXPECT_NE(run.output.find("{\"complete\":false,\"devices\":0,"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("discover: stopped after 1 s (--timeout) before discovery finished"),
            std::string::npos)
      << run.output;
}

TEST(DiscoverVerbTest, CtrlCPrintsWhatWasFoundAndExits130) {
  const test_support::TemporaryDirectory registry("v2discover-");
  const ProgramRun run = test_support::RunProgram(
      "sh",
      {"-c", ShellCommand(registry, "discover --network 127.213.9.9/32 --timeout 60") +
                 " & child=$!; sleep 0.5; kill -INT $child; wait $child; echo exit=$?"},
      {});
  EXPECT_NE(run.output.find("No printers found.\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("discover: interrupted after "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("exit=130\n"), std::string::npos) << run.output;
}

TEST(DiscoverPlanTest, SweepAddressesPerPassFollowTheSweepsRule) {
  struct Case {
    const char *address;
    const char *mask;
    uint64_t cap;
    uint64_t expected;
  };
  const Case cases[] = {
      {"10.1.2.0", "255.255.255.0", 65534, 254},       {"10.1.2.77", "255.255.255.0", 65534, 254},
      {"10.1.0.0", "255.255.0.0", 65534, 65534 - 255},  // the .0 addresses after the first are skipped
      {"10.1.2.4", "255.255.255.252", 65534, 2},       {"10.1.2.4", "255.255.255.254", 65534, 0},
      {"10.1.2.4", "255.255.255.255", 65534, 0},       {"10.0.0.0", "255.0.0.0", 65534, 65534},  // the cap
  };
  for (const Case &c : cases) {
    uint32_t address = 0;
    uint32_t mask = 0;
    ASSERT_TRUE(ParseDottedIPv4(c.address, address));
    ASSERT_TRUE(ParseDottedIPv4(c.mask, mask));
    EXPECT_EQ(SweepAddressesPerPass(address, mask, c.cap), c.expected) << c.address << "/" << c.mask;
  }
}

TEST(DiscoverPlanTest, SlashThirtyOneAndThirtyTwoBecomeDirectAddresses) {
  struct Case {
    const char *network;
    std::vector<std::string> direct;
    size_t swept;
  };
  const Case cases[] = {
      {"10.1.2.7/32", {"10.1.2.7"}, 0},
      {"10.1.2.7/255.255.255.255", {"10.1.2.7"}, 0},
      {"10.1.2.7/31", {"10.1.2.6", "10.1.2.7"}, 0},
      {"10.1.2.7/30", {}, 1},
  };
  for (const Case &c : cases) {
    DiscoverPlan plan;
    ASSERT_FALSE(BuildDiscoverPlan(GlobalOptions(), {"--network", c.network}, plan)) << c.network;
    EXPECT_EQ(plan.vDirectAddresses, c.direct) << c.network;
    EXPECT_EQ(plan.vNamedNetworks.size(), c.swept) << c.network;
    // Named networks leave the host's own alone.
    EXPECT_TRUE(plan.LocalTypes().empty()) << c.network;
  }
}

TEST(AddressTextTest, DottedQuadsParseAndSortAsNumbers) {
  uint32_t value = 0;
  EXPECT_TRUE(ParseDottedIPv4("10.0.0.10", value));
  EXPECT_EQ(value, 0x0A00000Au);
  EXPECT_EQ(DottedIPv4(0xC0A80501u), "192.168.5.1");
  for (const char *bad : {"1.2.3.4.5", "1.2.3", "256.1.1.1", "10.1", "0x0a.1.2.3", "printer", ""})
    EXPECT_FALSE(ParseDottedIPv4(bad, value)) << bad;
  std::vector<std::string> addresses = {"10.0.0.10", "", "10.0.0.2", "fe80::1", "9.255.255.255", "10.0.0.1"};
  std::sort(addresses.begin(), addresses.end(), AddressBefore);
  EXPECT_EQ(addresses,
            (std::vector<std::string>{"9.255.255.255", "10.0.0.1", "10.0.0.2", "10.0.0.10", "", "fe80::1"}));
}

TEST(AddressTextTest, AMalformedAddressIsNamedWithoutALookUp) {
  EXPECT_EQ(AddressProblem("1.2.3.4.5"), std::optional<std::string>("1.2.3.4.5: not an address"));
  EXPECT_EQ(AddressProblem("10.1.2.300"), std::optional<std::string>("10.1.2.300: not an address"));
  EXPECT_EQ(AddressProblem("10.1.2.3"), std::nullopt);
  EXPECT_EQ(AddressProblem("::1"), std::nullopt);
  // In every verb that takes an address.
  const test_support::TemporaryDirectory registry("v2discover-");
  struct Case {
    Words command;
    int exitCode;
  };
  const Case cases[] = {
      {{"identify", "1.2.3.4.5"}, kExitFailure},
      {{"abook", "1.2.3.4.5"}, kExitFailure},
      {{"ping", "1.2.3.4.5"}, kExitFailure},
      {{"snmp", "get", "-v", "1", "1.2.3.4.5", "1.3.6.1.2.1.1.5.0"}, kExitFailure},
      {{"snmp", "walk", "1.2.3.4.5"}, kExitFailure},
      {{"http", "get", "http://1.2.3.4.5/index.html"}, 2},  // part of a malformed URL
  };
  for (const Case &c : cases) {
    const ProgramRun run = RunVerb(registry, c.command);
    EXPECT_EQ(run.exitCode, c.exitCode) << Joined(c.command);
    EXPECT_NE(run.output.find("1.2.3.4.5: not an address"), std::string::npos)
        << Joined(c.command) << ": " << run.output;
  }
}

TEST(DiscoverVerbTest, DnssdWithoutADaemonEndsAtOnce) {
  // The tests' system bus leads nowhere: the method ends at once, the run
  // completes and finds nothing.
  const ProgramRun run = RunDiscover({"--types", "dnssd,usb"}, true);
  EXPECT_EQ(run.exitCode, kExitOk) << run.output;
  EXPECT_EQ(run.output.rfind("{\"complete\":true,\"devices\":0,\"seconds\":", 0), 0u) << run.output;
}

}  // namespace
}  // namespace v2coms_tool
