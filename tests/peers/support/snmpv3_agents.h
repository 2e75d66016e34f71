// SNMPv3 agents for the peer tests, each a private process on its own
// loopback address and port 161, stopped by the fixture:
// - Snmpv3Agent: net-snmp's snmpd with SNMPv3 users (authPriv, SHA or MD5
//   with DES), SNMPv1 communities only when asked for, and a counter
//   community that only the tests use, to read the agent's own counters;
// - Snmpv3SimAgent: snmpsim serving given records to one SNMPv3 user, for
//   value types snmpd cannot be told to serve (TimeTicks 12345, Counter64,
//   long strings).
// Addresses come from 127.0.6.x (snmpd) and 127.0.7.x (snmpsim).
#pragma once

#include "peer_process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

inline constexpr int kSnmpv3AgentThirdOctet = 6;
inline constexpr int kSnmpv3SimThirdOctet = 7;
// The read community of the counters; the library never sends it, so an
// agent without SNMPv1 communities stays silent for the library.
inline constexpr char kCounterCommunity[] = "v2coms-counters";

// One SNMPv3 user (authPriv, DES privacy). Pass phrases need 8 characters.
struct UsmUser {
  std::string name;
  std::string authProtocol;  // "SHA" or "MD5"
  std::string authPassphrase;
  std::string privPassphrase;
};

struct Snmpv3AgentOptions {
  // "public" (read) and "private" (write) for 127.0.0.0/8.
  bool v1Communities = false;
  std::vector<UsmUser> users;
  // Lines appended to snmpd.conf (override lines, views...).
  std::vector<std::string> config;
  // snmpd's "engineID" text; empty: the engine id snmpd makes itself.
  std::string engineIdText;
  std::chrono::milliseconds startTimeout{10000};
};

// The agent's counters that tell what reached it.
struct AgentCounters {
  int64_t inPkts = 0;               // snmpInPkts: every message
  int64_t inBadCommunityNames = 0;  // SNMPv1 with an unknown community
  int64_t inGetRequests = 0;        // GetRequest PDUs processed
  int64_t inGetNexts = 0;
  int64_t inSetRequests = 0;
  int64_t notInTimeWindows = 0;  // usmStats...
  int64_t unknownUserNames = 0;
  int64_t unknownEngineIds = 0;  // engine discovery probes
  int64_t wrongDigests = 0;
  int64_t decryptionErrors = 0;

  // What arrived between before and this reading, without the reading
  // itself (one GetRequest of the counter community).
  AgentCounters Since(const AgentCounters &before) const;
};

class Snmpv3Agent {
 public:
  explicit Snmpv3Agent(Snmpv3AgentOptions options);
  ~Snmpv3Agent();
  Snmpv3Agent(const Snmpv3Agent &) = delete;
  Snmpv3Agent &operator=(const Snmpv3Agent &) = delete;

  // Starts the agent (again after Stop: same address, fresh persistent
  // state) and waits until the counter community answers.
  bool Start();
  void Stop();
  // Options to change between Stop and Start.
  Snmpv3AgentOptions &Options() { return m_options; }

  const std::string &Address() const { return m_strAddress; }
  std::string Endpoint() const;
  pid_t Pid() const { return m_child.Pid(); }
  const std::string &Error() const { return m_strError; }
  Environment ToolEnvironment() const;

  // Reads the counters with net-snmp's snmpget (SNMPv1, counter community).
  bool ReadCounters(AgentCounters &out) const;

 private:
  Snmpv3AgentOptions m_options;
  TempDir m_dir;
  std::unique_ptr<LoopbackLease> m_upLease;
  ChildProcess m_child;
  std::string m_strAddress;
  std::string m_strError;
};

class Snmpv3SimAgent {
 public:
  // records: snmprec lines ("OID|TAG|VALUE"), in any order.
  Snmpv3SimAgent(UsmUser user, std::vector<std::string> records);
  ~Snmpv3SimAgent();
  Snmpv3SimAgent(const Snmpv3SimAgent &) = delete;
  Snmpv3SimAgent &operator=(const Snmpv3SimAgent &) = delete;

  bool Start();
  void Stop();
  const std::string &Address() const { return m_strAddress; }
  const std::string &Error() const { return m_strError; }

 private:
  UsmUser m_user;
  std::vector<std::string> m_vRecords;
  TempDir m_dir;
  std::unique_ptr<LoopbackLease> m_upLease;
  ChildProcess m_child;
  std::string m_strAddress;
  std::string m_strError;
};

}  // namespace peers
