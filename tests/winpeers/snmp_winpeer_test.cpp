// CSNMPTransaction of the Windows build against the private snmpd of
// scripts/wine_peers.sh: an SNMPv1 get with the run's community and an
// SNMPv3 authPriv (SHA/DES) get with the run's user, both of sysName, and
// the wrong community and pass phrase that get no answer.
#include <v2coms/snmptransaction.h>
#include <v2coms/vmrsnmpv3.h>

#include "common/scoped_library_directories.h"
#include "winpeers/support/peer_values.h"

#include <gtest/gtest.h>

namespace {

constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";
// Copies: the class's own constants live in the DLL, and EXPECT_EQ takes
// its arguments by reference.
constexpr uint32_t kSuccess = CSNMPTransaction::kSnmpSuccess;
constexpr uint32_t kTryAnother = CSNMPTransaction::kSnmpTryAnother;

SimpleOID Record(const std::string &oid) {
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, v2util::Widen(oid));
  return record;
}

class SnmpWinPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!winpeer::PeersGiven()) GTEST_SKIP() << winpeer::kRunByScript;
    ASSERT_FALSE(m_places.Root().empty());
  }
  static CVString Device() { return CVString::FromAnsi(winpeer::PeerValue("SNMP_ADDRESS")); }
  static std::u16string SysName() { return v2util::Widen(winpeer::PeerValue("SNMP_SYSNAME")); }

  test_support::ScopedLibraryDirectories m_places{"v2coms-winpeer-snmp-"};
};

TEST_F(SnmpWinPeerTest, SnmpV1GetWithTheCommunityReadsTheAgentsName) {
  const std::string community = winpeer::PeerValue("SNMP_COMMUNITY");
  CSNMPTransaction transaction(community.c_str(), community.c_str());
  SimpleOID record = Record(kSysName);
  ASSERT_EQ(transaction.ExecuteOneOID(Device(), &record, SNMP_VERSION_1), kSuccess);
  EXPECT_EQ(record.type, kAsnOctetString);
  EXPECT_EQ(std::u16string(record.value), SysName());

  CSNMPTransaction wrong("not-the-community", "not-the-community");
  SimpleOID unanswered = Record(kSysName);
  EXPECT_EQ(wrong.ExecuteOneOID(Device(), &unanswered, SNMP_VERSION_1), kTryAnother);
}

TEST_F(SnmpWinPeerTest, SnmpV3AuthPrivGetReadsTheAgentsNameOnlyWithTheRightPassPhrase) {
  CVmrSNMPV3::SetCredentialOverrides(winpeer::PeerValue("SNMP_USER").c_str(),
                                     winpeer::PeerValue("SNMP_AUTH").c_str(),
                                     winpeer::PeerValue("SNMP_PRIV").c_str());
  {
    CSNMPTransaction transaction;
    SimpleOID record = Record(kSysName);
    ASSERT_EQ(transaction.ExecuteOneOID(Device(), &record, SNMP_VERSION_3_SHA), kSuccess);
    EXPECT_EQ(record.type, kAsnOctetString);
    EXPECT_EQ(std::u16string(record.value), SysName());
  }
  // A wrong authentication pass phrase: the agent reports wrong digests.
  CVmrSNMPV3::SetCredentialOverrides(nullptr, "not-the-pass-phrase", nullptr);
  CSNMPTransaction refused;
  SimpleOID record = Record(kSysName);
  EXPECT_NE(refused.ExecuteOneOID(Device(), &record, SNMP_VERSION_3_SHA), kSuccess);
  EXPECT_EQ(record.value[0], u'\0');
  CVmrSNMPV3::SetCredentialOverrides(nullptr, winpeer::PeerValue("SNMP_AUTH").c_str(), nullptr);
}

}  // namespace
