// RegistryKey against the real registry of the wine prefix, read and
// written by wine's own reg.exe from the other side: DWORD, SZ and BINARY
// values under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, below a key of
// the test's own that is removed after.
#include <v2util/registrykey.h>

#include "common/scoped_environment.h"
#include "common/temporary_directory.h"
#include "winpeers/support/child_process.h"
#include "winpeers/support/peer_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Hive {
  HKEY root;
  const char *name;  // as reg.exe writes it
};
constexpr Hive kHives[] = {{HKEY_CURRENT_USER, "HKCU"}, {HKEY_LOCAL_MACHINE, "HKLM"}};

std::u16string W(const std::string &text) {
  return v2util::Widen(text);
}

class RegistryWinPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_scratch.Path().empty());
    // The real hives, not the private stores a test root makes.
    m_env.Unset("V2COMS_REGISTRY_DIR");
  }
  void TearDown() override {
    for (const Hive &hive : kHives) Reg({"delete", RegPath(hive), "/f"});
  }

  // reg.exe with arguments; its exit code and output.
  winpeer::RunResult Reg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "reg.exe");
    return winpeer::RunProgram(arguments, m_scratch.Path(), 30000);
  }
  // The test's own key below Software (a name no other test shares, so
  // tests may run at once), as the library names it and as reg.exe does
  // (with the hive in front).
  std::string KeyPath() const { return "Software\\v2coms-winpeer-test-" + m_strLeaf; }
  std::string RegPath(const Hive &hive) const { return std::string(hive.name) + "\\" + KeyPath(); }

  const std::string m_strLeaf = winpeer::RandomHex(6);
  test_support::TemporaryDirectory m_scratch{"v2coms-winpeer-reg-"};
  test_support::ScopedEnvironment m_env;
};

// The value line reg query prints: "    NAME    TYPE    DATA".
std::string ValueLine(const std::string &output, const std::string &name) {
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, name.size() + 4, name + "    ") == 0) {
      return line.substr(first);
    }
    start = end + 1;
  }
  return {};
}

TEST_F(RegistryWinPeerTest, ValuesTheLibraryWritesAreWhatRegQueryReads) {
  const uint8_t bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  for (const Hive &hive : kHives) {
    SCOPED_TRACE(hive.name);
    RegistryKey key;
    ASSERT_TRUE(key.CreateRegistryKey(hive.root, CVString(W(KeyPath()))));
    key.SetLongValue(u"Number", 0x12345678);
    key.SetLongValue(u"Negative", -2);
    key.SetStringValue(u"Text", u"a printer, room 2.17");
    key.SetStringValue(u"Empty", u"");
    key.SetBytesValue(u"Bytes", bytes, sizeof bytes);

    const winpeer::RunResult query = Reg({"query", RegPath(hive)});
    ASSERT_EQ(query.exitCode, 0u) << query.output;
    EXPECT_EQ(ValueLine(query.output, "Number"), "Number    REG_DWORD    0x12345678") << query.output;
    EXPECT_EQ(ValueLine(query.output, "Negative"), "Negative    REG_DWORD    0xfffffffe") << query.output;
    EXPECT_EQ(ValueLine(query.output, "Text"), "Text    REG_SZ    a printer, room 2.17") << query.output;
    EXPECT_EQ(ValueLine(query.output, "Empty"), "Empty    REG_SZ") << query.output;
    EXPECT_EQ(ValueLine(query.output, "Bytes"), "Bytes    REG_BINARY    00017F80FEFF") << query.output;

    // A value deleted by the library is gone for reg.exe; so is the key.
    EXPECT_TRUE(key.DeleteValue(u"Negative"));
    EXPECT_NE(Reg({"query", RegPath(hive), "/v", "Negative"}).exitCode, 0u);
    EXPECT_TRUE(RegistryKey::DeleteRegistryKey(hive.root, CVString(W(KeyPath()))));
    const winpeer::RunResult gone = Reg({"query", RegPath(hive)});
    EXPECT_NE(gone.exitCode, 0u) << gone.output;
  }
}

TEST_F(RegistryWinPeerTest, ValuesRegAddWritesAreWhatTheLibraryReads) {
  // Text beyond ASCII goes to reg.exe as UTF-16 on its command line.
  const std::string text =
      "Dr\xC3\xBC"
      "cker \xE2\x80\x94 Raum 2.17";
  for (const Hive &hive : kHives) {
    SCOPED_TRACE(hive.name);
    const std::string path = RegPath(hive);
    for (const std::vector<std::string> &add :
         {std::vector<std::string>{"/v", "Number", "/t", "REG_DWORD", "/d", "305419896"},
          std::vector<std::string>{"/v", "Text", "/t", "REG_SZ", "/d", text},
          std::vector<std::string>{"/v", "Bytes", "/t", "REG_BINARY", "/d", "00ff10807f"}}) {
      std::vector<std::string> arguments = {"add", path};
      arguments.insert(arguments.end(), add.begin(), add.end());
      arguments.push_back("/f");
      const winpeer::RunResult run = Reg(arguments);
      ASSERT_EQ(run.exitCode, 0u) << run.output;
    }
    RegistryKey key;
    ASSERT_TRUE(key.OpenRegistryKey(hive.root, CVString(W(KeyPath()))));
    EXPECT_EQ(key.GetLongValue(u"Number", -1), 0x12345678);
    EXPECT_EQ(key.GetStringValue(u"Text").Str(), W(text));
    const ByteBuffer bytes = key.GetBytesValue(u"Bytes");
    EXPECT_EQ(bytes.Bytes(), (std::vector<uint8_t>{0x00, 0xFF, 0x10, 0x80, 0x7F}));
    std::vector<CVString> names = key.GetValueNames();
    std::vector<std::u16string> texts;
    for (const CVString &name : names) texts.push_back(name.Str());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Bytes", u"Number", u"Text"}));
    // A value of another type than the read asks for is refused.
    EXPECT_THROW(key.GetLongValue(u"Text"), ExceptionRegistryRequest);
  }
}

}  // namespace
