// The snmp verb's ways to a device: the program's own SNMPv1 exchange, the
// transaction API (one SNMPv3 variant, or probing), and probing that goes
// on with the program's own exchange once the device speaks SNMPv1.
#include "snmp_exchanger.h"

#include "file_warnings.h"
#include "snmp_format.h"
#include "snmpv3_lock.h"

#include <v2coms/errorcodes.h>
#include <v2coms/ipaddress.h>
#include <v2coms/snmptransaction.h>
#include <v2coms/vmrsnmpv3.h>

#include <cstdio>

namespace v2coms_tool {

namespace {

// Tries the text as a literal address first, so only other text costs a DNS lookup. The looked-up
// numeric form is dropped; callers keep the text as it was typed.
bool IsAddressOrName(const CVString &device) {
  CVString numeric;
  return CIPAddress::ValidateIPFormat(device, IP_VERSION_UNKNOWN, false) ||
         CIPAddress::ConvertDNSToIPAddress(device, numeric);
}

void DropPendingError() {
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
}

// SNMPv1 through the program's own exchange.
class V1Exchanger : public Exchanger {
 public:
  explicit V1Exchanger(const ExchangeLimits &limits) : m_client(limits) {}

  bool Open(const std::string &address, const std::string &community, bool, std::string &why) override {
    m_strAddress = address;
    m_strCommunity = community;
    return m_client.Open(address, why);
  }

  Reply Get(const std::vector<std::string> &oids) override {
    return Named(m_client.Get(oids, m_strCommunity));
  }

  Reply GetNext(const std::vector<std::string> &oids) override {
    return Named(m_client.GetNext(oids, m_strCommunity));
  }

  Reply Set(std::vector<SimpleOID> &records) override { return Named(m_client.Set(records, m_strCommunity)); }

 private:
  // The reply, its failure naming the device.
  Reply Named(V1Answer answer) {
    Reply reply = ReplyFromV1(answer);
    if (reply.outcome == Outcome::Failed) reply.why = m_strAddress + ": " + reply.why;
    return reply;
  }

  SnmpV1Client m_client;
  std::string m_strAddress;
  std::string m_strCommunity;
};

// SNMP_VERSION_UNKNOWN, or a value outside the enum, leaves the switch and gets the last text.
// Having no default lets the compiler warn when a new version lacks a case.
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

Reply Failed(const std::string &why) {
  Reply reply;
  reply.why = why;
  return reply;
}

// The transaction API: one version (probe false) or the probing calls.
class TransactionExchanger : public Exchanger {
 public:
  // With probe true, version is only stored: the probing calls do not receive it.
  TransactionExchanger(bool probe, SNMP_VERSION_SUPPORTED version, bool verbose)
      : m_bProbe(probe), m_eVersion(version), m_bVerbose(verbose) {}

  bool Open(const std::string &address, const std::string &community, bool forSet,
            std::string &why) override {
    m_strDevice = CVString::FromAnsi(address);
    if (!IsAddressOrName(m_strDevice)) {
      why = address + ": not an address or a known host name";
      return false;
    }
    // Reads the version remembered for the device, when there is one.
    m_transaction.initialize(m_strDevice, forSet ? "public" : community.c_str(),
                             forSet ? community.c_str() : "private");
    if (m_bVerbose && m_bProbe && m_transaction.GetSnmpVersion() != SNMP_VERSION_UNKNOWN) {
      std::fprintf(stderr, "v2coms: %s: remembered as %s\n", address.c_str(),
                   VersionName(m_transaction.GetSnmpVersion()));
    }
    m_strAddress = address;
    return true;
  }

  Reply Get(const std::vector<std::string> &oids) override {
    std::vector<SimpleOID> records;
    for (const std::string &oid : oids) records.push_back(RecordFor(oid));
    int result = 0;
    if (records.size() == 1) {
      result = m_bProbe ? m_transaction.ExecuteOneOID(m_strDevice, &records[0])
                        : static_cast<int>(m_transaction.ExecuteOneOID(m_strDevice, &records[0], m_eVersion));
    } else {
      CSimpleOIDList list(0);
      for (SimpleOID &record : records) list.AddItem(&record);
      result = m_bProbe ? m_transaction.ExecuteMultOID(m_strDevice, &list)
                        : static_cast<int>(m_transaction.ExecuteMultOID(m_strDevice, &list, m_eVersion));
    }
    DropPendingError();
    if (result == 1) return Answered(records);
    // A single get the device answered with nothing: no such object or
    // instance.
    if (records.size() == 1 && Refused(result) && records[0].type == kAsnNull) {
      Reply reply;
      reply.outcome = Outcome::NoSuchName;
      reply.errorIndex = 1;
      return reply;
    }
    return Failed(Explain(result));
  }

  Reply GetNext(const std::vector<std::string> &oids) override {
    Reply reply;
    reply.outcome = Outcome::Answered;
    for (const std::string &oid : oids) {
      SimpleOID record = RecordFor(oid);
      const std::u16string start = v2util::Widen(oid);
      const int result = m_bProbe ? m_transaction.ExecuteGetNextOID(m_strDevice, start.c_str(), &record)
                                  : static_cast<int>(m_transaction.ExecuteGetNextOID(
                                        m_strDevice, start.c_str(), &record, m_eVersion));
      DropPendingError();
      if (result == 1) {
        reply.variables.push_back(VarBindFromRecord(record));
        continue;
      }
      // endOfMibView, or noSuchObject or noSuchInstance, which the library
      // gives as a NULL value.
      if (Refused(result) && (record.type == kAsnNull || record.type == 0)) {
        reply.outcome = Outcome::EndOfView;
        reply.variables.clear();
        return reply;
      }
      return Failed(Explain(result));
    }
    return reply;
  }

  Reply Set(std::vector<SimpleOID> &records) override {
    CSimpleOIDList list(0);
    for (SimpleOID &record : records) list.AddItem(&record);
    const int result =
        m_bProbe ? m_transaction.ExecuteSetMultiOID(m_strDevice, &list)
                 : static_cast<int>(m_transaction.ExecuteSetMultiOID(m_strDevice, &list, m_eVersion));
    DropPendingError();
    if (result != 1) return Failed(Explain(result));
    // A set record counts the bytes it sent; shown, it counts characters.
    for (SimpleOID &record : records) {
      if (record.type == kAsnOctetString)
        record.length = static_cast<int32_t>(v2util::U16Length(record.value));
    }
    return Answered(records);
  }

  void ReportVersion() override {
    if (!m_bVerbose) return;
    const SNMP_VERSION_SUPPORTED version = Version();
    std::fprintf(stderr, "v2coms: %s: %s %s\n", m_strAddress.c_str(),
                 version == SNMP_VERSION_UNKNOWN ? "answered in" : "spoke", VersionName(version));
  }

  // The device's version as far as known.
  SNMP_VERSION_SUPPORTED Version() const { return m_bProbe ? m_transaction.GetSnmpVersion() : m_eVersion; }

 private:
  static Reply Answered(const std::vector<SimpleOID> &records) {
    Reply reply;
    reply.outcome = Outcome::Answered;
    for (const SimpleOID &record : records) reply.variables.push_back(VarBindFromRecord(record));
    return reply;
  }

  // The device answered but did not do what was asked.
  bool Refused(int result) const {
    if (m_bProbe) return result == 0 && m_transaction.GetSnmpVersion() != SNMP_VERSION_UNKNOWN;
    return static_cast<uint32_t>(result) == CSNMPTransaction::kSnmpStop;
  }

  std::string Explain(int result) const {
    if (!Refused(result)) {
      if (m_bProbe) {
        // Probing without SNMPv3 credentials is the usual SNMPv1-only set-up:
        // their absence is told only when the settings file is why.
        const std::string v3 = WhySnmpV3WasNotSent(!SettingsFileHasProblems());
        return m_strAddress + ": " + v2util::Narrow(V2ErrorText(V2Error::NoResponse)) +
               (v3.empty() ? "" : "; SNMPv3: " + v3);
      }
      if (!CVmrSNMPV3::IsLibraryAvailable()) {
        return m_strAddress +
               ": SNMPv3 is not available: net-snmp (libnetsnmp.so.40, Debian package libsnmp40) cannot be "
               "loaded";
      }
      const std::string v3 = WhySnmpV3WasNotSent(false);
      if (!v3.empty()) return m_strAddress + ": " + v3;
      return m_strAddress + ": no SNMPv3 answer (no reply, or a wrong user or pass phrase)";
    }
    return m_strAddress +
           ": the device answered over SNMPv3 but refused the request (no such object, or not "
           "writable)";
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

  bool m_bProbe;
  // Passed to the library only when m_bProbe is false.
  SNMP_VERSION_SUPPORTED m_eVersion;
  bool m_bVerbose;
  CVString m_strDevice;
  std::string m_strAddress;
  CSNMPTransaction m_transaction;
};

// Probing through the transaction API, which finds and remembers the
// device's version. A device that speaks SNMPv1 is then asked through the
// program's own exchange, which reads every value whole and tells the
// agent's error-status: a request the probe made is asked again, except
// a set that succeeded.
class ProbeExchanger : public Exchanger {
 public:
  explicit ProbeExchanger(bool verbose) : m_library(true, SNMP_VERSION_UNKNOWN, verbose) {}

  bool Open(const std::string &address, const std::string &community, bool forSet,
            std::string &why) override {
    m_strAddress = address;
    m_strCommunity = community;
    if (!m_library.Open(address, community, forSet, why)) return false;
    if (m_library.Version() == SNMP_VERSION_1) return SwitchToOwn(why);
    return true;
  }

  Reply Get(const std::vector<std::string> &oids) override {
    if (m_upOwn) return m_upOwn->Get(oids);
    Reply reply = m_library.Get(oids);
    return LearnedV1() ? m_upOwn->Get(oids) : reply;
  }

  Reply GetNext(const std::vector<std::string> &oids) override {
    if (m_upOwn) return m_upOwn->GetNext(oids);
    Reply reply = m_library.GetNext(oids);
    return LearnedV1() ? m_upOwn->GetNext(oids) : reply;
  }

  Reply Set(std::vector<SimpleOID> &records) override {
    if (m_upOwn) return m_upOwn->Set(records);
    Reply reply = m_library.Set(records);
    if (reply.outcome == Outcome::Answered) return reply;
    return LearnedV1() ? m_upOwn->Set(records) : reply;
  }

  void ReportVersion() override { m_library.ReportVersion(); }

 private:
  bool SwitchToOwn(std::string &why) {
    auto own = std::make_unique<V1Exchanger>(ExchangeLimits{});
    if (!own->Open(m_strAddress, m_strCommunity, false, why)) return false;
    m_upOwn = std::move(own);
    return true;
  }

  // After a probing call: whether it found SNMPv1 and the own exchange is
  // ready.
  bool LearnedV1() {
    if (m_library.Version() != SNMP_VERSION_1) return false;
    std::string why;
    return SwitchToOwn(why);
  }

  TransactionExchanger m_library;
  std::unique_ptr<V1Exchanger> m_upOwn;
  std::string m_strAddress;
  std::string m_strCommunity;
};

}  // namespace

Reply ReplyFromV1(V1Answer &answer) {
  Reply reply;
  if (!answer.bAnswered) {
    reply.why = answer.why;
    return reply;
  }
  SnmpV1Message &message = answer.message;
  reply.errorStatus = message.errorStatus;
  reply.errorIndex = message.errorIndex;
  if (message.errorStatus == kErrNoError) {
    reply.outcome = Outcome::Answered;
    reply.variables = std::move(message.varbinds);
  } else {
    reply.outcome = message.errorStatus == kErrNoSuchName ? Outcome::NoSuchName : Outcome::AgentError;
    reply.variables = std::move(message.varbinds);
  }
  return reply;
}

std::unique_ptr<Exchanger> MakeExchanger(ExchangeMode mode, bool md5, bool authGiven, bool verbose,
                                         const ExchangeLimits &limits) {
  const SNMP_VERSION_SUPPORTED v3 = md5 ? SNMP_VERSION_3_MD5 : SNMP_VERSION_3_SHA;
  switch (mode) {
    case ExchangeMode::V1:
      return std::make_unique<V1Exchanger>(limits);
    case ExchangeMode::V3:
      return std::make_unique<TransactionExchanger>(false, v3, verbose);
    case ExchangeMode::Probe:
      // -a chooses which SNMPv3 variant is tried first.
      if (authGiven) CSNMPTransaction::SetSNMPV3AuthProtocolDefault(v3);
      return std::make_unique<ProbeExchanger>(verbose);
  }
  return nullptr;
}

}  // namespace v2coms_tool
