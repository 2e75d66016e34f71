// snmpd and snmpsimd as private agents of the peer tests.
#include "snmp_agents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace peers {

namespace {

// The one IPv6 loopback endpoint of all test processes.
constexpr char kIPv6LeaseName[] = "udp6-loopback-161";
constexpr auto kIPv6LeaseWait = std::chrono::seconds(60);
constexpr char kCommunityRead[] = "public";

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

// Environment of net-snmp tools: no MIB files, no user configuration, and
// a persistent directory of their own.
Environment NetSnmpToolEnvironment(const std::string &runDir) {
  const std::string toolDir = runDir + "/tools";
  mkdir(toolDir.c_str(), 0700);
  return {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", toolDir}, {"SNMPCONFPATH", toolDir}};
}

}  // namespace

// ---- snmpd ----

SnmpdAgent::SnmpdAgent(SnmpdOptions options) : m_options(std::move(options)), m_dir("v2coms-snmpd-") {}

SnmpdAgent::~SnmpdAgent() {
  Stop();
}

std::string SnmpdAgent::Endpoint() const {
  return m_options.ipv6 ? "udp6:[" + m_strAddress + "]:" + std::to_string(kSnmpPort)
                        : "udp:" + m_strAddress + ":" + std::to_string(kSnmpPort);
}

Environment SnmpdAgent::ToolEnvironment() const {
  return NetSnmpToolEnvironment(m_dir.Path());
}

bool SnmpdAgent::Start() {
  const std::string program = FindProgram("snmpd");
  if (program.empty()) {
    m_strError = "snmpd is not installed (package snmpd)";
    return false;
  }
  if (m_dir.Path().empty()) {
    m_strError = "cannot make a temporary directory";
    return false;
  }
  if (m_options.ipv6) {
    m_upIPv6Lease = std::make_unique<NamedLease>(kIPv6LeaseName, kIPv6LeaseWait);
    if (!m_upIPv6Lease->Held()) {
      m_strError = "[::1]:161 stayed taken by another test";
      return false;
    }
    m_strAddress = "::1";
  } else {
    m_upLease = std::make_unique<LoopbackLease>(kSnmpdThirdOctet, kSnmpPort);
    m_strAddress = m_upLease->Address();
    if (m_strAddress.empty()) {
      m_strError = "no free address in 127.0.3.0/24";
      return false;
    }
  }

  const std::string &run = m_dir.Path();
  const std::string persist = run + "/persist";
  const std::string conf = run + "/snmpd.conf";
  const std::string persistConf = persist + "/snmpd.conf";
  mkdir(persist.c_str(), 0700);
  std::vector<std::string> config = {
      "rocommunity  public   127.0.0.0/8", "rwcommunity  private  127.0.0.0/8",
      "rocommunity6 public   ::1/128",     "rwcommunity6 private  ::1/128",
      "dontLogTCPWrappersConnects yes",
  };
  config.insert(config.end(), m_options.config.begin(), m_options.config.end());
  if (!WriteFileText(conf, Lines(config), 0600) ||
      !WriteFileText(persistConf, Lines(m_options.persistent), 0600)) {
    m_strError = "cannot write the agent's configuration in " + run;
    return false;
  }

  // -C: no default configuration, so the persistent file is named too;
  // -I -smux: no SMUX listener on TCP 199.
  const std::vector<std::string> argv = {
      program, "-f",    "-Lo",     "-C", "-c", conf + "," + persistConf, "-p", run + "/snmpd.pid",
      "-I",    "-smux", Endpoint()};
  const Environment env = {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", persist}};
  const std::string log = run + "/snmpd.log";
  if (!m_child.Start(argv, env, log, m_strError)) return false;
  if (!WaitUntilAnswering(m_child, m_strAddress, kSnmpPort, kCommunityRead, m_options.startTimeout)) {
    m_child.Stop();
    m_strError = "snmpd on " + Endpoint() + " did not answer; its log:\n" + LogTail(log);
    return false;
  }
  return true;
}

void SnmpdAgent::Stop() {
  m_child.Stop();
  m_upIPv6Lease.reset();
  m_upLease.reset();
}

// ---- snmpsim ----

SnmpsimAgent::SnmpsimAgent(SnmpsimOptions options)
    : m_options(std::move(options)), m_dir("v2coms-snmpsim-") {}

SnmpsimAgent::~SnmpsimAgent() {
  Stop();
}

std::string SnmpsimAgent::Endpoint() const {
  return "udp:" + m_strAddress + ":" + std::to_string(kSnmpPort);
}

Environment SnmpsimAgent::ToolEnvironment() const {
  return NetSnmpToolEnvironment(m_dir.Path());
}

bool SnmpsimAgent::Start() {
  const std::string program = FindProgram("snmpsimd");
  if (program.empty()) {
    m_strError = "snmpsimd is not installed (package snmpsim)";
    return false;
  }
  if (m_dir.Path().empty() || m_options.dataFiles.empty()) {
    m_strError = m_dir.Path().empty() ? "cannot make a temporary directory" : "no data file given";
    return false;
  }
  m_upLease = std::make_unique<LoopbackLease>(kSnmpsimThirdOctet, kSnmpPort);
  m_strAddress = m_upLease->Address();
  if (m_strAddress.empty()) {
    m_strError = "no free address in 127.0.4.0/24";
    return false;
  }

  // As root snmpsimd binds and then runs as nobody, who must read the data
  // and write the cache.
  const std::string &run = m_dir.Path();
  const std::string data = run + "/data";
  const std::string cache = run + "/cache";
  chmod(run.c_str(), 0755);
  mkdir(data.c_str(), 0755);
  mkdir(cache.c_str(), 0777);
  chmod(cache.c_str(), 0777);
  m_vCommunities.clear();
  for (const auto &file : m_options.dataFiles) {
    const std::filesystem::path source(file);
    const std::string target = data + "/" + source.filename().string();
    std::error_code error;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error || chmod(target.c_str(), 0644) != 0) {
      m_strError = "cannot copy " + file + ": " + error.message();
      return false;
    }
    m_vCommunities.push_back(source.stem().string());
  }

  std::vector<std::string> argv = {program, "--data-dir=" + data,
                                   "--agent-udpv4-endpoint=" + m_strAddress + ":" + std::to_string(kSnmpPort),
                                   "--cache-dir=" + cache, "--logging-method=null"};
  if (geteuid() == 0) {
    argv.push_back("--process-user=nobody");
    argv.push_back("--process-group=nogroup");
  }
  const std::string log = run + "/snmpsim.log";
  if (!m_child.Start(argv, {}, log, m_strError)) return false;
  if (!WaitUntilAnswering(m_child, m_strAddress, kSnmpPort, m_vCommunities.front(), m_options.startTimeout)) {
    m_child.Stop();
    m_strError = "snmpsimd on " + Endpoint() + " did not answer; its log:\n" + LogTail(log);
    return false;
  }
  return true;
}

void SnmpsimAgent::Stop() {
  m_child.Stop();
  m_upLease.reset();
}

std::string TestPrinterDataFile() {
  return std::string(V2_SOURCE_DIR) + "/tests/fixtures/printers/testprinter.snmprec";
}

int RunSnmpGet(const std::string &endpoint, const std::string &community, const std::string &oid,
               const Environment &env, std::string &output) {
  const std::string program = FindProgram("snmpget");
  if (program.empty()) {
    output = "snmpget is not installed (package snmp)";
    return -1;
  }
  return RunCommand({program, "-v1", "-c", community, "-On", "-t", "1", "-r", "1", endpoint, oid}, env,
                    output);
}

}  // namespace peers
