// The discover verb of the program, run as a child: what its command line
// refuses, and runs that need no network (USB only, a named /32 that holds
// no host address).
#include "commands.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace v2coms_tool {
namespace {

struct VerbRun {
  int exitCode = -1;
  std::string output;  // standard output, then standard error
};

// "v2coms [--json] discover ARGS" with settings that point nowhere.
VerbRun RunDiscover(const std::string &args, bool json = false) {
  const std::string command = "env V2COMS_SETTINGS=/nonexistent/v2coms-test/settings.conf " +
                              std::string(V2_BINARY_DIR) + "/bin/v2coms " + (json ? "--json " : "") +
                              "discover " + args + " 2>&1";
  VerbRun run;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(DiscoverVerbTest, RefusesBadOptionsWithTheUsageExitCode) {
  const char *const cases[] = {
      "--types sweep,telepathy",
      "--types ''",
      "--network 10.1.2.0",
      "--network 10.1.2.0/33",
      "--network 10.1.2.300/24",
      "--network printer.example.test/24",
      "--network 10.1.2.0/255.255.0.x",
      "--walkup 0",
      "--walkup soon",
      "--pdl pdf",
      "--timeout -1",
      "unexpected",
  };
  for (const char *args : cases) {
    const VerbRun run = RunDiscover(args);
    EXPECT_EQ(run.exitCode, kExitUsage) << args << "\n" << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
  }
}

TEST(DiscoverVerbTest, JsonRunEndsWithTheSummaryLine) {
  const VerbRun run = RunDiscover("--network 127.213.9.9/32 --types usb", true);
  EXPECT_EQ(run.exitCode, kExitOk) << run.output;
  EXPECT_EQ(run.output.rfind("{\"complete\":true,\"devices\":0,\"seconds\":", 0), 0u) << run.output;
  // --json after the verb works too.
  EXPECT_EQ(RunDiscover("--types usb --json").output.rfind("{\"complete\":true", 0), 0u);
}

TEST(DiscoverVerbTest, HumanRunPrintsProgressAndTable) {
  const VerbRun run = RunDiscover("--types usb --network 127.213.9.9/255.255.255.255");
  EXPECT_EQ(run.exitCode, kExitOk) << run.output;
  EXPECT_NE(run.output.find("No printers found."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("1 network, 0 addresses probed, 0 devices found"), std::string::npos)
      << run.output;
}

TEST(DiscoverVerbTest, DnssdWithoutADaemonEndsAtOnce) {
  // The tests' system bus leads nowhere: the method ends at once, the run
  // completes and finds nothing.
  const VerbRun run = RunDiscover("--types dnssd,usb", true);
  EXPECT_EQ(run.exitCode, kExitOk) << run.output;
  EXPECT_EQ(run.output.rfind("{\"complete\":true,\"devices\":0,\"seconds\":", 0), 0u) << run.output;
}

}  // namespace
}  // namespace v2coms_tool
