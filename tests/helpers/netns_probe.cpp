// netns_probe: runs one piece of the library inside whatever network
// namespace it was started in (ip netns exec NAME netns_probe ...) and
// prints what it found as "key=value" lines, for the namespace tests.
//
//   netns_probe [--domain NAME --hostname NAME] COMMAND ARGS...
//     ping ADDRESS TIMEOUT_MS ATTEMPTS [EXPECTED]   CIPAddress::Ping
//     echo dgram|raw ADDRESS TIMEOUT_MS              one platform echo
//     interfaces                                     GetInterfaces
//     cache SHELL-COMMAND                            GetInterfaces, the command, again, Refresh
//     locations                                      GetLocations
//     internet                                       CanUserAccessInternet
//
// --domain and --hostname first move the probe into a UTS namespace of its
// own and set the NIS domain and host name there (root only).
#include <v2coms/hostinterface.h>
#include <v2coms/ipaddress.h>

#include <platform/icmp.h>
#include <platform/resolver.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns a std::string by value, so callers may use its c_str() only inside the printf call
// itself: the temporary is destroyed at the end of that statement.
std::string Narrow(const CVString &text) {
  return text.GetAsMultiByte();
}

const char *OutcomeName(CIPAddress::PingOutcome outcome) {
  using O = CIPAddress::PingOutcome;
  switch (outcome) {
    case O::NotRun:
      return "NotRun";
    case O::Reachable:
      return "Reachable";
    case O::AccessDenied:
      return "AccessDenied";
    case O::NoAnswer:
      return "NoAnswer";
    case O::OtherResponder:
      return "OtherResponder";
    case O::NoIcmp:
      return "NoIcmp";
    case O::Unresolved:
      return "Unresolved";
    case O::NoAttempts:
      return "NoAttempts";
  }
  // Reached only when the value matches no case above. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point out a new outcome that lacks a name here.
  return "?";
}

// Reads leading digits only: "250ms" gives 250, and text without digits gives 0 rather than an
// error.
unsigned long Number(const char *text) {
  return std::strtoul(text, nullptr, 10);
}

// Returns 2 only for too few arguments. A ping that fails still returns 0, because its result
// belongs in the printed lines and not in the exit status.
int Ping(const std::vector<std::string> &args) {
  if (args.size() < 3) return 2;
  const CVString expected = args.size() > 3 ? CVString::FromAnsi(args[3]) : CVString();
  CIPAddress address(CVString::FromAnsi(args[0]));
  const auto start = std::chrono::steady_clock::now();
  const bool result = address.Ping(static_cast<uint32_t>(Number(args[1].c_str())),
                                   static_cast<int>(std::strtol(args[2].c_str(), nullptr, 10)), expected);
  // Taken before the report is fetched, so elapsed_ms covers the Ping call alone. The steady clock
  // keeps it right if the system time is changed meanwhile.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The report comes from a static call and not from address, so it is read straight after the
  // ping, before another ping could replace it.
  const CIPAddress::PingReport report = CIPAddress::GetLastPingReport();
  std::printf("result=%d\noutcome=%s\nerror=%u\nstatus=%u\nresponder=%s\nattempts=%d\nelapsed_ms=%lld\n",
              result ? 1 : 0, OutcomeName(report.eOutcome), report.uLastError, report.uReplyStatus,
              Narrow(report.strResponder).c_str(), report.nAttemptsUsed, static_cast<long long>(elapsed));
  return 0;
}

int Echo(const std::vector<std::string> &args) {
  if (args.size() < 3) return 2;
  // Any word other than "dgram" selects the raw socket.
  const auto kind = args[0] == "dgram" ? platform::IcmpSocketKind::Datagram : platform::IcmpSocketKind::Raw;
  // A colon occurs in every IPv6 text form and never in dotted IPv4, so it is enough to choose the
  // family.
  const bool ipv6 = args[1].find(':') != std::string::npos;
  const int family = ipv6 ? platform::kAfInet6 : platform::kAfInet;
  // The bytes are later read through a sockaddr pointer, hence the alignment. One buffer serves
  // both families.
  alignas(8) uint8_t target[platform::kSockAddrStorageSize] = {};
  size_t length = 0;
  if (platform::TextToAddress(args[1], family, target, sizeof(target), length) != 0) return 2;
  platform::IcmpEchoSocket socket;
  const uint32_t openError = socket.Open(family, kind);
  std::printf("open=%u\n", openError);
  // A socket that cannot be opened is a finding for the test to check, so the probe stops after
  // the "open=" line and still exits 0.
  if (openError != 0) return 0;
  static constexpr uint8_t kPayload[] = {'p', 'r', 'o', 'b', 'e'};
  const platform::EchoOutcome outcome = socket.Echo(reinterpret_cast<const sockaddr *>(target), kPayload,
                                                    std::chrono::milliseconds(Number(args[2].c_str())));
  std::string responder;
  // The responder is converted only when an answer came. Without one, or when the conversion
  // fails, the line is printed as "responder=" with nothing after it.
  if (outcome.Answered() &&
      platform::AddressToText(reinterpret_cast<const sockaddr *>(outcome.responder), outcome.responderLength,
                              platform::kNameInfoNumericHost, responder) != 0) {
    responder.clear();
  }
  std::printf("error=%u\nstatus=%u\nresponder=%s\npayload=%zu\n", outcome.error, outcome.status,
              responder.c_str(), outcome.payloadLength);
  return 0;
}

// Prints one line per network and then the total: two networks under "first" give two
// "first=ADDRESS/MASK" lines and "first_count=2". An empty list still prints its count of 0, so a
// test can tell it from a probe that stopped early.
void PrintNetworks(const char *key, const std::vector<_NetworkAttributes> &networks) {
  for (const _NetworkAttributes &network : networks) {
    std::printf("%s=%s/%s\n", key, Narrow(network.m_strIPAddress).c_str(),
                Narrow(network.m_strSubnetMask).c_str());
  }
  std::printf("%s_count=%zu\n", key, networks.size());
}

int Cache(const std::vector<std::string> &args) {
  if (args.empty()) return 2;
  PrintNetworks("first", NetworkInterfaces::GetInterfaces());
  // The command writes to the same stdout past this process's buffer. Without the flush, its
  // output could come before the "first" lines when stdout is a pipe or a file.
  std::fflush(stdout);
  const int status = std::system(args[0].c_str());
  // This is the raw wait status from system(), not the exit code: on Linux a command that exits
  // with 1 shows up as 256.
  std::printf("command=%d\n", status);
  // This call must stay ahead of Refresh: it shows what GetInterfaces returns after the command
  // has run but before anything was asked to refresh.
  PrintNetworks("second", NetworkInterfaces::GetInterfaces());
  PrintNetworks("refreshed", NetworkInterfaces::Refresh());
  return 0;
}

// A UTS namespace of the probe's own, so setting names changes nothing
// outside.
bool SetNames(const std::string *domain, const std::string *host) {
  // The namespace has to be left before a name is set, or the names of the surrounding one would
  // change. A null pointer means that name is not touched. Each failure returns at once, so errno
  // still holds the cause for the message in main.
  if (unshare(CLONE_NEWUTS) != 0) return false;
  if (domain && setdomainname(domain->c_str(), domain->size()) != 0) return false;
  if (host && sethostname(host->c_str(), host->size()) != 0) return false;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string domain;
  std::string host;
  bool haveDomain = false;
  bool haveHost = false;
  size_t i = 0;
  // Takes options in pairs and stops at the first other word. With "--domain d ping A 500 1", i
  // goes from 0 to 2 and stops at "ping". Because a pair needs i + 1 in range, a command standing
  // last is never taken for an option.
  for (; i + 1 < words.size(); i += 2) {
    if (words[i] == "--domain") {
      domain = words[i + 1];
      haveDomain = true;
    } else if (words[i] == "--hostname") {
      host = words[i + 1];
      haveHost = true;
    } else {
      break;
    }
  }
  // The flags, not the strings, tell whether a name was given, so an explicitly empty one is still
  // passed on. This runs before any command, so the library sees the new names from its first
  // call.
  if ((haveDomain || haveHost) && !SetNames(haveDomain ? &domain : nullptr, haveHost ? &host : nullptr)) {
    std::fprintf(stderr, "netns_probe: cannot set the names: %s\n", std::strerror(errno));
    return 3;
  }
  if (i >= words.size()) {
    std::fprintf(stderr, "usage: netns_probe [--domain NAME] [--hostname NAME] COMMAND ARGS...\n");
    return 2;
  }
  const std::string command = words[i];
  const std::vector<std::string> args(words.begin() + static_cast<long>(i) + 1, words.end());
  // Stays 2 for a command that matches no branch. Ping, Echo and Cache return the same value for
  // missing arguments, so one message below covers both cases.
  int status = 2;
  if (command == "ping") {
    status = Ping(args);
  } else if (command == "echo") {
    status = Echo(args);
  } else if (command == "interfaces") {
    PrintNetworks("network", NetworkInterfaces::GetInterfaces());
    status = 0;
  } else if (command == "cache") {
    status = Cache(args);
  } else if (command == "locations") {
    for (const CVString &location : NetworkInterfaces::GetLocations())
      std::printf("location=%s\n", Narrow(location).c_str());
    status = 0;
  } else if (command == "internet") {
    std::printf("internet=%d\n", NetworkInterfaces::CanUserAccessInternet() ? 1 : 0);
    status = 0;
  }
  if (status == 2) std::fprintf(stderr, "netns_probe: bad command or arguments\n");
  std::fflush(stdout);
  return status;
}
