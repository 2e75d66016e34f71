// snmpd and snmpsimd as private agents of the peer tests.
#include "snmp_agents.h"

#include "snmp_agent_launch.h"

#include <sys/stat.h>

#include <filesystem>

namespace peers {

namespace {

// The one IPv6 loopback endpoint of all test processes.
constexpr char kIPv6LeaseName[] = "udp6-loopback-161";
// The holder keeps the endpoint for as long as its agent exists, so a waiting test may have to sit
// out another test's whole use of it.
constexpr auto kIPv6LeaseWait = std::chrono::seconds(60);
// Must match the read community in the rocommunity lines of SnmpdAgent::Start(), as the start
// probe uses it.
constexpr char kCommunityRead[] = "public";

}  // namespace

// ---- snmpd ----

SnmpdAgent::SnmpdAgent(SnmpdOptions options) : m_options(std::move(options)), m_dir("v2coms-snmpd-") {}

SnmpdAgent::~SnmpdAgent() {
  Stop();
}

// Needs the address that Start() sets; before that the host part is empty. IPv6 addresses take
// brackets to keep their colons apart from the port's.
std::string SnmpdAgent::Endpoint() const {
  return m_options.ipv6 ? "udp6:[" + m_strAddress + "]:" + std::to_string(kSnmpPort)
                        : "udp:" + m_strAddress + ":" + std::to_string(kSnmpPort);
}

Environment SnmpdAgent::ToolEnvironment() const {
  return NetSnmpToolEnvironment(m_dir.Path());
}

bool SnmpdAgent::Start() {
  std::string program;
  if (!FindAgentProgram("snmpd", "snmpd", m_dir, program, m_strError)) return false;
  if (m_options.ipv6) {
    // There is only one ::1, so IPv6 agents take turns through a named lock, whereas IPv4 agents
    // get an address each.
    m_upIPv6Lease = std::make_unique<NamedLease>(kIPv6LeaseName, kIPv6LeaseWait);
    if (!m_upIPv6Lease->Held()) {
      m_strError = "[::1]:161 stayed taken by another test";
      return false;
    }
    m_strAddress = "::1";
  } else if (!ClaimAgentAddress(kSnmpdThirdOctet, m_upLease, m_strAddress, m_strError)) {
    return false;
  }

  SnmpdLaunch launch;
  launch.program = program;
  launch.runDirectory = m_dir.Path();
  launch.address = m_strAddress;
  // Endpoint() reads m_strAddress, so this must come after the address has been claimed.
  launch.endpoint = Endpoint();
  launch.config = {
      "rocommunity  public   127.0.0.0/8", "rwcommunity  private  127.0.0.0/8",
      "rocommunity6 public   ::1/128",     "rwcommunity6 private  ::1/128",
      "dontLogTCPWrappersConnects yes",
  };
  // The caller's lines follow the fixed ones, so the communities for both loopback families are
  // there whatever the options add.
  launch.config.insert(launch.config.end(), m_options.config.begin(), m_options.config.end());
  launch.persistent = m_options.persistent;
  launch.community = kCommunityRead;
  launch.startTimeout = m_options.startTimeout;
  return StartSnmpd(launch, m_child, m_strError);
}

// The child ends before the leases go. The other way round, another test could claim the address
// while this agent still holds the port.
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
  std::string program;
  if (!FindAgentProgram("snmpsimd", "snmpsim", m_dir, program, m_strError)) return false;
  // Start() later takes the first community for its probe, so at least one file is required.
  if (m_options.dataFiles.empty()) {
    m_strError = "no data file given";
    return false;
  }
  if (!ClaimAgentAddress(kSnmpsimThirdOctet, m_upLease, m_strAddress, m_strError)) return false;

  const std::string data = PrepareSnmpsimData(m_dir.Path());
  // Start() can run again after Stop(), and the list must not grow with each run.
  m_vCommunities.clear();
  for (const auto &file : m_options.dataFiles) {
    const std::filesystem::path source(file);
    // Only the file name is kept, so of two sources with the same name in different directories
    // the later one replaces the earlier.
    const std::string target = data + "/" + source.filename().string();
    std::error_code error;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    // The copy takes over the source's permissions, which may keep out the user nobody that
    // snmpsimd runs as under root.
    if (error || chmod(target.c_str(), 0644) != 0) {
      m_strError = "cannot copy " + file + ": " + error.message();
      return false;
    }
    // The community is the name without its last extension: testprinter.snmprec is served as
    // "testprinter".
    m_vCommunities.push_back(source.stem().string());
  }

  SnmpsimLaunch launch;
  launch.program = program;
  launch.runDirectory = m_dir.Path();
  launch.address = m_strAddress;
  launch.community = m_vCommunities.front();
  launch.startTimeout = m_options.startTimeout;
  return StartSnmpsim(launch, m_child, m_strError);
}

void SnmpsimAgent::Stop() {
  // As with snmpd, the process must be gone before its address is released.
  m_child.Stop();
  m_upLease.reset();
}

std::string RecordingsDirectory() {
  for (const std::string &dir : {std::string(V2_SOURCE_DIR) + "/../shared/fixtures/printers",
                                 std::string("/work/shared/fixtures/printers")}) {
    // The overload with an error code returns false for a missing path instead of throwing, so the
    // next candidate gets its turn.
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) return dir;
  }
  return {};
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
  // One second and one retry make about two seconds without an answer, well within RunCommand's
  // default limit of ten. A result of -1 means that snmpget did not run to a normal end; output
  // then has the reason or what was printed.
  return RunCommand({program, "-v1", "-c", community, "-On", "-t", "1", "-r", "1", endpoint, oid}, env,
                    output);
}

}  // namespace peers
