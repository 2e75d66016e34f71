// The registry store's faulty hive files: damaged ones moved aside and
// started anew (by one process of several that meet the damage), a
// directory in a hive's place, and files and folders that the user cannot
// write (run as another user), each with what the store tells its warning
// sink.
#include <platform/registry_store.h>

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>

namespace {

using platform::RegistryStore;
using platform::RegistryValue;
using platform::RegStatus;
using platform::RegWarning;
using platform::RegWarningReport;
using platform_test::ChildProcess;
using platform_test::TempDir;

constexpr char kKey[] = "Software\\Vimor\\utility\\snmp";
constexpr int kSeedValues = 300;  // a hive of several pages, as a used one is

const std::vector<uint8_t> kVersion = {1, 0, 0, 0};

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::string &bytes) {
  // The stream is a temporary, so it is flushed and closed by the end of this statement, and trunc
  // drops whatever the file held before.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes that are no database, the same on every run.
std::string Garbage(size_t size) {
  std::string bytes(size, '\0');
  // The start value must not be zero: the shifts and exclusive-ors below would then yield zero for
  // ever.
  uint32_t state = 2463534242u;
  for (char &c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return bytes;
}

// A hive at path with kSeedValues values, closed (everything in the file).
void Seed(const std::string &path) {
  RegistryStore store(path);
  for (int i = 0; i < kSeedValues; ++i) {
    // A failed ASSERT returns from Seed only; the calling test goes on.
    ASSERT_EQ(store.SetValue(kKey, "192.0.2." + std::to_string(i), platform::kRegBinary, kVersion),
              RegStatus::Ok);
  }
  // The tests damage, move or re-permission the file next, so no connection of this process may
  // still be using it.
  RegistryStore::CloseConnections();
}

// What the sink heard.
class WarningLog {
 public:
  // Static, so that it can be passed as a plain function pointer; the log itself travels as the
  // context given to SetWarningSink.
  static void Sink(void *context, const RegWarningReport &report) {
    auto *log = static_cast<WarningLog *>(context);
    std::lock_guard<std::mutex> lock(log->m_mutex);
    log->m_reports.push_back(report);
  }
  // Returns a copy made under the lock, so a caller can walk through it while further reports
  // arrive.
  std::vector<RegWarningReport> Reports() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
  }

 private:
  std::mutex m_mutex;
  std::vector<RegWarningReport> m_reports;
};

class RegistryRepairTest : public testing::Test {
 protected:
  // The sink is set through a static call and so is not tied to one store: m_log hears the stores
  // that a test creates in this process.
  void SetUp() override { RegistryStore::SetWarningSink(WarningLog::Sink, &m_log); }
  void TearDown() override {
    // The sink must be detached before m_log is destroyed with the fixture, or a later warning
    // would be written through a dangling pointer.
    RegistryStore::SetWarningSink(nullptr, nullptr);
    RegistryStore::CloseConnections();
  }

  // The files of the folder whose names start with the hive's.
  std::vector<std::string> AsideFiles() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(m_dir.Path())) {
      const std::string name = entry.path().filename();
      // Searching at position 0 only makes this a prefix test. The live hive does not match, while
      // a -wal or -shm file moved aside with a hive would.
      if (name.rfind("current_user.sqlite.corrupt-", 0) == 0) names.push_back(name);
    }
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir m_dir;
  // Declared after m_dir because its initialiser uses the folder; members are initialised in the
  // order of declaration.
  std::string m_strHive = m_dir / "current_user.sqlite";
  WarningLog m_log;
};

struct Damage {
  const char *what;
  std::function<void(const std::string &path)> apply;
  bool bWriteFirst;  // the first operation after the damage writes (else it reads)
  bool bCompanions;  // -wal and -shm files lie beside the damaged file
};

// The cases differ in how much still looks like a database: the two shortened files keep their
// true beginning, while the garbage ones have no valid header. The first operation alternates
// between a read and a write, because either one must trigger the repair.
const Damage kDamages[] = {
    {"truncated to half",
     [](const std::string &path) {
       std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
     },
     false, false},
    {"overwritten with garbage",
     [](const std::string &path) { WriteBytes(path, Garbage(std::filesystem::file_size(path))); }, true,
     false},
    {"cut after its header", [](const std::string &path) { std::filesystem::resize_file(path, 100); }, false,
     false},
    {"garbage with -wal and -shm beside it",
     [](const std::string &path) {
       WriteBytes(path, Garbage(8192));
       WriteBytes(path + "-wal", "an old write-ahead log");
       WriteBytes(path + "-shm", "an old index");
     },
     true, true},
};

TEST_F(RegistryRepairTest, ADamagedHiveIsMovedAsideOnceAndANewOneStarted) {
  const std::regex asideName(R"(current_user\.sqlite\.corrupt-\d{8}T\d{6})");
  for (const Damage &damage : kDamages) {
    SCOPED_TRACE(damage.what);
    // Each case gets its own folder, so a file moved aside in one cannot be mistaken for that of
    // the next.
    TempDir dir;
    const std::string hive = dir / "current_user.sqlite";
    Seed(hive);
    damage.apply(hive);
    // Read after the damage and before the store opens the file, to compare with the copy that is
    // moved aside.
    const std::string damaged = ReadBytes(hive);
    // The log runs on through the cases, so new warnings are counted from here: 0 before the first
    // case, 1 before the second.
    const size_t heardBefore = m_log.Reports().size();

    // The first operation repairs and then works on the new, empty hive.
    RegistryStore store(hive);
    RegistryValue value;
    if (damage.bWriteFirst) {
      EXPECT_EQ(store.SetValue(kKey, "10.0.0.1", platform::kRegBinary, kVersion), RegStatus::Ok);
    } else {
      EXPECT_EQ(store.GetValue(kKey, "192.0.2.1", value), RegStatus::NotFound);
      EXPECT_EQ(store.SetValue(kKey, "10.0.0.1", platform::kRegBinary, kVersion), RegStatus::Ok);
    }
    EXPECT_EQ(store.GetValue(kKey, "10.0.0.1", value), RegStatus::Ok);

    // One warning, naming the file and where its damaged copy went.
    const std::vector<RegWarningReport> reports = m_log.Reports();
    // ASSERT, since back() below needs at least one report.
    ASSERT_EQ(reports.size(), heardBefore + 1);
    const RegWarningReport &report = reports.back();
    EXPECT_EQ(report.eKind, RegWarning::Repaired);
    EXPECT_EQ(report.strPath, hive);
    // The pattern describes the leaf name only, so the folder is cut off first.
    const std::string asideLeaf = std::filesystem::path(report.strAside).filename();
    EXPECT_TRUE(std::regex_match(asideLeaf, asideName)) << report.strAside;
    EXPECT_NE(report.Text().find(hive), std::string::npos) << report.Text();
    EXPECT_NE(report.Text().find(report.strAside), std::string::npos) << report.Text();

    // Nothing was destroyed: the damaged bytes are all in the copy.
    EXPECT_EQ(ReadBytes(report.strAside), damaged);
    // Its -wal may hold its newest writes: it went along, untouched (the
    // -shm is only an index, which SQLite rebuilds).
    if (damage.bCompanions) {
      EXPECT_EQ(ReadBytes(report.strAside + "-wal"), "an old write-ahead log");
      EXPECT_TRUE(std::filesystem::exists(report.strAside + "-shm"));
    }

    // The next run (new connections) finds the new hive whole, in silence.
    RegistryStore::CloseConnections();
    // Only the new value is asked for: it must have reached the file, and opening that file must
    // not count as another repair.
    EXPECT_EQ(RegistryStore(hive).GetValue(kKey, "10.0.0.1", value), RegStatus::Ok);
    EXPECT_EQ(m_log.Reports().size(), heardBefore + 1);
  }
}

TEST_F(RegistryRepairTest, AnEmptyFileIsAnEmptyHiveNotADamagedOne) {
  // SQLite itself takes a file of zero length as an empty database, so there is nothing to repair
  // here.
  WriteBytes(m_strHive, "");
  RegistryStore store(m_strHive);
  RegistryValue value;
  EXPECT_EQ(store.GetValue(kKey, "10.0.0.1", value), RegStatus::NotFound);
  EXPECT_EQ(store.SetValue(kKey, "10.0.0.1", platform::kRegBinary, kVersion), RegStatus::Ok);
  EXPECT_TRUE(m_log.Reports().empty());
  EXPECT_TRUE(AsideFiles().empty());
}

TEST_F(RegistryRepairTest, ProcessesMeetingTheSameDamageRepairItOnceAndLoseNoWrite) {
  constexpr int kWriters = 3;
  constexpr int kValues = 100;
  Seed(m_strHive);
  WriteBytes(m_strHive, Garbage(16384));
  // Set before the writers start, so that they inherit it and work in this test's folder.
  platform_test::ScopedEnv registry("V2COMS_REGISTRY_DIR", m_dir.Path());
  const std::string go = m_dir / "go";
  ChildProcess writers[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    ASSERT_TRUE(writers[w].Start(
        {"registry_writer", "write", kKey, "w" + std::to_string(w) + "-", std::to_string(kValues), go}));
  }
  // Created only once the three writers are started; they were given its path as their last
  // argument.
  platform_test::WriteFile(go, "");
  for (ChildProcess &writer : writers) EXPECT_EQ(writer.WaitFor(std::chrono::seconds(60)), 0);

  // A second repair would take the new hive for the damaged one and move it aside, together with
  // values already written to it.
  EXPECT_EQ(AsideFiles().size(), 1u);
  for (int w = 0; w < kWriters; ++w) {
    // A separate process checks each prefix, so the values must be in the file and not just in
    // some writer's connection.
    ChildProcess reader;
    ASSERT_TRUE(reader.Start(
        {"registry_writer", "verify", kKey, "w" + std::to_string(w) + "-", std::to_string(kValues)}));
    EXPECT_EQ(reader.WaitFor(std::chrono::seconds(30)), 0) << "writer " << w;
  }
}

TEST_F(RegistryRepairTest, AfterAnotherProcessMovedTheFileAsideWritesGoToTheNewHive) {
  RegistryStore store(m_strHive);
  ASSERT_EQ(store.SetValue(kKey, "before", platform::kRegBinary, kVersion), RegStatus::Ok);
  // As the other process's repair does, with this process's connection open.
  const std::string aside = m_strHive + ".corrupt-20270101T000000";
  // The store's connection stays open on the renamed file, as a rename changes the name and not
  // the open file. The main file goes last, after its companions.
  for (const char *suffix : {"-wal", "-shm", ""}) {
    // The -wal and -shm files need not exist, so a failed rename is passed over.
    std::error_code ignored;
    std::filesystem::rename(m_strHive + suffix, aside + suffix, ignored);
  }
  // The store has to notice that its path no longer leads to the file it has open. If it did not,
  // this value would land in the file moved aside, which the last check rules out.
  ASSERT_EQ(store.SetValue(kKey, "after", platform::kRegBinary, kVersion), RegStatus::Ok);
  RegistryStore::CloseConnections();
  RegistryValue value;
  EXPECT_EQ(RegistryStore(m_strHive).GetValue(kKey, "after", value), RegStatus::Ok);
  EXPECT_EQ(RegistryStore(m_strHive).GetValue(kKey, "before", value), RegStatus::NotFound);
  EXPECT_EQ(RegistryStore(aside).GetValue(kKey, "after", value), RegStatus::NotFound);
}

TEST_F(RegistryRepairTest, ADirectoryInTheFilesPlaceReadsAsEmptyAndRefusesWritesWithOneWarning) {
  ASSERT_TRUE(std::filesystem::create_directory(m_strHive));
  RegistryStore store(m_strHive);
  RegistryValue value;
  // Starts with an entry, to show that ValueNames empties the list and does not append to it.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(store.GetValue(kKey, "10.0.0.1", value), RegStatus::NotFound);
  // The empty name is the root key, which exists even in an empty hive; a named key does not.
  EXPECT_EQ(store.KeyExists(""), RegStatus::Ok);
  EXPECT_EQ(store.KeyExists(kKey), RegStatus::NotFound);
  EXPECT_EQ(store.ValueNames("", names), RegStatus::Ok);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(store.SubkeyNames(kKey, names), RegStatus::NotFound);
  // Deleting what is not there counts as NotFound and not as a refused write, so it brings no
  // warning either.
  EXPECT_EQ(store.DeleteValue(kKey, "10.0.0.1"), RegStatus::NotFound);
  EXPECT_TRUE(m_log.Reports().empty()) << "reads of an empty hive warn of nothing";

  // Three writes of two kinds are refused, yet the log must hold one report at the end.
  EXPECT_EQ(store.SetValue(kKey, "10.0.0.1", platform::kRegBinary, kVersion), RegStatus::Failed);
  EXPECT_EQ(store.CreateKey(kKey), RegStatus::Failed);
  EXPECT_EQ(store.SetValue(kKey, "10.0.0.2", platform::kRegBinary, kVersion), RegStatus::Failed);
  const std::vector<RegWarningReport> reports = m_log.Reports();
  ASSERT_EQ(reports.size(), 1u) << "once per process";
  EXPECT_EQ(reports[0].eKind, RegWarning::NotAFile);
  EXPECT_NE(reports[0].Text().find(m_strHive + " is a directory"), std::string::npos) << reports[0].Text();
  // The directory is neither moved aside like a damaged hive nor filled with files.
  EXPECT_TRUE(std::filesystem::is_empty(m_strHive));
  EXPECT_TRUE(AsideFiles().empty());
}

TEST_F(RegistryRepairTest, AHiveTheUserCannotWriteIsReadAndWarnsOnceAtTheFirstRefusedWrite) {
  // Only root can switch to another user, and root itself is not held back by the permission bits
  // under test.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the hive to another user";
  struct Case {
    const char *what;
    mode_t fileMode;
    mode_t folderMode;
    const char *cause;  // what the warning blames
  };
  // The hive and its folder belong to root, so the last digit of each mode is what counts for the
  // other user. With both closed to writing, the warning blames the file, not the folder.
  const Case kCases[] = {
      {"read-only file", 0644, 0777, "its file: Permission denied"},
      {"read-only folder", 0666, 0755, "its folder: Permission denied"},
      {"read-only file and folder", 0644, 0755, "its file: Permission denied"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string hive = dir / "current_user.sqlite";
    Seed(hive);
    // The modes are set only after Seed has written and closed the hive.
    ASSERT_EQ(chmod(hive.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), c.folderMode), 0);
    const std::string before = ReadBytes(hive);

    const std::string result = platform_test::AsNobody([&] {
      // This log and its sink are set up inside the callback, which reports what it saw as one
      // string for the checks below.
      WarningLog log;
      RegistryStore::SetWarningSink(WarningLog::Sink, &log);
      RegistryStore store(hive);
      RegistryValue value;
      std::string seen;
      seen += store.GetValue(kKey, "192.0.2.7", value) == RegStatus::Ok ? "read " : "no read ";
      seen += log.Reports().empty() ? "silent " : "warned on a read ";
      // Repeated so that a warning given on every refusal would show as 3 warnings.
      for (int i = 0; i < 3; ++i) {
        seen += store.SetValue(kKey, "10.0.0.1", platform::kRegBinary, kVersion) == RegStatus::Failed
                    ? "refused "
                    : "written ";
      }
      // A refused write must not spoil the connection for later reads.
      seen += store.GetValue(kKey, "192.0.2.8", value) == RegStatus::Ok ? "read " : "no read ";
      const std::vector<RegWarningReport> reports = log.Reports();
      seen += std::to_string(reports.size()) + " warning";
      for (const RegWarningReport &report : reports) {
        seen += report.eKind == RegWarning::ReadOnly ? ": read-only: " : ": other: ";
        seen += report.Text();
      }
      return seen;
    });
    // The first colon comes right after the warning count, so this compares the course of events
    // alone; the kind and text of the warning follow it and are checked next.
    EXPECT_EQ(result.substr(0, result.find(':')), "read silent refused refused refused read 1 warning");
    EXPECT_NE(result.find(": read-only: the registry hive " + hive + " cannot be written (" + c.cause + ")"),
              std::string::npos)
        << result;
    EXPECT_EQ(ReadBytes(hive), before);
    // Gives the owner full access again before the folder object is destroyed.
    chmod(dir.Path().c_str(), 0700);
  }
}

}  // namespace
