// The snmp verb: get, getnext, walk and set. -v 1 speaks SNMPv1 through
// the request objects and mediator; -v 3 speaks SNMPv3 through the
// transaction API; without -v the transaction API probes the versions in
// its order and remembers the one that answered.
#include "arguments.h"
#include "commands.h"
#include "snmp_exchanger.h"
#include "snmp_format.h"

#include <v2coms/errorcodes.h>
#include <v2coms/snmpwrapper.h>
#include <v2coms/vmrsnmpv3.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

extern const char kSnmpUsage[] =
    "snmp get [OPTIONS] ADDRESS OID...           (community default public)\n"
    "snmp getnext [OPTIONS] ADDRESS OID...\n"
    "snmp walk [OPTIONS] ADDRESS [OID]           (default OID 1.3.6.1.2.1)\n"
    "snmp set [OPTIONS] ADDRESS OID TYPE VALUE...  (TYPE i, s or o; community default private)\n"
    "  OPTIONS: -v 1|3 (default: try SNMPv1, SNMPv3/SHA, SNMPv3/MD5 and remember), -c COMMUNITY,\n"
    "           -u USER -l authPriv -a SHA|MD5 -A PASSPHRASE -x DES -X PASSPHRASE (SNMPv3; default: "
    "settings)";

int SnmpCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

constexpr const char *kDefaultWalkRoot = "1.3.6.1.2.1";
// A walk stops after this many steps whatever the agent says.
constexpr int kMaxWalkSteps = 100000;

const Verb &SnmpVerb() {
  static const Verb verb = {"snmp", SnmpCommand, kSnmpUsage};
  return verb;
}

// The calling thread's pending error: its code (0 when none) and text.
struct Pending {
  uint32_t code = 0;
  std::string message;
};

Pending TakePending() {
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
  return {error.code, v2util::Narrow(error.message)};
}

// The failure of an exchange as the user sees it: the error store's
// message, or what the exchanger knows about it.
int FailExchange(Exchanger &session, const std::string &address, int result) {
  const Pending pending = TakePending();
  if (pending.code != 0 && !pending.message.empty()) return Fail(address + ": " + pending.message);
  if (pending.code != 0) return Fail(address + ": error " + std::to_string(pending.code));
  return Fail(address + ": " + session.Explain(result));
}

int Print(const GlobalOptions &options, const std::vector<ShownVariable> &variables) {
  if (options.bJson) {
    std::printf("%s\n", JsonArray(variables).c_str());
  } else {
    for (const ShownVariable &v : variables) std::printf("%s\n", TextLine(v).c_str());
  }
  return kExitOk;
}

bool ParseOids(const std::vector<std::string> &words, size_t first, std::vector<std::string> &oids,
               std::string &why) {
  for (size_t i = first; i < words.size(); ++i) {
    const std::string oid = NormaliseOid(words[i]);
    if (oid.empty()) {
      why = words[i] + " is not a dotted OID";
      return false;
    }
    oids.push_back(oid);
  }
  return true;
}

// A get of the records in one request.
bool GetRecords(Exchanger &session, std::vector<SimpleOID> &records, const std::string &community,
                int &result) {
  return session.Get(records, community, result);
}

// Outcome of one get-next step.
enum class NextOutcome { Row, End, Failed };

// Asks for the variable after oid. A string whose bytes the get-next
// answer cut at a zero byte is read again with a get, which keeps them.
NextOutcome GetNext(Exchanger &session, const std::string &oid, const std::string &community, SimpleOID &row,
                    int &result) {
  row = RecordFor(oid);
  if (!session.GetNext(oid, row, community, result)) {
    if (session.PastTheEnd(row, result)) {
      TakePending();
      return NextOutcome::End;
    }
    const Pending pending = TakePending();
    // An SNMPv1 agent answers past the last variable with an error status
    // (noSuchName), which the request objects report as an unparsable
    // answer.
    if (pending.code == static_cast<uint32_t>(V2Error::SnmpParse)) return NextOutcome::End;
    // A row of a type the library does not decode still moves the walk on.
    if (pending.code == 0 && result <= 0 && row.type != 0 && CompareOids(v2util::Narrow(row.oid), oid) > 0) {
      return NextOutcome::Row;
    }
    if (pending.code != 0) CErrorMap::GetInstance()->SetErrorCode(pending.code);
    return NextOutcome::Failed;
  }
  if (row.type == kAsnOctetString) {
    const size_t bytes = CVString(row.value).GetAsMultiByte(kCodePageAnsi).size();
    if (bytes < static_cast<size_t>(row.length)) {
      std::vector<SimpleOID> again = {RecordFor(v2util::Narrow(row.oid))};
      int getResult = 0;
      if (GetRecords(session, again, community, getResult)) {
        row = again[0];
        return NextOutcome::Row;
      }
      TakePending();
    }
    row.length = static_cast<int32_t>(v2util::U16Length(row.value));
  }
  return NextOutcome::Row;
}

int DoGet(const GlobalOptions &options, Exchanger &session, const std::string &address,
          const std::vector<std::string> &oids, const std::string &community) {
  std::vector<SimpleOID> records;
  for (const std::string &oid : oids) records.push_back(RecordFor(oid));
  int result = 0;
  if (!GetRecords(session, records, community, result)) {
    // A value of a type the SNMPv1 reader does not decode leaves no code.
    for (const SimpleOID &record : records) {
      const ShownVariable shown = ShowRecord(record);
      if (record.type != 0 && !IsDecodedType(record.type)) {
        TakePending();
        return Fail(address + ": " + shown.oid + ": a value of type " + shown.typeName + " is not decoded");
      }
    }
    return FailExchange(session, address, result);
  }
  std::vector<ShownVariable> shown;
  for (const SimpleOID &record : records) shown.push_back(ShowRecord(record));
  return Print(options, shown);
}

int DoGetNext(const GlobalOptions &options, Exchanger &session, const std::string &address,
              const std::vector<std::string> &oids, const std::string &community) {
  std::vector<ShownVariable> shown;
  for (const std::string &oid : oids) {
    SimpleOID row{};
    int result = 0;
    const NextOutcome outcome = GetNext(session, oid, community, row, result);
    if (outcome == NextOutcome::End) return Fail(address + ": no variable after " + oid);
    if (outcome == NextOutcome::Failed) return FailExchange(session, address, result);
    shown.push_back(ShowRecord(row));
  }
  return Print(options, shown);
}

int DoWalk(const GlobalOptions &options, Exchanger &session, const std::string &address,
           const std::string &root, const std::string &community) {
  std::vector<ShownVariable> shown;
  std::string current = root;
  for (int step = 0; step < kMaxWalkSteps; ++step) {
    SimpleOID row{};
    int result = 0;
    const NextOutcome outcome = GetNext(session, current, community, row, result);
    if (outcome == NextOutcome::Failed) return FailExchange(session, address, result);
    if (outcome == NextOutcome::End) break;
    const std::string next = v2util::Narrow(row.oid);
    if (!OidInSubtree(root, next)) break;
    if (CompareOids(next, current) <= 0) {
      Print(options, shown);
      return Fail(address + ": OID not increasing: " + next + " after " + current);
    }
    shown.push_back(ShowRecord(row));
    current = next;
    if (!options.bJson) {
      std::printf("%s\n", TextLine(shown.back()).c_str());
      shown.clear();
    }
  }
  // Nothing below the OID: it may name a variable itself.
  if (current == root) {
    std::vector<SimpleOID> records = {RecordFor(root)};
    int result = 0;
    if (GetRecords(session, records, community, result)) {
      shown.push_back(ShowRecord(records[0]));
    } else {
      TakePending();
    }
  }
  if (options.bJson || !shown.empty()) Print(options, shown);
  return kExitOk;
}

// words: ADDRESS, then OID TYPE VALUE triples.
int DoSet(const GlobalOptions &options, Exchanger &session, const std::string &address,
          const std::vector<std::string> &words, const std::string &community) {
  std::vector<SimpleOID> records;
  for (size_t i = 1; i + 2 < words.size(); i += 3) {
    const std::string oid = NormaliseOid(words[i]);
    if (oid.empty()) return UsageError(SnmpVerb(), words[i] + " is not a dotted OID");
    std::string why;
    const std::optional<SimpleOID> record = SetRecord(oid, words[i + 1], words[i + 2], why);
    if (!record) return UsageError(SnmpVerb(), why);
    records.push_back(*record);
  }
  int result = 0;
  if (!session.Set(records, community, result)) return FailExchange(session, address, result);
  std::vector<ShownVariable> shown;
  for (SimpleOID record : records) {
    // The set record counts bytes sent; shown, it counts characters.
    if (record.type == kAsnOctetString) record.length = static_cast<int32_t>(v2util::U16Length(record.value));
    shown.push_back(ShowRecord(record));
  }
  return Print(options, shown);
}

}  // namespace

int SnmpCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  const Verb &verb = SnmpVerb();
  if (words.empty()) return UsageError(verb, "missing operation");
  const std::string operation = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  // The SNMPv3 letters are known so that they are reported as SNMPv3,
  // not as unknown options.
  const Arguments args(rest, {"-v", "-c", "-u", "-l", "-a", "-A", "-x", "-X"}, {});
  if (!args.Ok()) return UsageError(verb, args.Error());
  ExchangeMode mode = ExchangeMode::Probe;
  if (auto version = args.Value("-v")) {
    if (*version == "1") {
      mode = ExchangeMode::V1;
    } else if (*version == "3") {
      mode = ExchangeMode::V3;
    } else {
      return UsageError(verb, "SNMP version " + *version + " is not supported (-v 1 or -v 3)");
    }
  }
  if (mode == ExchangeMode::V1) {
    for (const char *v3 : {"-u", "-l", "-a", "-A", "-x", "-X"}) {
      if (args.Has(v3)) return UsageError(verb, std::string(v3) + " is an SNMPv3 option; it needs -v 3");
    }
  }
  if (args.ValueOr("-l", "authPriv") != "authPriv")
    return UsageError(verb, "only the security level authPriv is supported (-l authPriv)");
  if (args.ValueOr("-x", "DES") != "DES") return UsageError(verb, "only DES privacy is supported (-x DES)");
  std::string auth = args.ValueOr("-a", "SHA");
  for (char &c : auth) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (auth != "SHA" && auth != "MD5") return UsageError(verb, "-a takes SHA or MD5");
  // Credentials from the command line replace the settings for this run.
  const std::optional<std::string> user = args.Value("-u"), authPass = args.Value("-A"),
                                   privPass = args.Value("-X");
  if (user || authPass || privPass) {
    CVmrSNMPV3::SetCredentialOverrides(user ? user->c_str() : nullptr, authPass ? authPass->c_str() : nullptr,
                                       privPass ? privPass->c_str() : nullptr);
  }

  const bool isSet = operation == "set";
  if (!isSet && operation != "get" && operation != "getnext" && operation != "walk") {
    return UsageError(verb, "unknown operation " + operation);
  }
  const std::vector<std::string> &positional = args.Positional();
  if (positional.empty()) return UsageError(verb, "missing ADDRESS");
  const std::string community = args.ValueOr("-c", isSet ? "private" : "public");
  if (community.size() >= kCommunityChars) return UsageError(verb, "community text is too long");

  std::vector<std::string> oids;
  std::string why;
  if (isSet) {
    if (positional.size() < 4 || (positional.size() - 1) % 3 != 0) {
      return UsageError(verb, "set needs ADDRESS and OID TYPE VALUE triples");
    }
  } else if (operation == "walk") {
    if (positional.size() > 2) return UsageError(verb, "walk takes one OID");
    if (!ParseOids(positional, 1, oids, why)) return UsageError(verb, why);
    if (oids.empty()) oids.push_back(kDefaultWalkRoot);
  } else {
    if (positional.size() < 2) return UsageError(verb, "missing OID");
    if (!ParseOids(positional, 1, oids, why)) return UsageError(verb, why);
  }

  const std::string &address = positional[0];
  std::unique_ptr<Exchanger> session = MakeExchanger(mode, auth == "MD5", args.Has("-a"), options.bVerbose);
  if (!session->Open(address, isSet ? "public" : community, isSet ? community : "private", why))
    return Fail(why);
  int status;
  if (operation == "get") {
    status = DoGet(options, *session, address, oids, community);
  } else if (operation == "getnext") {
    status = DoGetNext(options, *session, address, oids, community);
  } else if (operation == "walk") {
    status = DoWalk(options, *session, address, oids[0], community);
  } else {
    status = DoSet(options, *session, address, positional, community);
  }
  session->ReportVersion();
  return status;
}

}  // namespace v2coms_tool
