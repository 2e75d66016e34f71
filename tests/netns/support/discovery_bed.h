// The discovery test bed: a scanner namespace and printer namespaces on one
// /24 of the namespace bridge (10.77.0.0/24), each printer served by
// snmpsim, snmpd or the tests' own light agent, and made to answer the
// subnet-directed broadcast. The code under test runs in the scanner
// namespace through the discovery_probe helper or the v2coms program.
#pragma once

#include "netns/support/testbed.h"

#include <memory>
#include <string>
#include <vector>

namespace netns {

inline constexpr char kDiscoveryScanner[] = "10.77.0.2";
inline constexpr char kDiscoveryBroadcast[] = "10.77.0.255";

// One device of the bed.
struct DiscoveryDevice {
  enum class Agent { Snmpsim, Snmpd, Light, None };
  std::string strName;     // namespace name, e.g. "laser"
  std::string strAddress;  // 10.77.0.N
  Agent eAgent = Agent::Light;
  std::string strDataFile;              // tests/fixtures/printers/<file> (Snmpsim and Light)
  std::vector<std::string> vAgentArgs;  // extra discovery_agent options (Light)
};

// A printer data file of the project's tests.
std::string PrinterFixture(const std::string &file);

class DiscoveryBed {
 public:
  explicit DiscoveryBed(const std::vector<DiscoveryDevice> &devices);
  DiscoveryBed(const DiscoveryBed &) = delete;
  DiscoveryBed &operator=(const DiscoveryBed &) = delete;

  bool Ok() const { return m_strError.empty() && m_upBed && m_upBed->Ok(); }
  std::string Error() const {
    return !m_strError.empty() ? m_strError : m_upBed ? m_upBed->Error() : "no bed";
  }

  TestBed &Bed() { return *m_upBed; }
  const ScratchDir &Scratch() const { return m_scratch; }
  // The library's environment for programs in the bed (settings,
  // registry and run directories in the scratch directory).
  const Environment &Env() const { return m_env; }
  // Adds (or replaces) a variable of that environment.
  void SetVariable(const std::string &name, const std::string &value) { m_env[name] = value; }

  // discovery_probe with args, in the scanner namespace (or another).
  CommandResult Probe(const std::vector<std::string> &args,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(40000));
  CommandResult ProbeIn(const std::string &ns, const std::vector<std::string> &args,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // The v2coms program with args, in the scanner namespace.
  CommandResult V2coms(const std::vector<std::string> &args,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

  // Forgets what identification remembered (failed devices, versions),
  // so each run starts alike.
  void ClearRegistry();

  // Drops percent of the SNMP requests each device receives.
  bool AddLossAtDevices(int percent);

 private:
  bool StartDevice(const DiscoveryDevice &device);
  bool WaitForAgent(const DiscoveryDevice &device);

  std::unique_ptr<TestBed> m_upBed;
  ScratchDir m_scratch;
  Environment m_env;
  std::vector<DiscoveryDevice> m_vDevices;
  std::vector<std::shared_ptr<BackgroundProcess>> m_vAgents;
  std::string m_strError;
};

}  // namespace netns
