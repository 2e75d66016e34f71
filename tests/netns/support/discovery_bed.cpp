// The discovery test bed: namespaces, agents and the broadcast rule.
#include "netns/support/discovery_bed.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace netns {

namespace {

using Clock = std::chrono::steady_clock;

// Turns the subnet-directed broadcast into a request to the device's own
// address before any agent sees it: Debian's snmpd does not answer
// directed broadcasts, and agents bound to their unicast address do not
// receive them. The agent then answers from its own address, as a printer
// does.
std::string BroadcastRule(const std::string &address) {
  return "table ip v2t_bcast {\n"
         "  chain pre {\n"
         "    type filter hook prerouting priority raw; policy accept;\n"
         "    ip daddr " +
         std::string(kDiscoveryBroadcast) + " udp dport 161 notrack ip daddr set " + address +
         "\n"
         "  }\n"
         "}\n";
}

// The community is accepted from the bed's /24 only, so whoever asks needs an address there. The
// override lines answer in place of snmpd's own values, and sysName is the namespace name, which
// tells several such devices apart.
std::string SnmpdConfig(const std::string &name) {
  // A network agent made into a printer: its own sysObjectID, a model in
  // hrDeviceDescr.1 and one Printer-MIB object.
  return "rocommunity public 10.77.0.0/24\n"
         "sysobjectid .1.3.6.1.4.1.99999.1.5.310\n"
         "sysName " +
         name +
         "\n"
         "sysLocation Annex, shelf 3\n"
         "sysContact Help Desk\n"
         "override .1.3.6.1.2.1.25.3.2.1.3.1 octet_str \"V2Test NetAgent 310\"\n"
         "override .1.3.6.1.2.1.43.5.1.1.1.1 uinteger 5\n"
         "override .1.3.6.1.2.1.43.15.1.1.2.1.1 integer 3\n"
         "dontLogTCPWrappersConnects yes\n";
}

}  // namespace

std::string PrinterFixture(const std::string &file) {
  // Nothing checks here that the file exists; a wrong name shows up later, for snmpsim as the
  // "cannot copy" error of StartSnmpsim.
  return std::string(V2_SOURCE_DIR) + "/tests/fixtures/printers/" + file;
}

DiscoveryBed::DiscoveryBed(const std::vector<DiscoveryDevice> &devices) : m_vDevices(devices) {
  m_env = LibraryEnvironment(m_scratch, "");
  m_upBed = std::make_unique<TestBed>();
  // An early return leaves Ok() false. The reason is in m_strError or, while that is empty, in the
  // TestBed's own error, to which Error() falls back.
  if (!m_upBed->Ok()) return;
  // The scanner has to exist before the devices: StartSnmpsim and WaitForAgent send their test
  // requests from its namespace.
  if (!m_upBed->AddHost("scanner", {std::string(kDiscoveryScanner) + "/24"}) ||
      !m_upBed->SetHosts("scanner", {})) {
    return;
  }
  for (const DiscoveryDevice &device : devices) {
    if (!StartDevice(device)) return;
  }
  // snmpd and the light agents were only started above, so their start-up times overlap while this
  // loop waits; snmpsim was waited for in StartDevice.
  for (const DiscoveryDevice &device : devices) {
    if (!WaitForAgent(device)) {
      m_strError = "the agent of " + device.strName + " (" + device.strAddress + ") does not answer";
      return;
    }
  }
}

bool DiscoveryBed::StartDevice(const DiscoveryDevice &device) {
  TestBed &bed = *m_upBed;
  if (!bed.AddHost(device.strName, {device.strAddress + "/24"}) || !bed.SetHosts(device.strName, {}) ||
      !bed.Nft(device.strName, BroadcastRule(device.strAddress))) {
    return false;
  }
  const std::string dir = m_scratch.Path() + "/" + device.strName;
  std::error_code error;
  std::filesystem::create_directories(dir + "/persist", error);
  std::shared_ptr<BackgroundProcess> agent;
  switch (device.eAgent) {
    // Such a device still has its address and broadcast rule, so it is a reachable host with no
    // agent started on it.
    case DiscoveryDevice::Agent::None:
      return true;
    case DiscoveryDevice::Agent::Snmpsim:
      agent = bed.StartSnmpsim(device.strName, device.strAddress, PrinterFixture(device.strDataFile),
                               "public", m_scratch, "scanner");
      break;
    case DiscoveryDevice::Agent::Snmpd: {
      // The temporary stream closes at the end of this statement, so the configuration is written
      // out before snmpd starts.
      std::ofstream(dir + "/snmpd.conf") << SnmpdConfig(device.strName);
      agent = bed.Start(device.strName,
                        {"snmpd", "-f", "-Lo", "-C", "-c", dir + "/snmpd.conf", "-p", dir + "/snmpd.pid",
                         "-I", "-smux", "udp:" + device.strAddress + ":161"},
                        dir + "/snmpd.log", {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", dir + "/persist"}});
      break;
    }
    case DiscoveryDevice::Agent::Light: {
      std::vector<std::string> argv = {HelperPath("discovery_agent"), "--file",
                                       PrinterFixture(device.strDataFile)};
      argv.insert(argv.end(), device.vAgentArgs.begin(), device.vAgentArgs.end());
      // WaitForAgent builds the same log path by itself; the two must stay equal.
      agent = bed.Start(device.strName, argv, dir + "/agent.log");
      break;
    }
  }
  if (!agent) {
    if (m_strError.empty()) m_strError = "cannot start the agent of " + device.strName + ": " + bed.Error();
    return false;
  }
  // The TestBed keeps only a weak reference. Without this one the agent would be stopped as soon
  // as the local pointer goes out of scope.
  m_vAgents.push_back(agent);
  return true;
}

bool DiscoveryBed::WaitForAgent(const DiscoveryDevice &device) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  const std::string log = m_scratch.Path() + "/" + device.strName + "/agent.log";
  // Each device gets ten seconds of its own. A break below leaves only the switch, so an agent
  // that is not ready leads to the sleep and another try.
  while (Clock::now() < deadline) {
    switch (device.eAgent) {
      case DiscoveryDevice::Agent::None:
      case DiscoveryDevice::Agent::Snmpsim:  // StartSnmpsim waited already
        return true;
      case DiscoveryDevice::Agent::Snmpd:
        if (m_upBed->SnmpAnswers("scanner", device.strAddress, "public")) return true;
        break;
      case DiscoveryDevice::Agent::Light: {
        // The light agent says "ready" once bound; a misbehaving one would
        // not pass an SNMP check.
        std::ifstream in(log);
        // The log is opened afresh on each pass and holds stderr as well as stdout, so "ready"
        // must be the first line the agent prints on either.
        std::string first;
        if (std::getline(in, first) && first == "ready") return true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

CommandResult DiscoveryBed::Probe(const std::vector<std::string> &args, std::chrono::milliseconds timeout) {
  return ProbeIn("scanner", args, timeout);
}

CommandResult DiscoveryBed::ProbeIn(const std::string &ns, const std::vector<std::string> &args,
                                    std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = {HelperPath("discovery_probe")};
  argv.insert(argv.end(), args.begin(), args.end());
  return m_upBed->Exec(ns, argv, m_env, timeout);
}

CommandResult DiscoveryBed::V2coms(const std::vector<std::string> &args, std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = {HelperPath("v2coms")};
  argv.insert(argv.end(), args.begin(), args.end());
  return m_upBed->Exec("scanner", argv, m_env, timeout);
}

void DiscoveryBed::ClearRegistry() {
  std::error_code ignored;
  std::filesystem::remove_all(m_scratch.Path() + "/registry", ignored);
  // The folder is made again because V2COMS_REGISTRY_DIR in m_env still points to it.
  std::filesystem::create_directories(m_scratch.Path() + "/registry", ignored);
}

bool DiscoveryBed::AddLossAtDevices(int percent) {
  for (const DiscoveryDevice &device : m_vDevices) {
    // The drop happens at the input hook, after BroadcastRule has rewritten the address, so direct
    // and broadcast requests are both subject to it. A failure stops the loop and leaves the
    // earlier devices with their rule.
    if (!m_upBed->AddPacketLoss(device.strName, "udp dport 161", percent)) return false;
  }
  return true;
}

}  // namespace netns
