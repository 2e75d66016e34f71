// "v2coms snmp walk -v 1" against net-snmp's "snmpwalk -v1 -On" (no MIBs)
// for every printer data file, served by one snmpsim: the project's own
// files (tests/fixtures/printers) and the recorded walks of real printers
// (../shared/fixtures/printers, skipped with a note when absent). The two
// standard outputs must be the same bytes, and the two must agree on
// success; a failed walk names its cause on standard error.
#include "common/temporary_directory.h"
#include "support/snmp_agents.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The whole tree below 1.3.6.1: the standard MIBs and the makers' own.
constexpr const char *kWalkRoot = "1.3.6.1";

struct DataFile {
  std::string name;  // the community
  std::string path;
  bool bRecording;  // a third-party recording (may be absent)
};

// Test names and messages show a data file by its community.
void PrintTo(const DataFile &file, std::ostream *out) {
  *out << file.name;
}

std::vector<std::string> DataFilesIn(const std::string &directory) {
  std::vector<std::string> files;
  std::error_code error;
  if (directory.empty() || !std::filesystem::is_directory(directory, error)) return files;
  for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.path().extension() == ".snmprec") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<DataFile> AllDataFiles() {
  std::vector<DataFile> files;
  for (const std::string &path : DataFilesIn(std::string(V2_SOURCE_DIR) + "/tests/fixtures/printers")) {
    files.push_back({std::filesystem::path(path).stem().string(), path, false});
  }
  const std::vector<std::string> recordings = DataFilesIn(peers::RecordingsDirectory());
  for (const std::string &path : recordings) {
    files.push_back({std::filesystem::path(path).stem().string(), path, true});
  }
  // One row that reports the recordings' absence instead of passing in
  // silence.
  if (recordings.empty()) files.push_back({"recordings_absent", "", true});
  return files;
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs argv with standard output and standard error apart.
ToolRun RunSplit(const std::vector<std::string> &argv, const peers::Environment &env) {
  ToolRun run;
  test_support::TemporaryDirectory dir("v2coms-walk-");
  const std::string errFile = dir.Path() + "/stderr";
  std::vector<std::string> shell = {"sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh", errFile};
  shell.insert(shell.end(), argv.begin(), argv.end());
  run.status = peers::RunCommand(shell, env, run.out, 60s);
  run.err = peers::ReadFileText(errFile);
  return run;
}

class SnmpWalkRecordingsTest : public ::testing::TestWithParam<DataFile> {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    peers::SnmpsimOptions options;
    for (const DataFile &file : AllDataFiles()) {
      if (!file.path.empty()) options.dataFiles.push_back(file.path);
    }
    options.startTimeout = 60s;
    s_upAgent = std::make_unique<peers::SnmpsimAgent>(options);
    if (!s_upAgent->Start()) {
      s_strStartError = s_upAgent->Error();
      s_upAgent.reset();
    }
  }
  static void TearDownTestSuite() { s_upAgent.reset(); }

  void SetUp() override {
    if (GetParam().path.empty()) {
      GTEST_SKIP() << "the recorded printer walks (../shared/fixtures/printers) are not here: skipped";
    }
    if (geteuid() != 0) GTEST_SKIP() << "snmpsim listens on port 161: run as root";
    ASSERT_TRUE(s_upAgent) << s_strStartError;
  }

  static inline std::unique_ptr<peers::SnmpsimAgent> s_upAgent;
  static inline std::string s_strStartError;
};

TEST_P(SnmpWalkRecordingsTest, WalkPrintsWhatSnmpwalkPrints) {
  const std::string community = GetParam().name;
  const std::string snmpwalk = peers::FindProgram("snmpwalk");
  ASSERT_FALSE(snmpwalk.empty()) << "snmpwalk is not installed (package snmp)";
  // The same wait and retries for both: a recording whose walk stops at a
  // value snmpsim cannot send ends in a time-out for both.
  const ToolRun expected = RunSplit(
      {snmpwalk, "-v1", "-c", community, "-On", "-t", "1", "-r", "1", s_upAgent->Endpoint(), kWalkRoot},
      s_upAgent->ToolEnvironment());
  const ToolRun ours = RunSplit({std::string(V2_BINARY_DIR) + "/bin/v2coms", "snmp", "walk", "-v", "1", "-c",
                                 community, "-t", "1", "-r", "1", s_upAgent->Address(), kWalkRoot},
                                {});
  ASSERT_FALSE(expected.out.empty()) << expected.err;
  EXPECT_EQ(ours.out, expected.out);
  EXPECT_EQ(ours.status == 0, expected.status == 0) << "snmpwalk: " << expected.status << " " << expected.err
                                                    << "\nv2coms: " << ours.status << " " << ours.err;
  if (ours.status != 0) {
    EXPECT_EQ(ours.status, 1);
    EXPECT_EQ(ours.err.rfind("v2coms: " + s_upAgent->Address() + ": ", 0), 0u) << ours.err;
  } else {
    EXPECT_EQ(ours.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Printers, SnmpWalkRecordingsTest, ::testing::ValuesIn(AllDataFiles()),
                         [](const ::testing::TestParamInfo<DataFile> &info) {
                           std::string name =
                               (info.param.bRecording ? "recorded_" : "own_") + info.param.name;
                           for (char &c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
