// Real SNMP agents for the peer tests, each a private process on its own
// loopback address and port 161, stopped by the fixture:
// - SnmpdAgent: net-snmp's snmpd with communities public (read) and
//   private (write) for 127.0.0.0/8 and ::1, plus the caller's lines;
// - SnmpsimAgent: snmpsim serving .snmprec data files, one community per
//   file (the file name without .snmprec).
// Addresses come from 127.0.3.x (snmpd) and 127.0.4.x (snmpsim), claimed
// per process, so parallel test programs never collide; the one [::1]:161
// endpoint is shared through a lock that IPv6 agents wait for.
#pragma once

#include "peer_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace peers {

inline constexpr int kSnmpPort = 161;
inline constexpr int kSnmpdThirdOctet = 3;
inline constexpr int kSnmpsimThirdOctet = 4;

struct SnmpdOptions {
  // Listen on udp6:[::1]:161 instead of a leased IPv4 address.
  bool ipv6 = false;
  // Lines appended to snmpd.conf (e.g. rwuser lines, extra views). Leave
  // sysContact, sysLocation and sysName out to keep them writable.
  std::vector<std::string> config;
  // Lines of the persistent file (e.g. createUser lines of SNMPv3 users).
  std::vector<std::string> persistent;
  std::chrono::milliseconds startTimeout{10000};
};

class SnmpdAgent {
 public:
  explicit SnmpdAgent(SnmpdOptions options = {});
  ~SnmpdAgent();
  SnmpdAgent(const SnmpdAgent &) = delete;
  SnmpdAgent &operator=(const SnmpdAgent &) = delete;

  // Starts the agent and waits until it answers a GetRequest; false with
  // Error() telling why (the agent's log included).
  bool Start();
  void Stop();
  bool IsRunning() { return m_child.IsRunning(); }

  // "127.0.3.N" or "::1"; the port is kSnmpPort.
  const std::string &Address() const { return m_strAddress; }
  // The agent argument of net-snmp's tools ("udp:127.0.3.N:161").
  std::string Endpoint() const;
  pid_t Pid() const { return m_child.Pid(); }
  // Directory holding the configuration, persistent data and log.
  const std::string &RunDirectory() const { return m_dir.Path(); }
  const std::string &Error() const { return m_strError; }
  // Environment for net-snmp tools run against this agent.
  Environment ToolEnvironment() const;

 private:
  SnmpdOptions m_options;
  TempDir m_dir;
  std::unique_ptr<LoopbackLease> m_upLease;
  std::unique_ptr<NamedLease> m_upIPv6Lease;
  ChildProcess m_child;
  std::string m_strAddress;
  std::string m_strError;
};

struct SnmpsimOptions {
  // .snmprec files to serve (copied into the agent's own directory).
  std::vector<std::string> dataFiles;
  std::chrono::milliseconds startTimeout{30000};
};

class SnmpsimAgent {
 public:
  explicit SnmpsimAgent(SnmpsimOptions options);
  ~SnmpsimAgent();
  SnmpsimAgent(const SnmpsimAgent &) = delete;
  SnmpsimAgent &operator=(const SnmpsimAgent &) = delete;

  // Starts snmpsimd and waits until the first file's community answers.
  bool Start();
  void Stop();
  bool IsRunning() { return m_child.IsRunning(); }

  const std::string &Address() const { return m_strAddress; }
  std::string Endpoint() const;
  pid_t Pid() const { return m_child.Pid(); }
  const std::string &RunDirectory() const { return m_dir.Path(); }
  const std::string &Error() const { return m_strError; }
  // The community of each data file, in the order given.
  const std::vector<std::string> &Communities() const { return m_vCommunities; }
  Environment ToolEnvironment() const;

 private:
  SnmpsimOptions m_options;
  TempDir m_dir;
  std::unique_ptr<LoopbackLease> m_upLease;
  ChildProcess m_child;
  std::string m_strAddress;
  std::string m_strError;
  std::vector<std::string> m_vCommunities;
};

// The project's own printer data file (tests/fixtures/printers).
std::string TestPrinterDataFile();
// Where the recorded walks of real printers live: beside the project, as
// the team's shared folder; empty when they are not there.
std::string RecordingsDirectory();

// Runs net-snmp's snmpget (SNMPv1, numeric OIDs, 1 s, one retry) and
// returns its exit status; output gets what it printed.
int RunSnmpGet(const std::string &endpoint, const std::string &community, const std::string &oid,
               const Environment &env, std::string &output);

}  // namespace peers
