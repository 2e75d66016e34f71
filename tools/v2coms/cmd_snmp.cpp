// The snmp verb: get, getnext, walk and set, printed as net-snmp's tools
// print them with numeric OIDs (snmpget -On). -v 1 speaks SNMPv1 through
// the program's own exchange; -v 3 speaks SNMPv3 through the transaction
// API; without -v the transaction API probes the versions in its order and
// remembers the one that answered.
#include "address_text.h"
#include "arguments.h"
#include "commands.h"
#include "snmp_exchanger.h"
#include "snmp_format.h"

#include <v2coms/snmpwrapper.h>
#include <v2coms/vmrsnmpv3.h>

#include <cctype>
#include <charconv>
#include <cmath>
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

// What a run prints, and where.
class Printer {
 public:
  Printer(const GlobalOptions &options, const OutputStyle &style) : m_bJson(options.bJson), m_style(style) {}

  // A variable: its line at once, or kept for the JSON array.
  void Variable(const VarBind &variable) {
    if (m_bJson) {
      m_vKept.push_back(variable);
    } else {
      std::printf("%s\n", FormatVariable(variable, m_style).c_str());
    }
  }
  // The line snmpwalk prints when an SNMPv1 agent says noSuchName.
  void EndOfMib() {
    if (!m_bJson) std::printf("End of MIB\n");
  }
  // The JSON array of what was kept (for --json, also after a failure).
  void Finish() {
    if (m_bJson) std::printf("%s\n", JsonArray(m_vKept).c_str());
    std::fflush(stdout);
  }

 private:
  bool m_bJson;
  OutputStyle m_style;
  std::vector<VarBind> m_vKept;
};

bool ParseOids(const std::vector<std::string> &words, size_t first, std::vector<std::string> &oids,
               std::string &why) {
  for (size_t i = first; i < words.size(); ++i) {
    const std::string oid = NormaliseOid(words[i]);
    if (oid.empty() || ParseOidArcs(oid).empty()) {
      why = words[i] + " is not a dotted OID";
      return false;
    }
    oids.push_back(oid);
  }
  return true;
}

const char *ErrorStatusName(int32_t status) {
  switch (status) {
    case kErrTooBig:
      return "tooBig";
    case kErrNoSuchName:
      return "noSuchName";
    case kErrBadValue:
      return "badValue";
    case kErrReadOnly:
      return "readOnly";
    case kErrGenErr:
      return "genErr";
    default:
      return nullptr;
  }
}

// The OID the agent's error-index names: the answer's variable, else the
// one asked; empty when the index names none.
std::string FailedOid(const Reply &reply, const std::vector<std::string> &asked) {
  if (reply.errorIndex < 1) return {};
  const size_t index = static_cast<size_t>(reply.errorIndex) - 1;
  if (index < reply.variables.size()) return OidText(reply.variables[index].name);
  if (index < asked.size()) return "." + asked[index];
  return {};
}

// The agent's refusal in words. operation: "get", "getnext" or "set".
std::string Refusal(const Reply &reply, const std::vector<std::string> &asked, const std::string &operation) {
  const std::string oid = FailedOid(reply, asked);
  const char *name = ErrorStatusName(reply.errorStatus);
  const std::string status = name ? std::string(name) : "error-status " + std::to_string(reply.errorStatus);
  if (reply.outcome == Outcome::NoSuchName && !oid.empty()) {
    if (operation == "set") {
      return "the agent refused to set OID " + oid +
             " (noSuchName: no such variable, or not writable with "
             "this community)";
    }
    if (operation == "getnext") return "the agent has no value after OID " + oid + " (noSuchName)";
    return "the agent has no value for OID " + oid + " (noSuchName)";
  }
  switch (reply.errorStatus) {
    case kErrTooBig:
      return "the answer would not fit in one message (tooBig)";
    case kErrBadValue:
      return "the agent refused the value for OID " + oid + " (badValue)";
    case kErrReadOnly:
      return "OID " + oid + " is read-only (readOnly)";
    default:
      break;
  }
  if (oid.empty())
    return "the agent answered " + status + " (error-index " + std::to_string(reply.errorIndex) + ")";
  return "the agent answered " + status + " for OID " + oid;
}

// get and getnext as net-snmp does them: one request of every OID; when
// the agent names one it has no value for, that one is reported and the
// request made again without it.
int DoGetOrNext(Printer &printer, Exchanger &session, const std::string &address,
                std::vector<std::string> oids, const std::string &operation) {
  int status = kExitOk;
  while (!oids.empty()) {
    const Reply reply = operation == "get" ? session.Get(oids) : session.GetNext(oids);
    if (reply.outcome == Outcome::Answered) {
      for (const VarBind &variable : reply.variables) printer.Variable(variable);
      break;
    }
    if (reply.outcome == Outcome::Failed) {
      printer.Finish();
      return Fail(reply.why);
    }
    if (reply.outcome == Outcome::EndOfView) {
      printer.Finish();
      return Fail(address + ": the agent has no value after OID ." + oids.front() + " (endOfMibView)");
    }
    Fail(address + ": " + Refusal(reply, oids, operation));
    status = kExitFailure;
    if (reply.outcome != Outcome::NoSuchName || reply.errorIndex < 1 ||
        static_cast<size_t>(reply.errorIndex) > oids.size()) {
      break;
    }
    oids.erase(oids.begin() + (reply.errorIndex - 1));
  }
  printer.Finish();
  return status;
}

// snmpwalk's walk: get-next from the root until an answer leaves the
// subtree, the SNMPv1 agent says noSuchName ("End of MIB") or the SNMPv3
// agent endOfMibView; a walk that found nothing asks for the root itself.
// An answer whose OID does not follow the one asked (a late duplicate) is
// asked for once more.
int DoWalk(Printer &printer, Exchanger &session, const std::string &address, const std::string &rootText) {
  const OidArcs root = ParseOidArcs(rootText);
  OidArcs current = root;
  int printed = 0;
  bool askedAgain = false;
  for (int step = 0;; ++step) {
    if (step == kMaxWalkSteps) {
      printer.Finish();
      return Fail(address + ": the walk stopped after " + std::to_string(kMaxWalkSteps) + " steps");
    }
    const Reply reply = session.GetNext({OidText(current, false)});
    if (reply.outcome == Outcome::NoSuchName) {
      printer.EndOfMib();
      break;
    }
    if (reply.outcome == Outcome::EndOfView) break;
    if (reply.outcome != Outcome::Answered) {
      printer.Finish();
      return Fail(reply.outcome == Outcome::Failed
                      ? reply.why
                      : address + ": " + Refusal(reply, {OidText(current, false)}, "getnext"));
    }
    if (reply.variables.size() != 1) {
      printer.Finish();
      return Fail(address + ": the answer holds " + std::to_string(reply.variables.size()) +
                  " variables, not the 1 asked for");
    }
    const VarBind &variable = reply.variables.front();
    if (CompareOids(variable.name, current) <= 0) {
      if (!askedAgain) {
        askedAgain = true;
        continue;
      }
      // Printed as snmpwalk prints it, before the failure.
      printer.Variable(variable);
      printer.Finish();
      return Fail(address + ": OID not increasing: " + OidText(variable.name) + " after " + OidText(current));
    }
    askedAgain = false;
    if (!OidInSubtree(root, variable.name)) break;
    printer.Variable(variable);
    ++printed;
    if (IsException(variable.value)) break;
    current = variable.name;
  }
  // Nothing below the OID: it may name a variable itself.
  if (printed == 0) {
    const Reply reply = session.Get({rootText});
    if (reply.outcome == Outcome::Answered) {
      for (const VarBind &variable : reply.variables) printer.Variable(variable);
    }
  }
  printer.Finish();
  return kExitOk;
}

// words: ADDRESS, then OID TYPE VALUE triples.
int DoSet(Printer &printer, Exchanger &session, const std::string &address,
          const std::vector<std::string> &words) {
  std::vector<SimpleOID> records;
  std::vector<std::string> oids;
  for (size_t i = 1; i + 2 < words.size(); i += 3) {
    const std::string oid = NormaliseOid(words[i]);
    if (oid.empty() || ParseOidArcs(oid).empty())
      return UsageError(SnmpVerb(), words[i] + " is not a dotted OID");
    std::string why;
    const std::optional<SimpleOID> record = SetRecord(oid, words[i + 1], words[i + 2], why);
    if (!record) return UsageError(SnmpVerb(), why);
    records.push_back(*record);
    oids.push_back(oid);
  }
  const Reply reply = session.Set(records);
  if (reply.outcome == Outcome::Failed) return Fail(reply.why);
  if (reply.outcome != Outcome::Answered) return Fail(address + ": " + Refusal(reply, oids, "set"));
  for (const VarBind &variable : reply.variables) printer.Variable(variable);
  printer.Finish();
  return kExitOk;
}

// -t SECONDS: a positive number of seconds, fractions allowed, as net-snmp
// takes it.
bool ParseWait(const std::string &text, std::chrono::milliseconds &wait) {
  double seconds = 0;
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
  if (ec != std::errc() || ptr != end || !std::isfinite(seconds) || seconds <= 0) return false;
  const double millis = std::ceil(seconds * 1000.0);
  if (millis > static_cast<double>(kMaxWait.count())) return false;
  wait = std::chrono::milliseconds(static_cast<int64_t>(millis));
  return true;
}

bool ParseRetries(const std::string &text, int &retries) {
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, retries);
  return ec == std::errc() && ptr == end && !text.empty() && retries >= 0 && retries <= kMaxRetries;
}

}  // namespace

int SnmpCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  const Verb &verb = SnmpVerb();
  if (words.empty()) return UsageError(verb, "missing operation");
  const std::string operation = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  // The SNMPv3 letters are known so that they are reported as SNMPv3,
  // not as unknown options.
  const Arguments args(rest, {"-v", "-c", "-u", "-l", "-a", "-A", "-x", "-X", "-O", "-t", "-r"}, {});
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
  // -t and -r shape the program's own SNMPv1 exchange; the library's
  // SNMPv3 exchanges and its probing keep their fixed waits.
  ExchangeLimits limits;
  for (const char *option : {"-t", "-r"}) {
    if (args.Has(option) && mode != ExchangeMode::V1) {
      return UsageError(verb, std::string(option) +
                                  " applies to SNMPv1 only (-v 1): SNMPv3 and version probing keep the "
                                  "library's fixed waits");
    }
  }
  if (auto wait = args.Value("-t"); wait && !ParseWait(*wait, limits.wait)) {
    return UsageError(
        verb, "-t takes a number of seconds above 0, at most " + std::to_string(kMaxWait.count() / 1000));
  }
  if (auto retries = args.Value("-r"); retries && !ParseRetries(*retries, limits.retries)) {
    return UsageError(verb, "-r takes a number of retries from 0 to " + std::to_string(kMaxRetries));
  }
  OutputStyle style;
  std::string why;
  if (auto letters = args.Value("-O"); letters && !ParseOutputLetters(*letters, style, why)) {
    return UsageError(verb, why);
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
  if (const std::optional<std::string> problem = AddressProblem(address)) return Fail(*problem);
  std::unique_ptr<Exchanger> session =
      MakeExchanger(mode, auth == "MD5", args.Has("-a"), options.bVerbose, limits);
  if (!session->Open(address, community, isSet, why)) return Fail(why);
  Printer printer(options, style);
  int status;
  if (operation == "get" || operation == "getnext") {
    status = DoGetOrNext(printer, *session, address, oids, operation);
  } else if (operation == "walk") {
    status = DoWalk(printer, *session, address, oids[0]);
  } else {
    status = DoSet(printer, *session, address, positional);
  }
  session->ReportVersion();
  return status;
}

}  // namespace v2coms_tool
