// The snmp verb's two ways to a device: the SNMPv1 mediator, and the
// transaction API (one SNMPv3 variant, or probing).
#include "snmp_exchanger.h"

#include "file_warnings.h"
#include "snmpv3_lock.h"

#include <v2coms/errorcodes.h>
#include <v2coms/ipaddress.h>
#include <v2coms/snmpmediator.h>
#include <v2coms/snmptransaction.h>
#include <v2coms/snmputil.h>
#include <v2coms/vmrsnmpv3.h>

#include <cstdio>

namespace v2coms_tool {

namespace {

uint32_t TakeCode() {
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
  return error.code;
}

bool IsAddressOrName(const CVString &device) {
  CVString numeric;
  return CIPAddress::ValidateIPFormat(device, IP_VERSION_UNKNOWN, false) ||
         CIPAddress::ConvertDNSToIPAddress(device, numeric);
}

// SNMPv1 through the request objects and one mediator.
class V1Exchanger : public Exchanger {
 public:
  bool Open(const std::string &address, const std::string &, const std::string &, std::string &why) override {
    m_strDevice = CVString::FromAnsi(address);
    if (!IsAddressOrName(m_strDevice)) {
      why = address + ": not an address or a known host name";
      return false;
    }
    // The socket's family follows the device's.
    const CIPAddress device(m_strDevice);
    const CVString local(device.GetIPVer() == IP_VERSION_6 ? u"::" : u"0.0.0.0");
    if (m_mediator.Initialize(local, CSNMPMediator::kSnmpPort) == -1) {
      SVError error{};
      CErrorMap::GetInstance()->GetErrorObj(error);
      why = address + ": cannot open a UDP socket: " + v2util::Narrow(error.message);
      return false;
    }
    return true;
  }

  bool Get(std::vector<SimpleOID> &records, const std::string &community, int &result) override {
    CSimpleOIDList list(0);
    for (SimpleOID &record : records) list.AddItem(&record);
    if (records.size() == 1) {
      CSimpleSNMP request(&list, community.c_str(), "private");
      return Run(request, result);
    }
    CSimpleMultiSNMP request(&list, community.c_str(), "private");
    return Run(request, result);
  }

  bool GetNext(const std::string &, SimpleOID &row, const std::string &community, int &result) override {
    CSimpleOIDList list(0);
    list.AddItem(&row);
    CSimpleGetNextSNMP request(nullptr, &list, community.c_str(), "private");
    return Run(request, result);
  }

  bool Set(std::vector<SimpleOID> &records, const std::string &community, int &result) override {
    CSimpleOIDList list(0);
    for (SimpleOID &record : records) list.AddItem(&record);
    CSetMultiSNMP request(&list, "public", community.c_str());
    return Run(request, result);
  }

  // An SNMPv1 agent answers past the last variable with an error status
  // (noSuchName), which the request objects report as an unparsable answer.
  bool PastTheEnd(const SimpleOID &, int) override {
    const uint32_t code = TakeCode();
    if (code == static_cast<uint32_t>(V2Error::SnmpParse)) return true;
    if (code != 0) CErrorMap::GetInstance()->SetErrorCode(code);
    return false;
  }

  std::string Explain(int result) override {
    return result == -1 ? "the exchange failed (socket error, or a value of a type not decoded)"
                        : "no request was sent";
  }

 private:
  // One exchange; true when it succeeded and left no error behind.
  bool Run(CUtilBase &request, int &result) {
    CErrorMap::GetInstance()->SetErrorCode(0);
    result = m_mediator.Execute(m_strDevice, &request);
    if (result <= 0) return false;
    const uint32_t code = TakeCode();
    if (code == 0) return true;
    CErrorMap::GetInstance()->SetErrorCode(code);  // kept for the report
    return false;
  }

  CVString m_strDevice;
  CSNMPMediator m_mediator;
};

const char *VersionName(SNMP_VERSION_SUPPORTED version) {
  switch (version) {
    case SNMP_VERSION_1:
      return "SNMPv1";
    case SNMP_VERSION_3_SHA:
      return "SNMPv3 (SHA authentication, DES privacy)";
    case SNMP_VERSION_3_MD5:
      return "SNMPv3 (MD5 authentication, DES privacy)";
    case SNMP_VERSION_UNKNOWN:
      break;
  }
  return "no version";
}

// The transaction API: one version (probe false) or the probing calls.
class TransactionExchanger : public Exchanger {
 public:
  TransactionExchanger(bool probe, SNMP_VERSION_SUPPORTED version, bool verbose)
      : m_bProbe(probe), m_eVersion(version), m_bVerbose(verbose) {}

  bool Open(const std::string &address, const std::string &publicCommunity,
            const std::string &privateCommunity, std::string &why) override {
    m_strDevice = CVString::FromAnsi(address);
    if (!IsAddressOrName(m_strDevice)) {
      why = address + ": not an address or a known host name";
      return false;
    }
    // Reads the version remembered for the device, when there is one.
    m_transaction.initialize(m_strDevice, publicCommunity.c_str(), privateCommunity.c_str());
    if (m_bVerbose && m_bProbe && m_transaction.GetSnmpVersion() != SNMP_VERSION_UNKNOWN) {
      std::fprintf(stderr, "v2coms: %s: remembered as %s\n", address.c_str(),
                   VersionName(m_transaction.GetSnmpVersion()));
    }
    m_strAddress = address;
    return true;
  }

  bool Get(std::vector<SimpleOID> &records, const std::string &, int &result) override {
    if (records.size() == 1) {
      result = m_bProbe ? m_transaction.ExecuteOneOID(m_strDevice, &records[0])
                        : static_cast<int>(m_transaction.ExecuteOneOID(m_strDevice, &records[0], m_eVersion));
      return result == 1;
    }
    CSimpleOIDList list(0);
    for (SimpleOID &record : records) list.AddItem(&record);
    result = m_bProbe ? m_transaction.ExecuteMultOID(m_strDevice, &list)
                      : static_cast<int>(m_transaction.ExecuteMultOID(m_strDevice, &list, m_eVersion));
    return result == 1;
  }

  bool GetNext(const std::string &start, SimpleOID &row, const std::string &, int &result) override {
    const std::u16string startOid = v2util::Widen(start);
    result = m_bProbe ? m_transaction.ExecuteGetNextOID(m_strDevice, startOid.c_str(), &row)
                      : static_cast<int>(
                            m_transaction.ExecuteGetNextOID(m_strDevice, startOid.c_str(), &row, m_eVersion));
    return result == 1;
  }

  bool Set(std::vector<SimpleOID> &records, const std::string &, int &result) override {
    CSimpleOIDList list(0);
    for (SimpleOID &record : records) list.AddItem(&record);
    result = m_bProbe ? m_transaction.ExecuteSetMultiOID(m_strDevice, &list)
                      : static_cast<int>(m_transaction.ExecuteSetMultiOID(m_strDevice, &list, m_eVersion));
    return result == 1;
  }

  // The device answered but had nothing (more) to give: a probing call
  // then knows the device's version; a one-version call says "stop".
  bool PastTheEnd(const SimpleOID &row, int result) override {
    // A variable came back, only of a type that is not decoded.
    if (row.type != 0 && row.type != kAsnNull) return false;
    if (m_bProbe) return result == 0 && m_transaction.GetSnmpVersion() != SNMP_VERSION_UNKNOWN;
    return static_cast<uint32_t>(result) == CSNMPTransaction::kSnmpStop;
  }

  std::string Explain(int result) override {
    const bool answered = m_bProbe ? m_transaction.GetSnmpVersion() != SNMP_VERSION_UNKNOWN
                                   : static_cast<uint32_t>(result) == CSNMPTransaction::kSnmpStop;
    if (!answered) {
      if (m_bProbe) {
        // Probing without SNMPv3 credentials is the usual SNMPv1-only set-up:
        // their absence is told only when the settings file is why.
        const std::string v3 = WhySnmpV3WasNotSent(!SettingsFileHasProblems());
        return v2util::Narrow(V2ErrorText(V2Error::NoResponse)) + (v3.empty() ? "" : "; SNMPv3: " + v3);
      }
      if (!CVmrSNMPV3::IsLibraryAvailable()) {
        return "SNMPv3 is not available: net-snmp (libnetsnmp.so.40, Debian package libsnmp40) cannot be "
               "loaded";
      }
      const std::string v3 = WhySnmpV3WasNotSent(false);
      if (!v3.empty()) return v3;
      return "no SNMPv3 answer (no reply, or a wrong user or pass phrase)";
    }
    const SNMP_VERSION_SUPPORTED version = m_bProbe ? m_transaction.GetSnmpVersion() : m_eVersion;
    if (version == SNMP_VERSION_1) return v2util::Narrow(V2ErrorText(V2Error::SnmpParse));
    return "the device answered over SNMPv3 but refused the request (no such object, or not writable)";
  }

  // The causes the library does not report (its SNMPv3 failures set no
  // code): another process held the machine-wide lock, or (unless
  // lockOnly) a credential is missing. Empty when neither.
  static std::string WhySnmpV3WasNotSent(bool lockOnly) {
    if (std::optional<std::string> held = SnmpV3LockHeldElsewhere()) return *held;
    if (lockOnly) return {};
    for (const char *key : {"snmpv3.user", "snmpv3.auth_passphrase", "snmpv3.priv_passphrase"}) {
      const std::string missing = MissingSettingReason(key);
      if (!missing.empty()) return "no SNMPv3 credentials (give -u, -A and -X): " + missing;
    }
    return {};
  }

  void ReportVersion() override {
    if (!m_bVerbose) return;
    const SNMP_VERSION_SUPPORTED version = m_bProbe ? m_transaction.GetSnmpVersion() : m_eVersion;
    std::fprintf(stderr, "v2coms: %s: %s %s\n", m_strAddress.c_str(),
                 version == SNMP_VERSION_UNKNOWN ? "answered in" : "spoke", VersionName(version));
  }

 private:
  bool m_bProbe;
  SNMP_VERSION_SUPPORTED m_eVersion;
  bool m_bVerbose;
  CVString m_strDevice;
  std::string m_strAddress;
  CSNMPTransaction m_transaction;
};

}  // namespace

std::unique_ptr<Exchanger> MakeExchanger(ExchangeMode mode, bool md5, bool authGiven, bool verbose) {
  const SNMP_VERSION_SUPPORTED v3 = md5 ? SNMP_VERSION_3_MD5 : SNMP_VERSION_3_SHA;
  switch (mode) {
    case ExchangeMode::V1:
      return std::make_unique<V1Exchanger>();
    case ExchangeMode::V3:
      return std::make_unique<TransactionExchanger>(false, v3, verbose);
    case ExchangeMode::Probe:
      // -a chooses which SNMPv3 variant is tried first.
      if (authGiven) CSNMPTransaction::SetSNMPV3AuthProtocolDefault(v3);
      return std::make_unique<TransactionExchanger>(true, v3, verbose);
  }
  return nullptr;
}

}  // namespace v2coms_tool
