// snmpd and snmpsimd as private SNMPv3 agents of the peer tests.
#include "snmpv3_agents.h"

#include "snmp_agent_launch.h"

#include <algorithm>
#include <sstream>

namespace peers {

namespace {

// Provides two private SNMPv3 agents: snmpd with users created from passphrases, and snmpsimd
// serving the caller's records to one user. Each Start turns the options into a launch structure
// and leaves spawning and waiting to the shared launch helpers. Both agents also answer a plain
// community, because the wait for readiness asks with SNMPv1. On snmpd that community also serves
// ReadCounters; a test takes one reading before its traffic and one after, and Since gives the
// difference without the cost of the reading itself.
constexpr char kSimCommunity[] = "1.3.6.1.6.1.1.0";  // snmpsim: the file of endpoint 0

// The counters, in the order of AgentCounters.
const std::vector<std::string> kCounterOids = {
    "1.3.6.1.2.1.11.1.0",      // snmpInPkts
    "1.3.6.1.2.1.11.4.0",      // snmpInBadCommunityNames
    "1.3.6.1.2.1.11.15.0",     // snmpInGetRequests
    "1.3.6.1.2.1.11.16.0",     // snmpInGetNexts
    "1.3.6.1.2.1.11.17.0",     // snmpInSetRequests
    "1.3.6.1.6.3.15.1.1.2.0",  // usmStatsNotInTimeWindows
    "1.3.6.1.6.3.15.1.1.3.0",  // usmStatsUnknownUserNames
    "1.3.6.1.6.3.15.1.1.4.0",  // usmStatsUnknownEngineIDs
    "1.3.6.1.6.3.15.1.1.5.0",  // usmStatsWrongDigests
    "1.3.6.1.6.3.15.1.1.6.0",  // usmStatsDecryptionErrors
};

// Turns the OID before the first '|' into numbers, so that records sort by value: "1.3.10|2|5"
// gives {1, 3, 10}, which follows {1, 3, 9}, while as text "1.3.10" would come before "1.3.9". A
// line without '|' is parsed whole. A part that is not a number, such as the empty one before a
// leading dot, makes stoul throw.
std::vector<unsigned> OidArcs(const std::string &line) {
  std::vector<unsigned> arcs;
  std::istringstream in(line.substr(0, line.find('|')));
  std::string arc;
  while (std::getline(in, arc, '.')) arcs.push_back(static_cast<unsigned>(std::stoul(arc)));
  return arcs;
}

}  // namespace

// Called on the later reading with the earlier one as argument.
AgentCounters AgentCounters::Since(const AgentCounters &before) const {
  AgentCounters d;
  // The later reading is itself one packet with one GetRequest, however many OIDs it asks for. If
  // inPkts was 10 and three requests followed, the next reading shows 14, and 14 - 10 - 1 = 3. The
  // same holds for inGetRequests; the other counters are not moved by a reading.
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

Snmpv3Agent::Snmpv3Agent(Snmpv3AgentOptions options)
    : m_options(std::move(options)), m_dir("v2coms-snmpv3-") {}

Snmpv3Agent::~Snmpv3Agent() {
  Stop();
  // Released after the child has ended, so that nobody else claims the address while snmpd still
  // holds its port.
  m_upLease.reset();
}

std::string Snmpv3Agent::Endpoint() const {
  return "udp:" + m_strAddress + ":161";
}

Environment Snmpv3Agent::ToolEnvironment() const {
  return NetSnmpToolEnvironment(m_dir.Path());
}

bool Snmpv3Agent::Start() {
  SnmpdLaunch launch;
  if (!FindAgentProgram("snmpd", "snmpd", m_dir, launch.program, m_strError)) return false;
  // A restart keeps the address.
  if (!m_upLease && !ClaimAgentAddress(kSnmpv3AgentThirdOctet, m_upLease, m_strAddress, m_strError)) {
    return false;
  }

  launch.runDirectory = m_dir.Path();
  launch.address = m_strAddress;
  launch.endpoint = Endpoint();
  // Added whatever the options say: the wait for readiness and ReadCounters need this community
  // even when v1Communities is off.
  launch.config = {std::string("rocommunity ") + kCounterCommunity + " 127.0.0.0/8",
                   "dontLogTCPWrappersConnects yes"};
  if (m_options.v1Communities) {
    launch.config.push_back("rocommunity public 127.0.0.0/8");
    launch.config.push_back("rwcommunity private 127.0.0.0/8");
  }
  if (!m_options.engineIdText.empty()) launch.config.push_back("engineID " + m_options.engineIdText);
  // A user takes two lines: rwuser grants access, here at level priv, and createUser makes the
  // keys. createUser goes into the persistent file, which StartSnmpd writes afresh, so a restart
  // begins from the passphrases again.
  for (const UsmUser &user : m_options.users) {
    launch.config.push_back("rwuser " + user.name + " priv");
    launch.persistent.push_back("createUser " + user.name + " " + user.authProtocol + " \"" +
                                user.authPassphrase + "\" DES \"" + user.privPassphrase + "\"");
  }
  launch.config.insert(launch.config.end(), m_options.config.begin(), m_options.config.end());
  launch.community = kCounterCommunity;
  launch.startTimeout = m_options.startTimeout;
  return StartSnmpd(launch, m_child, m_strError);
}

void Snmpv3Agent::Stop() {
  // The lease is kept, so a later Start comes up at the same address.
  m_child.Stop();
}

bool Snmpv3Agent::ReadCounters(AgentCounters &out) const {
  // -Oqv prints bare values, one to a line in the order asked, which lets the lines be matched to
  // the fields by position.
  std::vector<std::string> argv = {
      FindProgram("snmpget"), "-v1", "-c", kCounterCommunity, "-Oqv", "-t", "1", "-r", "2", Endpoint()};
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
      // "42" uses both of its characters and counts; "12 packets" stops after 2 of 10 and is
      // dropped; a line without a leading number throws and is dropped as well.
      if (used == line.size()) numbers.push_back(number);
    } catch (...) {
    }
  }
  // The order must match kCounterOids entry for entry. A swap would go unnoticed, since only the
  // number of values is checked.
  int64_t *fields[] = {&out.inPkts,           &out.inBadCommunityNames, &out.inGetRequests,
                       &out.inGetNexts,       &out.inSetRequests,       &out.notInTimeWindows,
                       &out.unknownUserNames, &out.unknownEngineIds,    &out.wrongDigests,
                       &out.decryptionErrors};
  // A missing or surplus number would shift the values into the wrong fields, so the reading fails
  // as a whole and out stays untouched.
  if (numbers.size() != std::size(fields)) return false;
  for (size_t i = 0; i < numbers.size(); ++i) *fields[i] = numbers[i];
  return true;
}

// ---- snmpsim ----

Snmpv3SimAgent::Snmpv3SimAgent(UsmUser user, std::vector<std::string> records)
    : m_user(std::move(user)), m_vRecords(std::move(records)), m_dir("v2coms-snmpv3sim-") {}

Snmpv3SimAgent::~Snmpv3SimAgent() {
  Stop();
}

bool Snmpv3SimAgent::Start() {
  SnmpsimLaunch launch;
  if (!FindAgentProgram("snmpsimd", "snmpsim", m_dir, launch.program, m_strError)) return false;
  // Claimed anew at each start, unlike in Snmpv3Agent, so the address can differ after a restart.
  if (!ClaimAgentAddress(kSnmpv3SimThirdOctet, m_upLease, m_strAddress, m_strError)) return false;
  // Records must be in OID order.
  const std::string data = PrepareSnmpsimData(m_dir.Path());
  std::vector<std::string> sorted = m_vRecords;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string &a, const std::string &b) { return OidArcs(a) < OidArcs(b); });
  // snmpsim takes the file name without .snmprec as the community, so the probe below asks with
  // the same constant.
  if (!WriteFileText(data + "/" + kSimCommunity + ".snmprec", JoinLines(sorted), 0644)) {
    m_strError = "cannot write the data file";
    return false;
  }
  launch.runDirectory = m_dir.Path();
  launch.address = m_strAddress;
  launch.extraArguments = {"--v3-user=" + m_user.name, "--v3-auth-key=" + m_user.authPassphrase,
                           "--v3-auth-proto=" + m_user.authProtocol, "--v3-priv-key=" + m_user.privPassphrase,
                           "--v3-priv-proto=DES"};
  launch.community = kSimCommunity;
  launch.startTimeout = std::chrono::seconds(30);
  return StartSnmpsim(launch, m_child, m_strError);
}

void Snmpv3SimAgent::Stop() {
  m_child.Stop();
  // Given back once the child has ended, when its port is free for the next claim.
  m_upLease.reset();
}

}  // namespace peers
