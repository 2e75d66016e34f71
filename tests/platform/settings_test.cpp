// Settings: the file's syntax, defaults and secrets, the override layer,
// typed reads, re-reading when the file or its path changes, and the
// problems of a file or its lines that could not be used.
#include <platform/settings.h>

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using platform::Settings;
using platform_test::ScopedEnv;
using platform_test::TempDir;
using platform_test::WriteFile;

// Exercises Settings through its static functions. The syntax is checked by handing text straight
// to Parse; the other tests run in a fixture that points V2COMS_SETTINGS at a path in a fresh
// temporary directory, put a file, something else or nothing there, and read back through Get, its
// typed forms or FileProblems. A read looks at the overrides first, then at the file, then at the
// built-in defaults. Overrides belong to the process and not to an object, so they must be cleared
// between tests.
TEST(SettingsParseTest, FollowsTheFileRules) {
  struct Case {
    const char *what;
    const char *text;
    // The comparator is part of the map's type, so it has to match that of the map Parse returns,
    // or the comparison below does not compile.
    std::map<std::string, std::string, std::less<>> expected;
  };
  // A line is split at its first '='. So "p = se#cr=et" gives the key p and the value se#cr=et:
  // the second '=' stays, and so does the '#', which opens a comment at the start of a line, after
  // white space at most.
  const Case kCases[] = {
      {"plain", "a = 1\nb=2\n", {{"a", "1"}, {"b", "2"}}},
      {"white space trimmed", "  a \t=\t  x y  \t\n", {{"a", "x y"}}},
      {"comments and blanks", "# a = 1\n\n   # b = 2\n\t\nc = 3", {{"c", "3"}}},
      {"later duplicate wins", "a = 1\na = 2\n", {{"a", "2"}}},
      {"empty value is a value", "a =\n", {{"a", ""}}},
      {"hash and equals kept in value", "p = se#cr=et\n", {{"p", "se#cr=et"}}},
      {"no equals ignored", "just words\na = 1\n", {{"a", "1"}}},
      {"empty key ignored", " = 5\n", {}},
      {"CR LF line ends", "a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a = 1\n",
       {{"a", "1"}}},
      {"keys keep their case", "A = 1\na = 2\n", {{"A", "1"}, {"a", "2"}}},
      {"last line without newline", "a = 1", {{"a", "1"}}},
      {"empty text", "", {}},
  };
  for (const Case &c : kCases) EXPECT_EQ(Settings::Parse(c.text), c.expected) << c.what;
}

// The order of the members matters: the path is built from m_dir, and the variable is set from the
// path. Destruction runs backwards, so the variable is restored before the directory is removed.
// The file itself is not created here; a test that writes none runs without a settings file.
class SettingsTest : public testing::Test {
 protected:
  void TearDown() override { Settings::ClearOverrides(); }

  TempDir m_dir;
  std::string m_strFile = m_dir / "settings.conf";
  ScopedEnv m_settings{"V2COMS_SETTINGS", m_strFile};
};

TEST_F(SettingsTest, DefaultsApplyWithoutAFile) {
  // The fallback 0 differs from the default 65534, so the result shows that a built-in default
  // goes before the caller's fallback.
  EXPECT_EQ(Settings::GetInt(platform::kSettingSweepMaxAddresses, 0), 65534);
  EXPECT_EQ(Settings::Get(platform::kSettingDriverVersion), "5.0.0.0");
  EXPECT_EQ(Settings::GetBool(platform::kSettingDebugExceptions), false);
  EXPECT_EQ(Settings::Get("no.such.key"), std::nullopt);
  EXPECT_EQ(Settings::GetOr("no.such.key", "fallback"), "fallback");
}

TEST_F(SettingsTest, SecretsHaveNoDefault) {
  for (const char *key : {platform::kSettingSnmpV3User, platform::kSettingSnmpV3AuthPassphrase,
                          platform::kSettingSnmpV3PrivPassphrase, platform::kSettingAbookPacketKey,
                          platform::kSettingAbookPasswordMask}) {
    EXPECT_TRUE(Settings::IsSecret(key)) << key;
    EXPECT_EQ(Settings::DefaultOf(key), std::nullopt) << key;
    // With no file, no override and no default, a secret has to read as absent and not as an empty
    // text.
    EXPECT_EQ(Settings::Get(key), std::nullopt) << key;
  }
  EXPECT_FALSE(Settings::IsSecret(platform::kSettingDriverVersion));
}

TEST_F(SettingsTest, OverrideBeatsFileBeatsDefault) {
  WriteFile(m_strFile, "discovery.sweep_max_addresses = 254\nsnmpv3.user = tester\n");
  EXPECT_EQ(Settings::GetInt(platform::kSettingSweepMaxAddresses, 0), 254);
  EXPECT_EQ(Settings::Get(platform::kSettingSnmpV3User), "tester");
  // The same key is read through three layers: 254 from the file, 16 while the override stands,
  // and 254 again once it is cleared, so an override hides the file's value without replacing it.
  Settings::SetOverride(platform::kSettingSweepMaxAddresses, "16");
  EXPECT_EQ(Settings::GetInt(platform::kSettingSweepMaxAddresses, 0), 16);
  Settings::ClearOverrides();
  EXPECT_EQ(Settings::GetInt(platform::kSettingSweepMaxAddresses, 0), 254);
}

TEST_F(SettingsTest, ChangedFileIsReadAgain) {
  WriteFile(m_strFile, "driver.version = 1.1\n");
  EXPECT_EQ(Settings::Get(platform::kSettingDriverVersion), "1.1");
  // Both texts have the same length, so a change of size cannot give the new content away; the
  // rename in WriteFile gives the file a new identity instead.
  WriteFile(m_strFile, "driver.version = 2.2\n");
  EXPECT_EQ(Settings::Get(platform::kSettingDriverVersion), "2.2");
  std::remove(m_strFile.c_str());
  EXPECT_EQ(Settings::Get(platform::kSettingDriverVersion), "5.0.0.0");
}

TEST_F(SettingsTest, ChangedPathIsFollowed) {
  WriteFile(m_strFile, "cloud.login_host = one.example\n");
  WriteFile(m_dir / "other.conf", "cloud.login_host = two.example\n");
  EXPECT_EQ(Settings::Get(platform::kSettingCloudLoginHost), "one.example");
  // This inner object hides the fixture's value of the variable until the test ends. The first
  // file has already been read by now, so the path must be looked up again and not kept from the
  // first read.
  ScopedEnv other("V2COMS_SETTINGS", m_dir / "other.conf");
  EXPECT_EQ(Settings::Get(platform::kSettingCloudLoginHost), "two.example");
}

TEST_F(SettingsTest, OversizedFileIsIgnoredAsAWhole) {
  std::string text = "driver.version = 9.9\n";
  // The padding is one long comment, so the first line would count if the file were read. Its 21
  // bytes put the file that far over kMaxFileBytes, and 9.9 must not come through.
  text += std::string(Settings::kMaxFileBytes, '#');
  WriteFile(m_strFile, text);
  EXPECT_EQ(Settings::Get(platform::kSettingDriverVersion), "5.0.0.0");
}

TEST_F(SettingsTest, TypedReadsAcceptOnlyWholeValues) {
  struct Case {
    const char *value;
    std::optional<int64_t> number;
    std::optional<bool> flag;
  };
  // "1" and "0" are valid both as numbers and as flags; the words are flags alone, in upper or
  // lower case. "12abc" must not be read as 12, and the twenty nines do not fit into int64_t, so
  // they give nothing rather than a clipped number.
  const Case kCases[] = {
      {"42", 42, std::nullopt},
      {"+7", 7, std::nullopt},
      {"-3", -3, std::nullopt},
      {"1", 1, true},
      {"0", 0, false},
      {"TRUE", std::nullopt, true},
      {"yes", std::nullopt, true},
      {"On", std::nullopt, true},
      {"off", std::nullopt, false},
      {"No", std::nullopt, false},
      {"12abc", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
  };
  for (const Case &c : kCases) {
    Settings::SetOverride("test.value", c.value);
    EXPECT_EQ(Settings::GetInt("test.value"), c.number) << '"' << c.value << '"';
    EXPECT_EQ(Settings::GetBool("test.value"), c.flag) << '"' << c.value << '"';
  }
  Settings::SetOverride("test.value", "junk");
  // The fallback also stands in for a value that is present but cannot be read as the type, not
  // just for a missing key.
  EXPECT_EQ(Settings::GetInt("test.value", 5), 5);
  EXPECT_TRUE(Settings::GetBool("test.value", true));
}

// What FileProblems gives, as "LINE: PROBLEM" texts.
std::vector<std::string> ProblemTexts(std::string &path) {
  std::vector<std::string> texts;
  for (const platform::SettingsProblem &problem : Settings::FileProblems(path)) {
    // Line numbers count from 1, blank and comment lines included; 0 marks a problem of the file
    // as a whole.
    texts.push_back(std::to_string(problem.uLine) + ": " + problem.strProblem);
  }
  return texts;
}

TEST_F(SettingsTest, ProblemsNameTheLineAndWhatIsWrongButNeverTheLinesText) {
  const std::string known =
      "(the known keys are snmpv3.user, snmpv3.auth_passphrase, snmpv3.priv_passphrase, "
      "abook.packet_key, abook.password_mask, vendor.enterprise_number, ";
  struct Case {
    const char *what;
    const char *text;
    std::vector<std::string> problems;  // each the start of one "LINE: PROBLEM"
  };
  const Case kCases[] = {
      {"used whole", "# comment\n\ndriver.version = 1.0\nsnmpv3.user = u\n", {}},
      {"no '='", "driver.version = 1.0\nhunter2hunter2\n", {"2: not a \"key = value\" line (no '=')"}},
      {"no key", "\n = hunter2hunter2\n", {"2: no key before '='"}},
      {"unknown key", "snmpv3.pasphrase = hunter2hunter2\r\n", {"1: unknown key " + known}},
      {"several",
       "hunter2hunter2\n# fine\nsnmpv3.user = u\nsnmpv3_user = hunter2hunter2\n",
       {"1: not a \"key = value\" line", "4: unknown key"}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(m_strFile, c.text);
    std::string path;
    const std::vector<std::string> problems = ProblemTexts(path);
    EXPECT_EQ(path, m_strFile);
    // The loop below indexes c.problems by the same i, so a difference in length has to end the
    // test here.
    ASSERT_EQ(problems.size(), c.problems.size());
    for (size_t i = 0; i < problems.size(); ++i) {
      // rfind with position 0 can match at the start alone, so this asks whether the message
      // begins with the expected text.
      EXPECT_EQ(problems[i].rfind(c.problems[i], 0), 0u) << problems[i];
      EXPECT_EQ(problems[i].find("hunter2"), std::string::npos) << problems[i];
      // The list of known keys in the message spells "passphrase", which does not contain
      // "pasphrase", so a hit could come from the faulty line alone.
      EXPECT_EQ(problems[i].find("pasphrase"), std::string::npos) << "a key of the line: " << problems[i];
    }
  }
  // An unknown key's value is kept: a key of a newer version does no harm.
  WriteFile(m_strFile, "future.key = 1\n");
  EXPECT_EQ(Settings::Get("future.key"), "1");
}

TEST_F(SettingsTest, AFileThatCannotBeUsedIsOneProblemAndGivesTheDefaults) {
  struct Case {
    const char *what;
    std::function<void(const std::string &path)> make;
    const char *problem;
  };
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so reading that
  // path like a plain file would hang the test.
  const Case kCases[] = {
      {"a directory", [](const std::string &path) { std::filesystem::create_directory(path); },
       "is a directory, not a file: it is ignored"},
      {"a FIFO", [](const std::string &path) { mkfifo(path.c_str(), 0600); },
       "is not a regular file: it is ignored"},
      {"over 1 MiB",
       [](const std::string &path) {
         WriteFile(path, "driver.version = 9.9\n" + std::string(Settings::kMaxFileBytes, '#'));
       },
       "is larger than 1 MiB: it is ignored as a whole"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    // The directory or FIFO of the case before is still at this path and would make the next
    // creation fail. On the first round nothing is there, which remove_all accepts.
    std::filesystem::remove_all(m_strFile);
    c.make(m_strFile);
    std::string path;
    EXPECT_EQ(ProblemTexts(path), std::vector<std::string>{std::string("0: ") + c.problem});
    EXPECT_EQ(Settings::Get(platform::kSettingDriverVersion), "5.0.0.0");
  }
  std::filesystem::remove_all(m_strFile);
  std::string path;
  EXPECT_TRUE(ProblemTexts(path).empty()) << "no file is no problem";
}

TEST_F(SettingsTest, AFileTheUserCannotReadIsOneProblem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the file to another user";
  WriteFile(m_strFile, "driver.version = 9.9\n");
  chmod(m_strFile.c_str(), 0600);
  // Other users must be able to pass through the directory; otherwise it would be the directory,
  // and not the file's mode 0600, that keeps the child out.
  chmod(m_dir.Path().c_str(), 0755);
  // The body runs in a forked child, where a failed expectation would not reach this process, so
  // it returns its findings as text to be compared here.
  const std::string seen = platform_test::AsNobody([] {
    std::string path, seen;
    for (const platform::SettingsProblem &problem : Settings::FileProblems(path)) {
      seen += std::to_string(problem.uLine) + ": " + problem.strProblem + "; ";
    }
    return seen + Settings::GetOr(platform::kSettingDriverVersion, "none");
  });
  EXPECT_EQ(seen, "0: cannot be read (Permission denied): it is ignored; 5.0.0.0");
}

}  // namespace
