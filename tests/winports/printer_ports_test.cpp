// The spooler's printer ports on Windows (EnumPortsW and the Standard
// TCP/IP Port monitor's "GetConfigInfo"), run under wine with the stand-in
// monitor tcpmon.dll that scripts/wine_ports.sh installs: the device URIs
// of the ports, the port list and port addresses of TCPMonPort, and the
// networks ExtendSearchAutomatically learns from the printers behind the
// ports (snmpsim agents on loopback addresses the script starts and names
// in V2COMS_WINPORTS_AGENTS, community V2COMS_WINPORTS_COMMUNITY).
#include <platform/printer_ports.h>

#include "commdll/devicediscovery_engine_access.h"
#include "commdll/devicediscovery_recorder.h"
#include "communications/commdll/devicediscovery_internal.h"
#include "winports/support/monitor_ports.h"

#include <v2coms/devicediscovery.h>
#include <v2util/tcpmonport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using discovery_test::Recorder;
using winports::MonitorPorts;
using winports::TcpPort;
using Protocol = TcpPort::Protocol;

// A loopback address that no agent serves: its printer never answers.
constexpr char kDeadAddress[] = "127.0.13.250";

std::string EnvironmentText(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The device URI of each listed port, by name.
std::map<std::string, std::string> UrisByPort() {
  std::vector<platform::PrinterQueue> queues;
  EXPECT_TRUE(platform::ListPrinterQueues(queues));
  std::map<std::string, std::string> uris;
  for (const platform::PrinterQueue &queue : queues) uris[queue.strName] = queue.strDeviceUri;
  return uris;
}

// TCPMonPort's monitor and address of each listed port, by name.
std::map<std::string, std::pair<std::string, std::string>> MonitorsAndAddresses() {
  std::vector<PRINTER_PORT_INFO> ports;
  EXPECT_TRUE(TCPMonPort::EnumPorts(ports));
  std::map<std::string, std::pair<std::string, std::string>> seen;
  for (const PRINTER_PORT_INFO &port : ports) {
    seen[port.m_strPortName.GetAsMultiByte()] = {
        port.m_strMonitorName.GetAsMultiByte(),
        TCPMonPort::AddressOfDeviceUri(port.m_strDescription).GetAsMultiByte()};
  }
  return seen;
}

class WinPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MonitorPorts::MonitorMissing();
    ASSERT_TRUE(missing.empty()) << missing;
    // The port printers' data carries the subnet mask in the vendor table.
    std::ofstream(EnvironmentText("V2COMS_SETTINGS"), std::ios::trunc)
        << "vendor.enterprise_number = 32473\n";
  }

  static void Configure(DeviceDiscovery &engine, Recorder &recorder,
                        std::vector<PrintingDevice::DiscoveryTypes> types) {
    engine.Initialize(&recorder, &Recorder::Callback, std::move(types), ModelsToDiscover(),
                      CVString::FromAnsi(EnvironmentText("V2COMS_WINPORTS_COMMUNITY")),
                      PrintingDevice::PDL_ANY);
  }
};

TEST_F(WinPortsTest, ListsEveryPortWithItsUriMonitorAndAddress) {
  // 48 characters: the host field's whole capacity but its NUL.
  const std::string longHost = std::string(40, 'p') + ".example";
  struct Case {
    TcpPort port;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {{"IP_127.0.0.1", Protocol::Raw, "", "127.0.0.1", 9100, ""}, "socket://127.0.0.1:9100"},
      {{"office", Protocol::Raw, "printer.example.test", "", 9101, ""}, "socket://printer.example.test:9101"},
      {{"lpr", Protocol::Lpr, "", "10.0.0.5", 515, "PASSTHRU"}, "lpd://10.0.0.5/PASSTHRU"},
      // An IPv6 address in the host field is a literal in brackets.
      {{"v6", Protocol::Raw, "::1", "", 9100, ""}, "socket://[::1]:9100"},
      {{"long", Protocol::Lpr, longHost, "", 515, "q"}, "lpd://" + longHost + "/q"},
  };
  std::vector<TcpPort> table;
  for (const Case &c : cases) table.push_back(c.port);
  MonitorPorts ports(table);
  ASSERT_TRUE(ports.Error().empty()) << ports.Error();

  const std::map<std::string, std::string> uris = UrisByPort();
  const std::map<std::string, std::pair<std::string, std::string>> seen = MonitorsAndAddresses();
  for (const Case &c : cases) {
    const std::string &name = c.port.strName;
    ASSERT_EQ(uris.count(name), 1u) << name;
    EXPECT_EQ(uris.at(name), c.uri) << name;
    const std::string host = c.port.strHostName.empty() ? c.port.strIpAddress : c.port.strHostName;
    EXPECT_EQ(seen.at(name), std::make_pair(std::string("TCPMON.DLL"), host)) << name;
  }
  // The local monitor's ports (LPT1:, FILE: ...) are listed too, with no
  // URI and no address.
  ASSERT_EQ(uris.count("LPT1:"), 1u);
  std::set<std::string> tcpNames;
  for (const Case &c : cases) tcpNames.insert(c.port.strName);
  for (const auto &[name, uri] : uris) {
    if (tcpNames.count(name) != 0) continue;
    EXPECT_EQ(uri, "") << name;
    EXPECT_EQ(seen.at(name), std::make_pair(std::string("LOCALMON.DLL"), std::string())) << name;
  }

  TCPMonPort port;
  EXPECT_TRUE(port.OpenPort(u"office"));
  EXPECT_EQ(port.GetPortAddress().GetAsMultiByte(), "printer.example.test");
  EXPECT_TRUE(port.OpenPort(u"v6"));
  EXPECT_EQ(port.GetPortAddress().GetAsMultiByte(), "::1");
  EXPECT_FALSE(port.OpenPort(u"LPT1:"));
  EXPECT_TRUE(port.GetPortAddress().IsEmpty());
  EXPECT_FALSE(port.OpenPort(u"missing"));
}

TEST_F(WinPortsTest, NoTcpPortsOrOnlySilentPrintersGiveFalseAndStartNothing) {
  {
    MonitorPorts ports({});
    ASSERT_TRUE(ports.Error().empty()) << ports.Error();
    for (const auto &[name, monitorAndAddress] : MonitorsAndAddresses())
      EXPECT_EQ(monitorAndAddress.first, "LOCALMON.DLL") << name;
    Recorder recorder;  // outlives the engine, which joins its threads
    DeviceDiscovery engine;
    Configure(engine, recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP});
    EXPECT_FALSE(engine.ExtendSearchAutomatically());
    EXPECT_EQ(DiscoveryEngineAccess::ThreadCount(engine), 0u);
  }
  MonitorPorts ports({{"dead", Protocol::Raw, "", kDeadAddress, 9100, ""}});
  ASSERT_TRUE(ports.Error().empty()) << ports.Error();
  Recorder recorder;  // outlives the engine, which joins its threads
  DeviceDiscovery engine;
  Configure(engine, recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP});
  EXPECT_FALSE(engine.ExtendSearchAutomatically());
  EXPECT_EQ(DiscoveryEngineAccess::ThreadCount(engine), 0u);
}

TEST_F(WinPortsTest, PrintersOnOneSubnetGiveOneNetworkAndOneSweepPerSweepEntry) {
  // Two agents on one /24 of loopback addresses, each behind a port; a
  // port whose address nobody serves contributes nothing, and a local
  // port is not asked.
  const std::string agents = EnvironmentText("V2COMS_WINPORTS_AGENTS");
  const size_t comma = agents.find(',');
  if (comma == std::string::npos)
    GTEST_SKIP() << "needs two snmpsim agents (scripts/wine_ports.sh starts them)";
  const std::string first = agents.substr(0, comma), second = agents.substr(comma + 1);
  MonitorPorts ports({{"a", Protocol::Raw, "", first, 9100, ""},
                      {"b", Protocol::Lpr, second, "", 515, "q"},
                      {"dead", Protocol::Raw, "", kDeadAddress, 9100, ""}});
  ASSERT_TRUE(ports.Error().empty()) << ports.Error();
  Recorder recorder;  // outlives the engine, which joins its threads
  DeviceDiscovery engine;
  Configure(engine, recorder,
            {PrintingDevice::DISCOVERY_NETWORK_SWEEP, PrintingDevice::DISCOVERY_USB,
             PrintingDevice::DISCOVERY_NETWORK_SWEEP});
  ASSERT_TRUE(engine.ExtendSearchAutomatically());
  // The sweeps would go over a loopback range; stop them at once.
  engine.ShutDown();
  const std::vector<std::string> networks{first + "/255.255.255.0"};
  EXPECT_EQ(DiscoveryEngineAccess::SweepNetworks(engine),
            (std::vector<std::vector<std::string>>{networks, networks}));
  EXPECT_EQ(DiscoveryEngineAccess::ThreadCount(engine), 2u);
  EXPECT_EQ(recorder.Found(), 0u);  // the port printers themselves are not reported
}

}  // namespace
