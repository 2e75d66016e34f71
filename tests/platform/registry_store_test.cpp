// The registry store: value types, missing values, case-insensitive names,
// the key tree, limits, persistence, the file's readability by the sqlite3
// tool, and writers in several threads and processes losing nothing.
#include <platform/registry_store.h>

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

using platform::Hive;
using platform::RegistryStore;
using platform::RegistryValue;
using platform::RegStatus;
using platform_test::ChildProcess;
using platform_test::ScopedEnv;
using platform_test::TempDir;

// Every test here runs in a fixture that points the registry directory at a temporary one, so both
// hives resolve to database files inside it. The tests write by key path and value name through a
// RegistryStore, then read back through the same object, a second one, a command-line tool or
// another process, and compare status, type and bytes. Connections are managed by the class and
// not by a single store object, so the static CloseConnections is called at teardown and wherever
// the next access has to open the file again.
constexpr char kKey[] = "Software\\Vimor\\utility\\snmp";

// Taking ints lets callers write 0xFF or a character in braces without a narrowing error. Numbers
// are spelled in little-endian order, so the DWORD 1 is Bytes({1, 0, 0, 0}).
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

class RegistryStoreTest : public testing::Test {
 protected:
  // TearDown runs before the members are destroyed, so the database files are closed while their
  // directory still exists.
  void TearDown() override { RegistryStore::CloseConnections(); }

  TempDir m_dir;
  // The order of these members matters. The directory must exist before its path goes into the
  // environment, and the variable must be set before the store is constructed for its hive.
  ScopedEnv m_registryDir{"V2COMS_REGISTRY_DIR", m_dir.Path()};
  RegistryStore m_store{Hive::CurrentUser};
};

TEST_F(RegistryStoreTest, HivesAreSeparateFilesInTheRegistryDirectory) {
  EXPECT_EQ(RegistryStore(Hive::CurrentUser).DatabasePath(), m_dir / "current_user.sqlite");
  EXPECT_EQ(RegistryStore(Hive::LocalMachine).DatabasePath(), m_dir / "local_machine.sqlite");
  ASSERT_EQ(m_store.SetValue(kKey, "10.0.0.1", platform::kRegBinary, Bytes({1, 0, 0, 0})), RegStatus::Ok);
  RegistryValue value;
  // The same key and name in the other hive must not be found, which shows that the hives share no
  // data.
  EXPECT_EQ(RegistryStore(Hive::LocalMachine).GetValue(kKey, "10.0.0.1", value), RegStatus::NotFound);
}

TEST_F(RegistryStoreTest, ValuesRoundTripWithTheirType) {
  struct Case {
    const char *name;
    uint32_t type;
    std::vector<uint8_t> data;
  };
  // The DWORD is 0x12345678 in little-endian order. The zero bytes inside and at the end of the
  // binary value would expose storage that treats data as a C string, and the empty value has to
  // be found as a value with no bytes, not reported as missing.
  const Case kCases[] = {
      {"dword", platform::kRegDword, Bytes({0x78, 0x56, 0x34, 0x12})},
      {"binary", platform::kRegBinary, Bytes({0, 1, 2, 0xFF, 0})},
      {"empty", platform::kRegBinary, {}},
      {"string", platform::kRegSz, Bytes({'A', 0, 'b', 0, 0, 0})},
      {"", platform::kRegSz, Bytes({'d', 0, 0, 0})},  // the key's default value
      {"large", platform::kRegBinary, std::vector<uint8_t>(100000, 0xA5)},
  };
  // All cases are written before the first is read, so a value that overwrote one of its
  // neighbours would show up in the second loop.
  for (const Case &c : kCases) {
    ASSERT_EQ(m_store.SetValue(kKey, c.name, c.type, c.data), RegStatus::Ok) << c.name;
  }
  for (const Case &c : kCases) {
    RegistryValue value;
    ASSERT_EQ(m_store.GetValue(kKey, c.name, value), RegStatus::Ok) << c.name;
    EXPECT_EQ(value.type, c.type) << c.name;
    EXPECT_EQ(value.data, c.data) << c.name;
  }
  // Overwriting replaces type and data.
  ASSERT_EQ(m_store.SetValue(kKey, "dword", platform::kRegBinary, Bytes({9})), RegStatus::Ok);
  RegistryValue value;
  ASSERT_EQ(m_store.GetValue(kKey, "dword", value), RegStatus::Ok);
  EXPECT_EQ(value.type, platform::kRegBinary);
  EXPECT_EQ(value.data, Bytes({9}));
}

TEST_F(RegistryStoreTest, MissingKeyOrValueIsNotFound) {
  RegistryValue value;
  // An arbitrary marker, used to check that a failed read leaves the caller's value alone.
  value.type = 77;
  EXPECT_EQ(m_store.GetValue(kKey, "absent", value), RegStatus::NotFound);
  EXPECT_EQ(m_store.KeyExists(kKey), RegStatus::NotFound);
  ASSERT_EQ(m_store.CreateKey(kKey), RegStatus::Ok);
  // The key exists now, yet the status is the same as before: NotFound does not tell a missing key
  // from a missing value.
  EXPECT_EQ(m_store.GetValue(kKey, "absent", value), RegStatus::NotFound);
  EXPECT_EQ(value.type, 77u);  // untouched
  EXPECT_EQ(m_store.DeleteValue(kKey, "absent"), RegStatus::NotFound);
  EXPECT_EQ(m_store.DeleteKey("Software\\Nobody"), RegStatus::NotFound);
}

TEST_F(RegistryStoreTest, ReadingAHiveWithoutAFileFindsNothingAndMakesNoFile) {
  // The machine's hive, for instance, is read by users who may not create it.
  RegistryStore machine(Hive::LocalMachine);
  RegistryValue value;
  EXPECT_EQ(machine.GetValue(kKey, "10.0.0.1", value), RegStatus::NotFound);
  EXPECT_EQ(machine.KeyExists(kKey), RegStatus::NotFound);
  EXPECT_EQ(machine.KeyExists(""), RegStatus::Ok);  // the root always exists
  EXPECT_FALSE(std::filesystem::exists(machine.DatabasePath()));
  // The first write makes it, and reads then see what was written.
  ASSERT_EQ(machine.SetValue(kKey, "10.0.0.1", platform::kRegBinary, Bytes({1, 0, 0, 0})), RegStatus::Ok);
  // Reads must not create the database, but a write must. The same store object then has to notice
  // the new file and not go on reporting the hive as empty.
  EXPECT_TRUE(std::filesystem::exists(machine.DatabasePath()));
  EXPECT_EQ(machine.GetValue(kKey, "10.0.0.1", value), RegStatus::Ok);
}

TEST_F(RegistryStoreTest, KeysAndNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(
      m_store.SetValue("Software\\Vimor\\Utility", "Printer1", platform::kRegDword, Bytes({1, 0, 0, 0})),
      RegStatus::Ok);
  // This differs from the first write in case only, so it must update the existing value: the data
  // becomes 2 while the stored spellings stay those of the first call.
  ASSERT_EQ(
      m_store.SetValue("SOFTWARE\\vimor\\UTILITY", "PRINTER1", platform::kRegDword, Bytes({2, 0, 0, 0})),
      RegStatus::Ok);
  RegistryValue value;
  ASSERT_EQ(m_store.GetValue("software\\VIMOR\\utility", "printer1", value), RegStatus::Ok);
  EXPECT_EQ(value.data, Bytes({2, 0, 0, 0}));

  std::vector<std::string> names;
  ASSERT_EQ(m_store.ValueNames("software\\vimor\\utility", names), RegStatus::Ok);
  // A single name proves that the second write added no entry of its own.
  EXPECT_EQ(names, std::vector<std::string>{"Printer1"});
  ASSERT_EQ(m_store.SubkeyNames("SOFTWARE", names), RegStatus::Ok);
  // Only direct children are listed, so Utility does not appear under Software.
  EXPECT_EQ(names, std::vector<std::string>{"Vimor"});
  ASSERT_EQ(m_store.SubkeyNames("Software\\Vimor", names), RegStatus::Ok);
  EXPECT_EQ(names, std::vector<std::string>{"Utility"});
}

TEST_F(RegistryStoreTest, EmptyPathComponentsAreIgnored) {
  // The leading, doubled and trailing separators each produce an empty component. With those
  // dropped, the path is Software\Vimor.
  ASSERT_EQ(m_store.SetValue("\\Software\\\\Vimor\\", "n", platform::kRegBinary, Bytes({1})), RegStatus::Ok);
  RegistryValue value;
  EXPECT_EQ(m_store.GetValue("Software\\Vimor", "n", value), RegStatus::Ok);
}

TEST_F(RegistryStoreTest, KeysExistWithoutValuesAndWithTheirParents) {
  ASSERT_EQ(m_store.CreateKey("Software\\Vimor\\Walkup\\Preferences"), RegStatus::Ok);
  // Creating the deepest key must also create each ancestor. The empty path stands for the root.
  for (const char *key : {"Software", "Software\\Vimor", "Software\\Vimor\\Walkup",
                          "Software\\Vimor\\Walkup\\Preferences", ""}) {
    EXPECT_EQ(m_store.KeyExists(key), RegStatus::Ok) << key;
  }
  // The old entry shows that the list is replaced, not appended to, even when the result is empty.
  std::vector<std::string> names{"stale"};
  ASSERT_EQ(m_store.ValueNames("Software\\Vimor\\Walkup\\Preferences", names), RegStatus::Ok);
  EXPECT_TRUE(names.empty());

  // A key whose last value goes away still exists.
  ASSERT_EQ(m_store.SetValue(kKey, "a", platform::kRegBinary, Bytes({1})), RegStatus::Ok);
  // The value was stored as "a", so deletion has to ignore case as well.
  ASSERT_EQ(m_store.DeleteValue(kKey, "A"), RegStatus::Ok);
  EXPECT_EQ(m_store.KeyExists(kKey), RegStatus::Ok);
}

TEST_F(RegistryStoreTest, DeleteKeyTakesSubkeysButNotLookalikes) {
  // Vimor2 and Vimor_x begin with the name of the deleted key but are its siblings. Matching on
  // the bare prefix, without the separator that must follow it, would delete them too. Vimo is the
  // opposite case, a shorter name that is itself a prefix of the deleted one.
  const char *kept[] = {"Software\\Vimor2", "Software\\Vimo", "Software\\Vimor_x", "Other"};
  for (const char *key : kept)
    ASSERT_EQ(m_store.SetValue(key, "v", platform::kRegBinary, Bytes({1})), RegStatus::Ok);
  // This write also creates Software\Vimor\a as a key without values, which the deletion must
  // remove as well.
  ASSERT_EQ(m_store.SetValue("Software\\Vimor\\a\\b", "v", platform::kRegBinary, Bytes({1})), RegStatus::Ok);
  ASSERT_EQ(m_store.SetValue("Software\\Vimor", "v", platform::kRegBinary, Bytes({1})), RegStatus::Ok);

  EXPECT_EQ(m_store.DeleteKey("software\\VIMOR"), RegStatus::Ok);
  for (const char *key : {"Software\\Vimor", "Software\\Vimor\\a", "Software\\Vimor\\a\\b"}) {
    EXPECT_EQ(m_store.KeyExists(key), RegStatus::NotFound) << key;
  }
  for (const char *key : kept) EXPECT_EQ(m_store.KeyExists(key), RegStatus::Ok) << key;
  EXPECT_EQ(m_store.KeyExists("Software"), RegStatus::Ok);
  // The root cannot be deleted, and the status is Invalid, not NotFound, because the request
  // itself is refused.
  EXPECT_EQ(m_store.DeleteKey(""), RegStatus::Invalid);
}

TEST_F(RegistryStoreTest, ItemsBeyondTheLimitsAreRefused) {
  // Each item is exactly one byte over its limit, so an off-by-one in the comparison would let it
  // through.
  const std::string longKey(RegistryStore::kMaxKeyPathBytes + 1, 'k');
  const std::string longName(RegistryStore::kMaxNameBytes + 1, 'n');
  const std::vector<uint8_t> huge(RegistryStore::kMaxValueBytes + 1);
  RegistryValue value;
  EXPECT_EQ(m_store.SetValue(longKey, "n", platform::kRegBinary, Bytes({1})), RegStatus::Invalid);
  EXPECT_EQ(m_store.SetValue(kKey, longName, platform::kRegBinary, Bytes({1})), RegStatus::Invalid);
  EXPECT_EQ(m_store.SetValue(kKey, "n", platform::kRegBinary, huge), RegStatus::Invalid);
  // The explicit length of 3 keeps the zero byte inside the string, where a plain literal would
  // end at "a". Such a name is refused even on a read.
  EXPECT_EQ(m_store.GetValue(kKey, std::string("a\0b", 3), value), RegStatus::Invalid);
}

TEST_F(RegistryStoreTest, UnusableDirectoryFails) {
  platform_test::WriteFile(m_dir / "file", "x");
  // A regular file stands where the path needs a directory, so the database can be neither opened
  // nor created. The read has to report Failed here, unlike the read of a hive that simply has no
  // file yet, which gives NotFound.
  RegistryStore store(m_dir / "file/current_user.sqlite");
  RegistryValue value;
  EXPECT_EQ(store.SetValue(kKey, "n", platform::kRegBinary, Bytes({1})), RegStatus::Failed);
  EXPECT_EQ(store.GetValue(kKey, "n", value), RegStatus::Failed);
}

TEST_F(RegistryStoreTest, ValuesPersistAcrossReopen) {
  ASSERT_EQ(m_store.SetValue(kKey, "192.0.2.7", platform::kRegBinary, Bytes({2, 0, 0, 0})), RegStatus::Ok);
  // Dropping the connections forces the next store to open the file again, so the value has to
  // come from disk.
  RegistryStore::CloseConnections();
  RegistryValue value;
  ASSERT_EQ(RegistryStore(Hive::CurrentUser).GetValue(kKey, "192.0.2.7", value), RegStatus::Ok);
  EXPECT_EQ(value.data, Bytes({2, 0, 0, 0}));
}

TEST_F(RegistryStoreTest, TheSqliteToolReadsTheTable) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 tool";
  ASSERT_EQ(m_store.SetValue(kKey, "printer", platform::kRegDword, Bytes({4, 3, 2, 1})), RegStatus::Ok);
  RegistryStore::CloseConnections();
  // Rows with a NULL name are filtered out, leaving the one value written above as the tool's
  // first line of output.
  const std::string command = "sqlite3 -readonly '" + m_store.DatabasePath() +
                              "' \"SELECT key, name, type, hex(data) FROM entries WHERE name IS NOT NULL\"";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  // The pipe is closed before the assertion, since a failed ASSERT returns from the test at once.
  pclose(pipe);
  ASSERT_TRUE(read);
  // The tool separates columns with a bar. Type 4 is REG_DWORD, and hex() prints the bytes 4, 3,
  // 2, 1 in stored order as 04030201.
  EXPECT_STREQ(line, "Software\\Vimor\\utility\\snmp|printer|4|04030201\n");
}

TEST_F(RegistryStoreTest, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kValues = 150;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the thread
    // runs. Each thread uses its own store object on the same hive, so they contend for one
    // database file.
    writers.emplace_back([t] {
      RegistryStore store(Hive::CurrentUser);
      for (int i = 0; i < kValues; ++i) {
        const uint8_t data[] = {static_cast<uint8_t>(t), static_cast<uint8_t>(i)};
        EXPECT_EQ(store.SetValue(kKey, "t" + std::to_string(t) + "v" + std::to_string(i),
                                 platform::kRegBinary, data),
                  RegStatus::Ok);
      }
    });
  }
  for (auto &w : writers) w.join();
  std::vector<std::string> names;
  ASSERT_EQ(m_store.ValueNames(kKey, names), RegStatus::Ok);
  // The names differ by thread and index, so 4 * 150 writes must leave 600 names. Any lost write
  // makes the count smaller.
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kValues));
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kValues = 1000;
  // The path is the last argument of both writers, and the file is created only after both have
  // been started, as a common signal to begin.
  const std::string go = m_dir / "go";
  ChildProcess first, second;
  ASSERT_TRUE(first.Start({"registry_writer", "write", kKey, "first-", std::to_string(kValues), go}));
  ASSERT_TRUE(second.Start({"registry_writer", "write", kKey, "second-", std::to_string(kValues), go}));
  platform_test::WriteFile(go, "");
  // A writer that fails or is still running after 60 seconds does not give the expected 0.
  EXPECT_EQ(first.WaitFor(std::chrono::seconds(60)), 0);
  EXPECT_EQ(second.WaitFor(std::chrono::seconds(60)), 0);

  // A third process finds every value of both writers.
  ChildProcess reader;
  ASSERT_TRUE(reader.Start({"registry_writer", "verify", kKey, "first-", std::to_string(kValues)}));
  EXPECT_EQ(reader.WaitFor(std::chrono::seconds(30)), 0);
  ChildProcess reader2;
  ASSERT_TRUE(reader2.Start({"registry_writer", "verify", kKey, "second-", std::to_string(kValues)}));
  EXPECT_EQ(reader2.WaitFor(std::chrono::seconds(30)), 0);

  std::vector<std::string> names;
  ASSERT_EQ(m_store.ValueNames(kKey, names), RegStatus::Ok);
  // The prefixes keep the two sets of names apart, so 2 * 1000 values must be there and nothing
  // else.
  EXPECT_EQ(names.size(), static_cast<size_t>(2 * kValues));
}

}  // namespace
