// The CUPS backend's test bed: the discovery bed's scanner namespace with a
// private cupsd in it whose only backend is ours (so lpinfo sends nothing
// but our discovery, and only inside the bed), and printers in namespaces
// of their own, each an SNMP agent (snmpsim with the project's printer
// data, or snmpd speaking SNMPv3 only) with a TCP sink on 9100 that keeps
// every job it receives. cupsd is reached through a Unix socket in the
// bed's scratch directory (CUPS_SERVER), which works from outside the
// namespace too.
#pragma once

#include "netns/support/discovery_bed.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace netns {

// The printers of the bed.
inline constexpr char kCupsColour[] = "10.77.0.11";  // testprinter: colour laser, four supplies
inline constexpr char kCupsMono[] = "10.77.0.12";    // monolaser: one supply
inline constexpr char kCupsLabel[] = "10.77.0.14";   // labelprinter: no Printer MIB, not a printer
inline constexpr char kCupsRefuse[] = "10.77.0.15";  // monolaser data, no sink until a test starts one
inline constexpr char kCupsSecure[] = "10.77.0.16";  // snmpd with an SNMPv3 user only, and a sink
inline constexpr char kSecureSysName[] = "secure-third-floor";
// A printer whose answers try to break the listing: quotes, a backslash
// and a newline in its model, name and location; 40 supplies; a jam.
inline constexpr char kCupsHostile[] = "10.77.0.17";

// The backend of the build (build/cups/backend/v2coms).
std::string BackendPath();

class CupsBed {
 public:
  CupsBed();
  CupsBed(const CupsBed &) = delete;
  CupsBed &operator=(const CupsBed &) = delete;

  bool Ok() const { return m_strError.empty() && m_discovery.Ok(); }
  std::string Error() const { return !m_strError.empty() ? m_strError : m_discovery.Error(); }

  // The environment of CUPS's client programs (CUPS_SERVER).
  Environment ClientEnv() const;
  // A CUPS client program (lpinfo, lpadmin, lp, lpstat, lpoptions) with args.
  CommandResult Client(const std::vector<std::string> &argv,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
  // The backend itself, run by hand in the scanner namespace with the
  // bed's library environment and extra (DEVICE_URI ...).
  CommandResult Backend(const std::vector<std::string> &args, const Environment &extra,
                        const std::string &input,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

  // A shell command in the scanner namespace with the bed's library
  // environment and extra.
  CommandResult Shell(const std::string &command, const Environment &extra,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

  // Starts the sink of a printer that has none (the refusing one), on
  // port; with stall, one that accepts and never reads.
  bool StartSink(const std::string &name, const std::string &address, int port = 9100, bool stall = false);
  // The bytes of the printer's Nth job (from 1), waiting up to timeout
  // for it to arrive whole; nothing when it does not.
  std::optional<std::string> Job(const std::string &name, int n,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
  // The PPD of the side-channel queues (its filter is cups_sc_filter).
  std::string SideChannelPpd() const;
  // What cupsd wrote to its error log.
  std::string CupsdLog() const;
  const std::string &Scratch() const { return m_discovery.Scratch().Path(); }

 private:
  bool StartSecureAgent();
  bool StartHostileAgent();
  bool StartCupsd();

  DiscoveryBed m_discovery;
  std::vector<std::shared_ptr<BackgroundProcess>> m_vProcesses;
  std::string m_strSocket;
  std::string m_strError;
};

}  // namespace netns
