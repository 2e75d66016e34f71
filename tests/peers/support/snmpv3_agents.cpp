// snmpd and snmpsimd as private SNMPv3 agents of the peer tests.
#include "snmpv3_agents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace peers {

namespace {

constexpr char kSimCommunity[] = "1.3.6.1.6.1.1.0";  // snmpsim: the file of endpoint 0

// The counters, in the order of AgentCounters.
const std::vector<std::string> kCounterOids = {
    "1.3.6.1.2.1.11.1.0",       // snmpInPkts
    "1.3.6.1.2.1.11.4.0",       // snmpInBadCommunityNames
    "1.3.6.1.2.1.11.15.0",      // snmpInGetRequests
    "1.3.6.1.2.1.11.16.0",      // snmpInGetNexts
    "1.3.6.1.2.1.11.17.0",      // snmpInSetRequests
    "1.3.6.1.6.3.15.1.1.2.0",   // usmStatsNotInTimeWindows
    "1.3.6.1.6.3.15.1.1.3.0",   // usmStatsUnknownUserNames
    "1.3.6.1.6.3.15.1.1.4.0",   // usmStatsUnknownEngineIDs
    "1.3.6.1.6.3.15.1.1.5.0",   // usmStatsWrongDigests
    "1.3.6.1.6.3.15.1.1.6.0",   // usmStatsDecryptionErrors
};

std::string Lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &line : lines) text += line + "\n";
  return text;
}

std::string LogTail(const std::string &path) {
  const std::string log = ReadFileText(path);
  constexpr size_t kTail = 2000;
  return log.size() > kTail ? log.substr(log.size() - kTail) : log;
}

std::vector<unsigned> OidArcs(const std::string &line) {
  std::vector<unsigned> arcs;
  std::istringstream in(line.substr(0, line.find('|')));
  std::string arc;
  while (std::getline(in, arc, '.')) arcs.push_back(static_cast<unsigned>(std::stoul(arc)));
  return arcs;
}

}  // namespace

AgentCounters AgentCounters::Since(const AgentCounters &before) const {
  AgentCounters d;
  d.inPkts = inPkts - before.inPkts - 1;
  d.inBadCommunityNames = inBadCommunityNames - before.inBadCommunityNames;
  d.inGetRequests = inGetRequests - before.inGetRequests - 1;
  d.inGetNexts = inGetNexts - before.inGetNexts;
  d.inSetRequests = inSetRequests - before.inSetRequests;
  d.notInTimeWindows = notInTimeWindows - before.notInTimeWindows;
  d.unknownUserNames = unknownUserNames - before.unknownUserNames;
  d.unknownEngineIds = unknownEngineIds - before.unknownEngineIds;
  d.wrongDigests = wrongDigests - before.wrongDigests;
  d.decryptionErrors = decryptionErrors - before.decryptionErrors;
  return d;
}

// ---- snmpd ----

Snmpv3Agent::Snmpv3Agent(Snmpv3AgentOptions options) : m_options(std::move(options)), m_dir("v2coms-snmpv3-") {}

Snmpv3Agent::~Snmpv3Agent() {
  Stop();
  m_upLease.reset();
}

std::string Snmpv3Agent::Endpoint() const { return "udp:" + m_strAddress + ":161"; }

Environment Snmpv3Agent::ToolEnvironment() const {
  // Made beforehand, so the tools do not announce that they made them.
  const std::string toolDir = m_dir.Path() + "/tools";
  mkdir(toolDir.c_str(), 0700);
  mkdir((toolDir + "/cert_indexes").c_str(), 0700);
  return {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", toolDir}, {"SNMPCONFPATH", toolDir}};
}

bool Snmpv3Agent::Start() {
  const std::string program = FindProgram("snmpd");
  if (program.empty()) {
    m_strError = "snmpd is not installed (package snmpd)";
    return false;
  }
  if (m_dir.Path().empty()) {
    m_strError = "cannot make a temporary directory";
    return false;
  }
  if (!m_upLease) {
    m_upLease = std::make_unique<LoopbackLease>(kSnmpv3AgentThirdOctet, 161);
    m_strAddress = m_upLease->Address();
  }
  if (m_strAddress.empty()) {
    m_strError = "no free address in 127.0.6.0/24";
    return false;
  }

  const std::string &run = m_dir.Path();
  const std::string persist = run + "/persist";
  const std::string conf = run + "/snmpd.conf";
  const std::string persistConf = persist + "/snmpd.conf";
  mkdir(persist.c_str(), 0700);
  std::vector<std::string> config = {std::string("rocommunity ") + kCounterCommunity + " 127.0.0.0/8",
                                     "dontLogTCPWrappersConnects yes"};
  if (m_options.v1Communities) {
    config.push_back("rocommunity public 127.0.0.0/8");
    config.push_back("rwcommunity private 127.0.0.0/8");
  }
  if (!m_options.engineIdText.empty()) config.push_back("engineID " + m_options.engineIdText);
  std::vector<std::string> persistent;
  for (const UsmUser &user : m_options.users) {
    config.push_back("rwuser " + user.name + " priv");
    persistent.push_back("createUser " + user.name + " " + user.authProtocol + " \"" + user.authPassphrase +
                         "\" DES \"" + user.privPassphrase + "\"");
  }
  config.insert(config.end(), m_options.config.begin(), m_options.config.end());
  // The persistent file is written afresh at every start: snmpd rewrites it
  // at exit (keys and engine id included).
  if (!WriteFileText(conf, Lines(config), 0600) || !WriteFileText(persistConf, Lines(persistent), 0600)) {
    m_strError = "cannot write the agent's configuration in " + run;
    return false;
  }

  // -C: no default configuration, so the persistent file is named too;
  // -I -smux: no SMUX listener on TCP 199.
  const std::vector<std::string> argv = {
      program, "-f", "-Lo", "-C", "-c", conf + "," + persistConf, "-p", run + "/snmpd.pid", "-I", "-smux",
      Endpoint()};
  const Environment env = {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", persist}};
  const std::string log = run + "/snmpd.log";
  if (!m_child.Start(argv, env, log, m_strError)) return false;
  if (!WaitUntilAnswering(m_child, m_strAddress, 161, kCounterCommunity, m_options.startTimeout)) {
    m_child.Stop();
    m_strError = "snmpd on " + Endpoint() + " did not answer; its log:\n" + LogTail(log);
    return false;
  }
  return true;
}

void Snmpv3Agent::Stop() { m_child.Stop(); }

bool Snmpv3Agent::ReadCounters(AgentCounters &out) const {
  std::vector<std::string> argv = {FindProgram("snmpget"), "-v1", "-c", kCounterCommunity, "-Oqv", "-t", "1",
                                   "-r", "2", Endpoint()};
  argv.insert(argv.end(), kCounterOids.begin(), kCounterOids.end());
  std::string output;
  if (RunCommand(argv, ToolEnvironment(), output) != 0) return false;
  // The tool may say first that it made its persistent directory: only
  // the lines that are whole numbers count.
  std::vector<int64_t> numbers;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    size_t used = 0;
    try {
      const int64_t number = std::stoll(line, &used);
      if (used == line.size()) numbers.push_back(number);
    } catch (...) {
    }
  }
  int64_t *fields[] = {&out.inPkts,           &out.inBadCommunityNames, &out.inGetRequests, &out.inGetNexts,
                       &out.inSetRequests,    &out.notInTimeWindows,    &out.unknownUserNames,
                       &out.unknownEngineIds, &out.wrongDigests,        &out.decryptionErrors};
  if (numbers.size() != std::size(fields)) return false;
  for (size_t i = 0; i < numbers.size(); ++i) *fields[i] = numbers[i];
  return true;
}

// ---- snmpsim ----

Snmpv3SimAgent::Snmpv3SimAgent(UsmUser user, std::vector<std::string> records)
    : m_user(std::move(user)), m_vRecords(std::move(records)), m_dir("v2coms-snmpv3sim-") {}

Snmpv3SimAgent::~Snmpv3SimAgent() { Stop(); }

bool Snmpv3SimAgent::Start() {
  const std::string program = FindProgram("snmpsimd");
  if (program.empty()) {
    m_strError = "snmpsimd is not installed (package snmpsim)";
    return false;
  }
  if (m_dir.Path().empty()) {
    m_strError = "cannot make a temporary directory";
    return false;
  }
  m_upLease = std::make_unique<LoopbackLease>(kSnmpv3SimThirdOctet, 161);
  m_strAddress = m_upLease->Address();
  if (m_strAddress.empty()) {
    m_strError = "no free address in 127.0.7.0/24";
    return false;
  }
  // As root snmpsimd binds and then runs as nobody, who must read the data
  // and write the cache. Records must be in OID order.
  const std::string &run = m_dir.Path();
  const std::string data = run + "/data";
  const std::string cache = run + "/cache";
  chmod(run.c_str(), 0755);
  mkdir(data.c_str(), 0755);
  mkdir(cache.c_str(), 0777);
  chmod(cache.c_str(), 0777);
  std::vector<std::string> sorted = m_vRecords;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string &a, const std::string &b) { return OidArcs(a) < OidArcs(b); });
  if (!WriteFileText(data + "/" + kSimCommunity + ".snmprec", Lines(sorted), 0644)) {
    m_strError = "cannot write the data file";
    return false;
  }
  std::vector<std::string> argv = {program,
                                   "--data-dir=" + data,
                                   "--agent-udpv4-endpoint=" + m_strAddress + ":161",
                                   "--cache-dir=" + cache,
                                   "--logging-method=null",
                                   "--v3-user=" + m_user.name,
                                   "--v3-auth-key=" + m_user.authPassphrase,
                                   "--v3-auth-proto=" + m_user.authProtocol,
                                   "--v3-priv-key=" + m_user.privPassphrase,
                                   "--v3-priv-proto=DES"};
  if (geteuid() == 0) {
    argv.push_back("--process-user=nobody");
    argv.push_back("--process-group=nogroup");
  }
  const std::string log = run + "/snmpsim.log";
  if (!m_child.Start(argv, {}, log, m_strError)) return false;
  if (!WaitUntilAnswering(m_child, m_strAddress, 161, kSimCommunity, std::chrono::seconds(30))) {
    m_child.Stop();
    m_strError = "snmpsimd on " + m_strAddress + " did not answer; its log:\n" + LogTail(log);
    return false;
  }
  return true;
}

void Snmpv3SimAgent::Stop() {
  m_child.Stop();
  m_upLease.reset();
}

}  // namespace peers
