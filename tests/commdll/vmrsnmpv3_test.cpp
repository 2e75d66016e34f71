// CVmrSNMPV3 without a network: credential settings, set-up, copies and
// the refusals that need no agent. Exchanges with agents are in the peer
// tests.
#include <v2coms/vmrsnmpv3.h>

#include <platform/settings.h>

#include "common/library_directories_suite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Temporary settings file and data directory for the suite.
class CVmrSNMPV3Test : public test_support::LibraryDirectoriesSuite {
 protected:
  // Overrides take precedence over the file, so both sources are emptied here. Each test then
  // starts with no credentials at all, whatever ran before it.
  void SetUp() override {
    platform::Settings::ClearOverrides();
    WriteSettings("");
  }
  // Overrides are set through static calls and belong to no adapter, so they would outlive the
  // test and leak into later suites if they stayed set.
  void TearDown() override { platform::Settings::ClearOverrides(); }

  static void WriteSettings(const std::string &text) {
    // A new file each time (new inode), so the settings layer sees the change.
    const std::string path = Places().SettingsFile();
    std::filesystem::remove(path);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller goes on to initialize().
    std::ofstream(path) << text;
  }
};

// One row of the credential table: the settings text to write and whether initialize() should
// accept it. The name becomes the test's suffix, so it must be unique and hold only letters,
// digits or underscores.
struct CredentialCase {
  const char *name;
  const char *settings;
  bool usable;
};

class CVmrSNMPV3CredentialTest : public CVmrSNMPV3Test,
                                 public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(CVmrSNMPV3CredentialTest, InitializeNeedsAllThreeCredentials) {
  WriteSettings(GetParam().settings);
  // Both versions must give the same verdict for the same settings. A new adapter per pass keeps
  // the first pass's status and version out of the second.
  for (SNMP_VERSION_SUPPORTED version : {SNMP_VERSION_3_SHA, SNMP_VERSION_3_MD5}) {
    CVmrSNMPV3 adapter;
    EXPECT_EQ(adapter.initialize(version), GetParam().usable);
    EXPECT_EQ(adapter.getLastStatus(), GetParam().usable ? netSnmpSuccess : netSnmpError);
    // The version is recorded even when the credentials are refused, so getVersion() alone does
    // not tell whether an adapter is usable.
    EXPECT_EQ(adapter.getVersion(), version);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CVmrSNMPV3CredentialTest,
    ::testing::Values(
        CredentialCase{"None", "", false}, CredentialCase{"UserOnly", "snmpv3.user = someone\n", false},
        CredentialCase{"NoPrivacyPassphrase", "snmpv3.user = someone\nsnmpv3.auth_passphrase = abcdefgh\n",
                       false},
        CredentialCase{
            "EmptyUser",
            "snmpv3.user =\nsnmpv3.auth_passphrase = abcdefgh\nsnmpv3.priv_passphrase = abcdefgh\n", false},
        CredentialCase{
            "ShortAuthPassphrase",
            "snmpv3.user = someone\nsnmpv3.auth_passphrase = abcdefg\nsnmpv3.priv_passphrase = abcdefgh\n",
            false},
        CredentialCase{
            "ShortPrivPassphrase",
            "snmpv3.user = someone\nsnmpv3.auth_passphrase = abcdefgh\nsnmpv3.priv_passphrase = abcdefg\n",
            false},
        CredentialCase{
            "Complete",
            "snmpv3.user = someone\nsnmpv3.auth_passphrase = abcdefgh\nsnmpv3.priv_passphrase = abcdefgh\n",
            true}),
    [](const auto &info) { return std::string(info.param.name); });

// One adapter goes from refused to accepted to refused, which shows that initialize() looks up the
// credentials again on each call.
TEST_F(CVmrSNMPV3Test, CredentialOverridesWinOverTheFile) {
  CVmrSNMPV3 adapter;
  EXPECT_FALSE(adapter.initialize(SNMP_VERSION_3_SHA));
  CVmrSNMPV3::SetCredentialOverrides("someone", "abcdefgh", "abcdefgh");
  EXPECT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  // A null text leaves that setting as it is.
  CVmrSNMPV3::SetCredentialOverrides(nullptr, "short", nullptr);
  // "short" has 5 characters, below the 8 needed, so one bad override is enough to make the set
  // unusable again.
  EXPECT_FALSE(adapter.initialize(SNMP_VERSION_3_SHA));
}

TEST_F(CVmrSNMPV3Test, ConstructedAdapterIsUnknownAndRefusesExchanges) {
  CVmrSNMPV3 adapter;
  EXPECT_EQ(adapter.getVersion(), SNMP_VERSION_UNKNOWN);
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, u"1.3.6.1.2.1.1.2.0");
  EXPECT_FALSE(adapter.getOneOID(u"127.0.0.1", &record));
  EXPECT_EQ(adapter.getLastStatus(), netSnmpError);
  // The record was zeroed by its braces, so a type of 0 shows that the refused call left it
  // untouched.
  EXPECT_EQ(record.type, 0);
}

TEST_F(CVmrSNMPV3Test, RefusesBlankDevicesAndNullRecords) {
  // Complete credentials let initialize() succeed, so the refusals below come from the arguments
  // and not from the adapter's state.
  CVmrSNMPV3::SetCredentialOverrides("someone", "abcdefgh", "abcdefgh");
  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, u"1.3.6.1.2.1.1.2.0");
  EXPECT_FALSE(adapter.getOneOID(u"  ", &record));
  EXPECT_EQ(adapter.getLastStatus(), netSnmpError);
  EXPECT_FALSE(adapter.getOneOID(u"127.0.0.1", nullptr));
  // The casts pick the overload; a bare nullptr would be ambiguous between the three list types.
  EXPECT_FALSE(adapter.getMultipleOIDs(u"127.0.0.1", static_cast<CSimpleOIDList *>(nullptr)));
  EXPECT_FALSE(adapter.getMultipleOIDs(u"127.0.0.1", static_cast<MultiSimpleObject *>(nullptr)));
  EXPECT_FALSE(adapter.getMultipleOIDs(u"127.0.0.1", static_cast<OIDMultiValuePair *>(nullptr)));
  EXPECT_FALSE(adapter.setMultipleOIDs(u"127.0.0.1", nullptr));
  EXPECT_EQ(adapter.getLastStatus(), netSnmpError);
}

TEST_F(CVmrSNMPV3Test, SetNextMultipleOIDsIsNotSupported) {
  CVmrSNMPV3::SetCredentialOverrides("someone", "abcdefgh", "abcdefgh");
  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_MD5));
  SimpleOID record{};
  // The list points at the local record and counts one entry, so the call is not refused for a
  // null or empty list.
  MultiSimpleObject records{&record, 1};
  EXPECT_FALSE(adapter.setNextMultipleOIDs(u"127.0.0.1", &records));
}

TEST_F(CVmrSNMPV3Test, AssignmentCopiesTheSettings) {
  CVmrSNMPV3::SetCredentialOverrides("someone", "abcdefgh", "abcdefgh");
  CVmrSNMPV3 configured;
  ASSERT_TRUE(configured.initialize(SNMP_VERSION_3_MD5));
  CVmrSNMPV3 copy;
  // The target is constructed first so that this runs the assignment operator; initialising it
  // from the source would run the copy constructor instead.
  copy = configured;
  EXPECT_EQ(copy.getVersion(), SNMP_VERSION_3_MD5);
  EXPECT_EQ(copy.getLastStatus(), netSnmpSuccess);
  // Re-initialising the original leaves the copy's own settings in place.
  ASSERT_TRUE(configured.initialize(SNMP_VERSION_3_SHA));
  EXPECT_EQ(copy.getVersion(), SNMP_VERSION_3_MD5);
  // An unconfigured source makes an unconfigured copy.
  CVmrSNMPV3 empty;
  copy = empty;
  EXPECT_EQ(copy.getVersion(), SNMP_VERSION_UNKNOWN);
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, u"1.3.6.1.2.1.1.2.0");
  // The overrides are still valid here, so the refusal shows that the assignment replaced the
  // earlier MD5 set-up and that an exchange does not initialise the adapter by itself.
  EXPECT_FALSE(copy.getOneOID(u"127.0.0.1", &record));
  EXPECT_EQ(copy.getLastStatus(), netSnmpError);
}

}  // namespace
