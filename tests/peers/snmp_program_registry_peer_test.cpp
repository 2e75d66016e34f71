// The snmp verb over a damaged or unwritable registry hive, against a
// private snmpd: each kind of damage is a row; each row runs the program
// twice and checks both runs' result, warning and whether the SNMP version
// was remembered (no version probe) or probed again. Read-only hives are
// another user's: those runs are made as the user nobody.
#include "support/peer_process.h"
#include "support/snmp_agents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The test damages a registry hive in a known way and checks how the program copes in the two runs
// that follow. Each table row gets its own directory tree, a hive made by the program itself or by
// a helper, one damage function, and the expectations for both runs. Whether the version was
// remembered is read from the program's verbose output. One agent serves all rows, so what differs
// between them is the state on disk and the user.
constexpr char kSysObjectId[] = "1.3.6.1.2.1.1.2.0";
constexpr char kRemembered[] = "remembered as SNMPv1";
// Root is not held back by permission bits, so read-only cases need another user. The final "--"
// ends setpriv's own options; the command to run is appended after it.
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                            "--"};

// Matches do not overlap, since the search resumes behind each one: "aa" occurs once in "aaa". The
// text sought must not be empty, or the position would never advance.
size_t Count(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// One kind of damage to the hive, applied after a first run of the
// program stored the agent's version in it (seeded), or after a helper
// made it without that value.
struct Damage {
  const char *what;
  bool bSeeded;
  std::function<void(const std::string &hive, const std::string &folder)> apply;
  // Applies to the two runs after the damage; the seeding run is made as root, which leaves the
  // hive owned by root.
  bool bAsNobody;
  const char *warning;  // in the first run, once; nullptr: no warning
  bool bRememberedFirst;
  bool bWarnsAgain;  // the second run warns again
  bool bRememberedNext;
  size_t uAsideFiles;  // current_user.sqlite.corrupt-* files afterwards
};

void Garble(const std::string &hive, const std::string &) {
  // The size has to be read before the stream opens, because trunc empties the file. The garbage
  // keeps the old length and is the same each time: byte 0 is 0, byte 1 is 7919 >> 3 = 989, cut to
  // its low eight bits, 221.
  const auto size = std::filesystem::file_size(hive);
  std::ofstream out(hive, std::ios::binary | std::ios::trunc);
  for (uintmax_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7919) >> 3));
}

void Truncate(const std::string &hive, const std::string &) {
  std::filesystem::resize_file(hive, std::filesystem::file_size(hive) / 2);
}

void Directory(const std::string &hive, const std::string &) {
  // The file goes first because a directory cannot be created under a name still in use.
  std::filesystem::remove(hive);
  std::filesystem::create_directory(hive);
}

// Others may read the file but not write it, while the open folder lets them create files beside
// it, so the file's mode alone is the obstacle.
void ReadOnlyFile(const std::string &hive, const std::string &folder) {
  chmod(hive.c_str(), 0644);
  chmod(folder.c_str(), 0777);
}

// The reverse case: the file is writable by everyone, but SQLite also needs to create its journal
// files beside the database, and the folder forbids that.
void ReadOnlyFolder(const std::string &hive, const std::string &folder) {
  chmod(hive.c_str(), 0666);
  chmod(folder.c_str(), 0755);
}

// Damaged content is set aside once, so the second run is quiet and remembers. A directory stays
// in place and warns again. On read-only hives a stored version needs no write and gives no
// warning, whereas a missing one fails to be stored in both runs.
const Damage kDamages[] = {
    {"truncated to half", true, Truncate, false, "was damaged", false, false, true, 1},
    {"overwritten with garbage", true, Garble, false, "was damaged", false, false, true, 1},
    {"a directory in its place", true, Directory, false, "is a directory", false, true, false, 0},
    {"another user's file, version stored", true, ReadOnlyFile, true, nullptr, true, false, true, 0},
    {"another user's file, no version stored", false, ReadOnlyFile, true, "cannot be written (its file",
     false, true, false, 0},
    {"another user's folder, version stored", true, ReadOnlyFolder, true, nullptr, true, false, true, 0},
    {"another user's folder, no version stored", false, ReadOnlyFolder, true, "cannot be written (its folder",
     false, true, false, 0},
};

class SnmpProgramRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the agent listens on port 161, and hives change owners: needs root";
    m_upAgent = std::make_unique<peers::SnmpdAgent>();
    ASSERT_TRUE(m_upAgent->Start()) << m_upAgent->Error();
  }

  std::unique_ptr<peers::SnmpdAgent> m_upAgent;
};

TEST_F(SnmpProgramRegistryTest, EachDamagedHiveGivesItsWarningAndTheNextRunItsResult) {
  for (const Damage &damage : kDamages) {
    SCOPED_TRACE(damage.what);
    // A tree that the user nobody can reach.
    peers::TempDir root("v2coms-hive-");
    ASSERT_FALSE(root.Path().empty());
    chmod(root.Path().c_str(), 0755);
    const std::string folder = root.Path() + "/registry";
    const std::string hive = folder + "/current_user.sqlite";
    for (const char *dir : {"registry", "run", "data"})
      std::filesystem::create_directory(root.Path() + "/" + dir);
    // Both root and nobody create files here; the sticky bit keeps either user's files from being
    // removed by other ordinary users.
    chmod((root.Path() + "/run").c_str(), 01777);
    chmod((root.Path() + "/data").c_str(), 0777);
    // Points the program's state into this row's tree, so that no row sees what another one left
    // behind.
    const peers::Environment env = {{"V2COMS_REGISTRY_DIR", folder},
                                    {"V2COMS_RUN_DIR", root.Path() + "/run"},
                                    {"XDG_DATA_HOME", root.Path() + "/data"},
                                    {"V2COMS_SETTINGS", root.Path() + "/settings.conf"}};
    const auto run = [&](bool asNobody, std::string &output) {
      std::vector<std::string> argv = asNobody ? kAsNobody : std::vector<std::string>{};
      for (const std::string &word :
           {std::string(V2_BINARY_DIR) + "/bin/v2coms", std::string("--verbose"), std::string("snmp"),
            std::string("get"), m_upAgent->Address(), std::string(kSysObjectId)}) {
        argv.push_back(word);
      }
      return peers::RunCommand(argv, env, output, 20s);
    };

    std::string output;
    if (damage.bSeeded) {
      ASSERT_EQ(run(false, output), 0) << output;
    } else {
      // A hive with another value only.
      ASSERT_EQ(peers::RunCommand({std::string(V2_BINARY_DIR) + "/bin/registry_writer", "write",
                                   "Software\\Vimor\\other", "v", "1"},
                                  env, output),
                0)
          << output;
    }
    // The damage functions need an existing file: file_size, for one, throws on a missing path.
    ASSERT_TRUE(std::filesystem::is_regular_file(hive));
    damage.apply(hive, folder);

    std::string first, second;
    EXPECT_EQ(run(damage.bAsNobody, first), 0) << first;
    EXPECT_NE(first.find(std::string(kSysObjectId) + " = OID: "), std::string::npos) << first;
    if (damage.warning) {
      // Counting, rather than just finding, catches a warning repeated within one run.
      EXPECT_EQ(Count(first, "warning: the registry hive " + hive), 1u) << first;
      EXPECT_NE(first.find(damage.warning), std::string::npos) << first;
    } else {
      EXPECT_EQ(first.find("warning:"), std::string::npos) << first;
    }
    EXPECT_EQ(first.find(kRemembered) != std::string::npos, damage.bRememberedFirst) << first;

    // Nothing is repaired in between, so this run meets the hive as the first one left it.
    EXPECT_EQ(run(damage.bAsNobody, second), 0) << second;
    EXPECT_EQ(second.find("warning:") != std::string::npos, damage.bWarnsAgain) << second;
    EXPECT_EQ(second.find(kRemembered) != std::string::npos, damage.bRememberedNext) << second;

    size_t aside = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
      // rfind with position 0 tests for a prefix. SQLite's -wal and -shm companions are left out,
      // so a database set aside together with them still counts as 1.
      aside += entry.path().filename().string().rfind("current_user.sqlite.corrupt-", 0) == 0 &&
               entry.path().string().find("-wal") == std::string::npos &&
               entry.path().string().find("-shm") == std::string::npos;
    }
    EXPECT_EQ(aside, damage.uAsideFiles);
    chmod(folder.c_str(), 0700);
  }
}

}  // namespace
