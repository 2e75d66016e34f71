// The ping verb: CIPAddress::Ping with the attempts and time-out a person
// chooses, and the reason when the address did not answer.
#include "arguments.h"
#include "commands.h"
#include "output_json.h"

#include <v2coms/errorcodes.h>
#include <v2coms/ipaddress.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

// PingCommand validates both numbers, runs CIPAddress::Ping once, and then fetches the details
// with GetLastPingReport, which has to follow the call it describes. Success needs both Ping's own
// result and the outcome Reachable. OutcomeKey gives the outcome as a fixed word for JSON, while
// Cause explains it to a person and uses StatusText for the numbers. A failure passes through Fail
// in either output mode.
extern const char kPingUsage[] =
    "ping ADDRESS [--timeout MS] [--attempts N]   ICMP echo (default 1000 ms, 3 attempts); exit 0 when it "
    "answers";

int PingCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

constexpr uint32_t kDefaultTimeoutMs = 1000;
constexpr int kDefaultAttempts = 3;
constexpr uint32_t kMaxTimeoutMs = 60000;
constexpr int kMaxAttempts = 100;
// Lets Cause tell a time-out from a send that failed; StatusText knows the same number.
constexpr uint32_t kIpReqTimedOut = 11010;

const Verb &PingVerb() {
  static const Verb verb = {"ping", PingCommand, kPingUsage};
  return verb;
}

// A decimal number in [low, high], or nothing.
std::optional<long> Bounded(const std::string &text, long low, long high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// What an ICMP answer or an echo failure means, in words.
std::string StatusText(uint32_t status) {
  switch (status) {
    case 0:
      return "echo reply";
    case 11002:
      return "network unreachable";
    case 11003:
      return "host unreachable";
    case 11004:
      return "protocol unreachable or administratively prohibited";
    case 11005:
      return "port unreachable";
    case 11009:
      return "packet too big";
    case 11010:
      return "timed out";
    case 11013:
      return "time to live expired in transit";
    case 11014:
      return "reassembly time exceeded";
    case 11015:
      return "parameter problem";
    case 11016:
      return "source quench";
    case 11040:
      return "destination unreachable";
    case 11041:
      return "time exceeded";
    default:
      break;
  }
  // Winsock and Windows numbers: the error store's text of them.
  CErrorMap::GetInstance()->SetErrorCode(status);
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
  const std::string text = v2util::Narrow(error.message);
  return text.empty() ? "error " + std::to_string(status) : text;
}

// The words are part of the JSON output and stay fixed even if the wording in Cause changes.
const char *OutcomeKey(CIPAddress::PingOutcome outcome) {
  using O = CIPAddress::PingOutcome;
  switch (outcome) {
    case O::NotRun:
      return "not_run";
    case O::Reachable:
      return "reachable";
    case O::AccessDenied:
      return "access_denied";
    case O::NoAnswer:
      return "no_answer";
    case O::OtherResponder:
      return "other_responder";
    case O::NoIcmp:
      return "no_icmp";
    case O::Unresolved:
      return "unresolved";
    case O::NoAttempts:
      return "no_attempts";
  }
  return "unknown";
}

// Why the address does not count as reachable; empty when it answered.
std::string Cause(const CIPAddress::PingReport &report, uint32_t timeoutMs) {
  using O = CIPAddress::PingOutcome;
  const std::string responder = Utf8(report.strResponder);
  switch (report.eOutcome) {
    case O::Reachable:
      return std::string();
    case O::AccessDenied:
      return "access denied: this process may not send ICMP echo requests (it needs root or CAP_NET_RAW, or "
             "a "
             "net.ipv4.ping_group_range that admits its group); the library takes such an address as "
             "reachable";
    case O::NoAnswer:
      // NoAnswer covers two cases. After three silent attempts the text reads "3 attempt(s) of
      // 1000 ms timed out"; with another error number the cause is a failed send.
      if (report.uLastError == kIpReqTimedOut) {
        return "no answer: " + std::to_string(report.nAttemptsUsed) + " attempt(s) of " +
               std::to_string(timeoutMs) + " ms timed out";
      }
      return "no answer: sending failed: " + StatusText(report.uLastError);
    // Some other host replied, such as a router reporting the target unreachable, so its address
    // and the meaning of its reply are shown.
    case O::OtherResponder:
      return "answers came only from " + responder + " (" + StatusText(report.uReplyStatus) + ")";
    case O::NoIcmp:
      return "cannot open an ICMP socket: " + StatusText(report.uLastError);
    case O::Unresolved:
      return "not an address or a known host name";
    case O::NoAttempts:
    case O::NotRun:
      return "nothing was sent";
  }
  return "unknown outcome";
}

}  // namespace

int PingCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  const Arguments args(words, {"--timeout", "--attempts"}, {});
  if (!args.Ok()) return UsageError(PingVerb(), args.Error());
  if (args.Positional().size() != 1) return UsageError(PingVerb(), "one ADDRESS is needed");
  const std::string addressText = args.Positional().front();
  // The default is turned into text and goes through the same check as a typed value, so one path
  // serves both. An empty result means the text was not a number or lay outside the limits.
  const auto timeout =
      Bounded(args.ValueOr("--timeout", std::to_string(kDefaultTimeoutMs)), 1, kMaxTimeoutMs);
  if (!timeout)
    return UsageError(PingVerb(), "--timeout takes 1 to " + std::to_string(kMaxTimeoutMs) + " ms");
  const auto attempts =
      Bounded(args.ValueOr("--attempts", std::to_string(kDefaultAttempts)), 1, kMaxAttempts);
  if (!attempts) return UsageError(PingVerb(), "--attempts takes 1 to " + std::to_string(kMaxAttempts));

  CIPAddress address(CVString::FromAnsi(addressText));
  const bool answered =
      address.Ping(static_cast<uint32_t>(*timeout), static_cast<int>(*attempts), CVString());
  // Read at once, before another ping could replace the last report.
  const CIPAddress::PingReport report = CIPAddress::GetLastPingReport();
  // Only a real answer makes the verb succeed: an assumed one (access
  // denied) says nothing about the address.
  const bool reachable = answered && report.eOutcome == CIPAddress::PingOutcome::Reachable;
  const std::string responder = Utf8(report.strResponder);

  if (options.bJson) {
    JsonWriter json;
    json.BeginObject()
        .Key("address")
        .String(addressText)
        .Key("reachable")
        .Bool(reachable)
        .Key("outcome")
        .String(OutcomeKey(report.eOutcome))
        .Key("attempts")
        .Number(report.nAttemptsUsed);
    // The status belongs to a reply, so it is written only when there is a responder.
    if (!responder.empty()) json.Key("responder").String(responder).Key("status").Number(report.uReplyStatus);
    // Left out unless a real answer came, so a reader cannot take a meaningless number for a
    // measured time.
    if (reachable) json.Key("round_trip_ms").Number(report.uRoundTripMs);
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
  } else if (reachable) {
    // attempts is a long from Bounded, hence %ld. An answer to the second of three echoes prints
    // "attempt 2 of 3".
    std::printf("%s is reachable: reply from %s in %u ms (attempt %d of %ld)\n", addressText.c_str(),
                responder.c_str(), report.uRoundTripMs, report.nAttemptsUsed, *attempts);
  }
  if (reachable) return kExitOk;
  // Also reached after JSON was printed, so a failed ping still reports its cause through Fail.
  return Fail(addressText + ": " + Cause(report, static_cast<uint32_t>(*timeout)));
}

}  // namespace v2coms_tool
