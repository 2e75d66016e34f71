// RegistryKey: typed values in their Windows layouts, defaults for missing
// values, the failures that throw, case-insensitive names, the two hives
// and the per-user base path.
#include <v2util/registrykey.h>

#include "common/scoped_environment.h"
#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

// The key most tests share; as each test has its own directory, values never carry over from one
// to the next.
const CVString kSnmpKey(u"Software\\Vimor\\utility\\snmp");

// Points the registry at a fresh directory for one test.
class RegistryKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    // Without a directory the registry would not be kept apart from other data, so the test stops
    // before naming it.
    ASSERT_FALSE(m_dir.Path().empty());
    m_env.Set("V2COMS_REGISTRY_DIR", m_dir.Path());
  }

  // Also opens a key that already exists and keeps its values, which several tests use to get a
  // second handle. The check is a non-fatal one because a fatal assertion cannot be used in a
  // function that returns a value.
  RegistryKey Created(HKEY root = HKEY_CURRENT_USER, uint32_t access = KEY_ALL_ACCESS) {
    RegistryKey key;
    EXPECT_TRUE(key.CreateRegistryKey(root, kSnmpKey, access));
    return key;
  }

  test_support::TemporaryDirectory m_dir{"v2registrykey-"};
  test_support::ScopedEnvironment m_env;
};

TEST_F(RegistryKeyTest, TypedValuesRoundTripInWindowsLayouts) {
  RegistryKey key = Created();
  // Stored as 32 bits in two's complement, so -2 becomes the bytes FE FF FF FF compared further
  // down.
  key.SetLongValue(u"dword", -2);
  key.SetStringValue(u"text", CVString(u"Gr\u00fc\u00dfe \u65e5\u672c"));
  const uint8_t bytes[] = {3, 0, 0, 0};
  key.SetBytesValue(u"10.0.0.1", bytes, sizeof bytes);

  EXPECT_EQ(key.GetLongValue(u"dword"), -2);
  EXPECT_EQ(key.GetStringValue(u"text"), CVString(u"Gr\u00fc\u00dfe \u65e5\u672c"));
  // A 4-byte binary value reads as a number (the SNMP version cache).
  EXPECT_EQ(key.GetLongValue(u"10.0.0.1"), 3);
  EXPECT_EQ(key.GetBytesValue(u"10.0.0.1"), ByteBuffer(bytes, sizeof bytes));

  // The raw bytes are the Windows ones: DWORD little-endian, REG_SZ UTF-16LE
  // with its terminating NUL.
  const uint8_t dword[] = {0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(key.GetBytesValue(u"dword"), ByteBuffer(dword, sizeof dword));
  key.SetStringValue(u"ab", CVString(u"AB"));
  // Two letters take six bytes: two for each, low byte first, and two for the terminator.
  const uint8_t text[] = {'A', 0, 'B', 0, 0, 0};
  EXPECT_EQ(key.GetBytesValue(u"ab"), ByteBuffer(text, sizeof text));
}

TEST_F(RegistryKeyTest, MissingValuesGiveTheirDefaults) {
  RegistryKey key = Created();
  const uint8_t fallback[] = {9, 9};
  EXPECT_EQ(key.GetLongValue(u"absent", 30), 30);
  EXPECT_EQ(key.GetStringValue(u"absent", CVString(u"https://login")), CVString(u"https://login"));
  EXPECT_TRUE(key.GetBytesValue(u"absent").isEmpty());
  EXPECT_EQ(key.GetBytesValue(u"absent", ByteBuffer(fallback, 2)), ByteBuffer(fallback, 2));
  EXPECT_FALSE(key.HasValue(u"absent"));
  // Deleting what is not there is reported by the return value and does not throw.
  EXPECT_FALSE(key.DeleteValue(u"absent"));
}

TEST_F(RegistryKeyTest, NamesIgnoreCase) {
  RegistryKey key = Created();
  key.SetLongValue(u"Printer.Example", 1);
  RegistryKey other;
  // The path differs from the one created only in its case and must lead to the same key, not to a
  // second one.
  ASSERT_TRUE(other.OpenRegistryKey(HKEY_CURRENT_USER, u"SOFTWARE\\VIMOR\\Utility\\SNMP", KEY_ALL_ACCESS));
  EXPECT_EQ(other.GetLongValue(u"printer.example"), 1);
  EXPECT_TRUE(other.DeleteValue(u"PRINTER.EXAMPLE"));
  // The value was deleted through the other handle, so this one must look in the store and not
  // answer from a copy of its own.
  EXPECT_FALSE(key.HasValue(u"Printer.Example"));
}

TEST_F(RegistryKeyTest, OpenFindsOnlyExistingKeys) {
  RegistryKey key;
  // A key that does not exist is an ordinary answer here: false and a handle that stays closed,
  // with no exception.
  EXPECT_FALSE(
      key.OpenRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\Vimor\\PrinterDriver\\V5.0\\p\\Cloud Printing"));
  EXPECT_FALSE(key.IsOpen());
  RegistryKey created;
  // The access asked for limits the handle, not the creation: the key is made even though only
  // reading is requested.
  created.CreateRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor\\Walkup\\Preferences", KEY_READ);
  EXPECT_TRUE(key.OpenRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor\\Walkup\\Preferences"));
  EXPECT_TRUE(key.GetBytesValue(u"CloudUserTokenData").isEmpty());
}

TEST_F(RegistryKeyTest, NamedKeyIsMadeByItsFirstWriteOnly) {
  RegistryKey cache;
  cache.NameRegistryKey(HKEY_CURRENT_USER, kSnmpKey, KEY_ALL_ACCESS);
  // A named key counts as open although nothing has been stored, so this does not tell whether the
  // key exists.
  ASSERT_TRUE(cache.IsOpen());
  // Reads of a key nobody made give their defaults and make nothing, not
  // even the hive's file.
  EXPECT_FALSE(cache.HasValue(u"10.0.0.1"));
  EXPECT_EQ(cache.GetLongValue(u"10.0.0.1", -1), -1);
  EXPECT_FALSE(cache.DeleteValue(u"10.0.0.1"));
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/current_user.sqlite"));
  RegistryKey probe;
  // Not even the parent may be there, or the reads above would have left something behind.
  EXPECT_FALSE(probe.OpenRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor"));

  // The first write makes the key and its parents.
  cache.SetLongValue(u"10.0.0.1", 1);
  EXPECT_TRUE(probe.OpenRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor"));
  ASSERT_TRUE(probe.OpenRegistryKey(HKEY_CURRENT_USER, kSnmpKey));
  EXPECT_EQ(probe.GetLongValue(u"10.0.0.1"), 1);

  // The access rights still hold, and an unknown root is refused.
  RegistryKey readOnly;
  // The key exists by now, so the refusal of the write comes from the access rights given when it
  // was named.
  readOnly.NameRegistryKey(HKEY_CURRENT_USER, kSnmpKey, KEY_READ);
  EXPECT_THROW(readOnly.SetLongValue(u"x", 1), ExceptionRegistryRequest);
  EXPECT_THROW(readOnly.NameRegistryKey(static_cast<HKEY>(0x80000003u), kSnmpKey), ExceptionRegistryRequest);
}

TEST_F(RegistryKeyTest, HivesAreSeparate) {
  Created(HKEY_CURRENT_USER).SetLongValue(u"host", 1);
  RegistryKey machine = Created(HKEY_LOCAL_MACHINE);
  // The same path and name in the other hive is unset, so the default of -1 must come back and not
  // the 1 written above.
  EXPECT_EQ(machine.GetLongValue(u"host", -1), -1);
  machine.SetLongValue(u"host", 2);
  EXPECT_EQ(Created(HKEY_CURRENT_USER).GetLongValue(u"host", -1), 1);
}

TEST_F(RegistryKeyTest, EachHiveIsAStoreFileOfItsOwn) {
  Created(HKEY_CURRENT_USER).SetLongValue(u"host", 1);
  Created(HKEY_LOCAL_MACHINE).SetLongValue(u"host", 2);
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path() + "/current_user.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path() + "/local_machine.sqlite"));
}

TEST_F(RegistryKeyTest, FailuresThrowWithTheirWindowsNumber) {
  RegistryKey key = Created();
  key.SetStringValue(u"text", CVString(u"x"));
  key.SetBytesValue(u"three", reinterpret_cast<const uint8_t *>("abc"), 3);
  // Comes after the writes, so there is a value to try to delete and to read back at the end.
  RegistryKey readOnly = Created(HKEY_CURRENT_USER, KEY_READ);
  RegistryKey closed;
  // Well above the 16383 characters that Windows allows for the name of a value.
  const std::u16string longName(20000, u'n');

  struct Case {
    const char *what;
    // Returns nothing, so the results of the reading calls are dropped; only the exception
    // matters.
    std::function<void()> call;
    uint32_t code;
  };
  // The numbers are the Windows error codes: 1630 for an unsupported type, 5 for access denied, 6
  // for an invalid handle and 87 for an invalid parameter. The type errors come from values that
  // exist but do not fit; a missing value would give the default.
  const Case kCases[] = {
      {"number from text", [&] { key.GetLongValue(u"text"); }, 1630},
      {"number from 3 bytes", [&] { key.GetLongValue(u"three"); }, 1630},
      {"text from binary", [&] { key.GetStringValue(u"three"); }, 1630},
      {"write on read-only key", [&] { readOnly.SetLongValue(u"n", 1); }, 5},
      {"delete on read-only key", [&] { readOnly.DeleteValue(u"text"); }, 5},
      {"read on closed key", [&] { closed.GetLongValue(u"n"); }, 6},
      {"unknown root", [&] { closed.CreateRegistryKey(static_cast<HKEY>(0x80000003u), u"x"); }, 6},
      {"name too long", [&] { key.SetLongValue(CVString(longName), 1); }, 87},
  };
  for (const Case &c : kCases) {
    try {
      c.call();
      // Reached only when the call returned normally. It records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const ExceptionRegistryRequest &e) {
      EXPECT_EQ(e.GetErrorCode(), c.code) << c.what;
      EXPECT_EQ(e.GetCategory(), CVString(u"ExceptionRegistryRequest"));
    }
  }
  EXPECT_EQ(readOnly.GetStringValue(u"text"), CVString(u"x"));  // reads are allowed
}

TEST_F(RegistryKeyTest, StoreFailureThrows) {
  // An ordinary file stands where the directory should be, so no store file can be opened beneath
  // it, whatever rights the test runs with.
  const std::string file = m_dir.Path() + "/not-a-directory";
  {
    std::FILE *f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  // Replaces the directory chosen in the set-up and must come before the key is created, which is
  // when the store is needed.
  m_env.Set("V2COMS_REGISTRY_DIR", file);
  RegistryKey key;
  try {
    key.CreateRegistryKey(HKEY_CURRENT_USER, kSnmpKey);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception &e) {  // callers may catch it as any std::exception
    // The handler sees only the base class, so the cast checks that the real type, with its error
    // number, is still there.
    const auto *registry = dynamic_cast<const ExceptionRegistryRequest *>(&e);
    ASSERT_NE(registry, nullptr);
    // The Windows code for a registry input or output failure.
    EXPECT_EQ(registry->GetErrorCode(), 1016u);
  }
}

TEST_F(RegistryKeyTest, EnumeratesAndDeletesKeys) {
  RegistryKey a, b;
  a.CreateRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor\\HTTP_DOWNLOAD_PROTOCOLS");
  a.SetLongValue(u"printer.example", 1);
  a.SetLongValue(u"192.0.2.1", 0);
  b.CreateRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor\\HTTP_POST_PROTOCOLS");

  RegistryKey base;
  ASSERT_TRUE(base.OpenRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor"));
  const std::vector<CVString> expectedKeys = {CVString(u"HTTP_DOWNLOAD_PROTOCOLS"),
                                              CVString(u"HTTP_POST_PROTOCOLS")};
  // The names are those of the direct children, without the path leading to them.
  EXPECT_EQ(base.GetSubKeyNames(), expectedKeys);
  EXPECT_EQ(a.GetValueNames().size(), 2u);

  // Removes the key with everything below it, although handles to it and to its children are still
  // held here.
  EXPECT_TRUE(RegistryKey::DeleteRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor"));
  // The second attempt finds nothing and says so by its result, without throwing.
  EXPECT_FALSE(RegistryKey::DeleteRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor"));
  RegistryKey gone;
  EXPECT_FALSE(gone.OpenRegistryKey(HKEY_CURRENT_USER, u"Software\\Vimor\\HTTP_POST_PROTOCOLS"));
}

TEST(UserTest, BasePathIsTheVendorKey) {
  // The flag decides on the closing backslash: with it a subkey's path can be appended directly,
  // without it the result names the key itself.
  EXPECT_EQ(User::GetUserBasePathFromRegistry(true), CVString(u"Software\\Vimor\\"));
  EXPECT_EQ(User::GetUserBasePathFromRegistry(false), CVString(u"Software\\Vimor"));
  EXPECT_EQ(User::GetUserBasePathFromRegistry(true) + CVString(u"Walkup\\Preferences"),
            CVString(u"Software\\Vimor\\Walkup\\Preferences"));
}

}  // namespace
