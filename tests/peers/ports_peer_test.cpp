// Printer ports against a real CUPS scheduler, and the networks that
// ExtendSearchAutomatically learns from the printers behind them (snmpsim
// agents on loopback addresses); the removable-drive list against the same
// agents.
#include <v2util/tcpmonport.h>

#include "commdll/devicediscovery_engine_access.h"
#include "commdll/devicediscovery_recorder.h"
#include "commdll/support/usb_fixture.h"
#include "common/scoped_environment.h"
#include "communications/commdll/devicediscovery_internal.h"
#include "support/cupsd_fixture.h"
#include "support/snmp_agents.h"

#include <platform/printer_ports.h>
#include <v2coms/devicediscovery.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using discovery_test::Recorder;

constexpr char kCommunity[] = "v2ports";

// A printer whose processor entry (hrDeviceTable index 2) has its subnet
// mask in the vendor's table.
std::string PrinterData(const std::string &mask) {
  return "1.3.6.1.2.1.1.1.0|4|V2Test MonoLaser 2200d\n"
         "1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.32473.1.2.2200\n"
         "1.3.6.1.2.1.1.4.0|4|Facilities\n"
         "1.3.6.1.2.1.1.5.0|4|laser-port\n"
         "1.3.6.1.2.1.1.6.0|4|Print Room\n"
         "1.3.6.1.2.1.25.3.2.1.2.1|6|1.3.6.1.2.1.25.3.1.5\n"
         "1.3.6.1.2.1.25.3.2.1.2.2|6|1.3.6.1.2.1.25.3.1.3\n"
         "1.3.6.1.2.1.25.3.2.1.3.1|4|V2Test MonoLaser 2200d\n"
         "1.3.6.1.2.1.25.3.2.1.3.2|4|V2Test controller\n"
         "1.3.6.1.2.1.43.5.1.1.1.1|65|3\n"
         "1.3.6.1.4.1.32473.8.64.4.2.1.7.2.22440000|4|" +
         mask + "\n";
}

class PortsPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    s_upDir = std::make_unique<peers::TempDir>("v2portspeer");
    const char *masks[] = {"255.255.255.0", "255.255.255.0", "255.255.0.0"};
    for (int i = 0; i < 3; ++i) {
      const std::string sub = s_upDir->Path() + "/agent" + std::to_string(i);
      std::filesystem::create_directories(sub);
      const std::string file = sub + "/" + kCommunity + ".snmprec";
      peers::WriteFileText(file, PrinterData(masks[i]));
      peers::SnmpsimOptions options;
      options.dataFiles.push_back(file);
      auto agent = std::make_unique<peers::SnmpsimAgent>(options);
      if (!agent->Start()) {
        s_strError = agent->Error();
        s_vAgents.clear();
        return;
      }
      s_vAgents.push_back(std::move(agent));
    }
  }
  static void TearDownTestSuite() {
    s_vAgents.clear();
    s_upDir.reset();
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (cupsd, ICMP echo)";
    ASSERT_EQ(s_vAgents.size(), 3u) << s_strError;
    m_strSettings = s_upDir->Path() + "/settings.conf";
    m_upSettings = std::make_unique<test_support::ScopedEnv>("V2COMS_SETTINGS", m_strSettings.c_str());
    WriteSettings("");
  }
  void WriteSettings(const std::string &extra) {
    peers::WriteFileText(m_strSettings, "vendor.enterprise_number = 32473\n" + extra);
  }
  std::unique_ptr<peers::CupsdFixture> StartCups(std::vector<peers::CupsQueue> queues) {
    auto cups = std::make_unique<peers::CupsdFixture>(std::move(queues));
    if (!cups->Start()) {
      ADD_FAILURE() << cups->Error();
      return nullptr;
    }
    m_upServer = std::make_unique<test_support::ScopedEnv>("CUPS_SERVER", cups->SocketPath().c_str());
    return cups;
  }
  static std::string Agent(int i) { return s_vAgents[i]->Address(); }
  static void Configure(DeviceDiscovery &engine, Recorder &recorder,
                        std::vector<PrintingDevice::DiscoveryTypes> types) {
    engine.Initialize(&recorder, &Recorder::Callback, std::move(types), ModelsToDiscover(),
                      CVString(u"v2ports"), PrintingDevice::PDL_ANY);
  }

  static inline std::unique_ptr<peers::TempDir> s_upDir;
  static inline std::vector<std::unique_ptr<peers::SnmpsimAgent>> s_vAgents;
  static inline std::string s_strError;
  std::string m_strSettings;
  std::unique_ptr<test_support::ScopedEnv> m_upSettings;
  std::unique_ptr<test_support::ScopedEnv> m_upServer;
};

TEST_F(PortsPeerTest, ListsEveryQueueWithItsMonitorAndAddress) {
  auto cups = StartCups({{"sock", "socket://127.0.0.1:9100"},
                         {"lpdq", "lpd://user:secret@printer.example.test:515/queue"},
                         {"ippq", "ipp://[::1]:631/ipp/print"},
                         {"ippsq", "ipps://127.0.0.2/ipp/print"},
                         {"httpq", "http://127.0.0.3:8080/"},
                         {"httpsq", "https://127.0.0.4/"},
                         {"usbq", "usb://Vendor/Model?serial=1"},
                         {"fileq", "file:///dev/null"}});
  ASSERT_TRUE(cups);
  // A queue added to the running scheduler is listed too.
  ASSERT_TRUE(cups->AddQueueWithLpadmin({"late", "socket://127.0.0.5"}));
  std::vector<PRINTER_PORT_INFO> ports;
  ASSERT_TRUE(TCPMonPort::EnumPorts(ports));
  std::map<std::string, std::pair<std::string, std::string>> seen;
  for (const PRINTER_PORT_INFO &port : ports) {
    seen[port.m_strPortName.GetAsMultiByte()] = {
        port.m_strMonitorName.GetAsMultiByte(),
        TCPMonPort::AddressOfDeviceUri(port.m_strDescription).GetAsMultiByte()};
  }
  const std::map<std::string, std::pair<std::string, std::string>> expected{
      {"sock", {"TCPMON.DLL", "127.0.0.1"}},  {"lpdq", {"TCPMON.DLL", "printer.example.test"}},
      {"ippq", {"TCPMON.DLL", "::1"}},        {"ippsq", {"TCPMON.DLL", "127.0.0.2"}},
      {"httpq", {"TCPMON.DLL", "127.0.0.3"}}, {"httpsq", {"TCPMON.DLL", "127.0.0.4"}},
      {"usbq", {"LOCALMON.DLL", ""}},         {"fileq", {"LOCALMON.DLL", ""}},
      {"late", {"TCPMON.DLL", "127.0.0.5"}}};
  EXPECT_EQ(seen, expected);

  TCPMonPort port;
  EXPECT_TRUE(port.OpenPort(u"ippq"));
  EXPECT_EQ(port.GetPortAddress().GetAsMultiByte(), "::1");
  EXPECT_FALSE(port.OpenPort(u"usbq"));
  EXPECT_TRUE(port.GetPortAddress().IsEmpty());
  EXPECT_FALSE(port.OpenPort(u"missing"));
}

TEST_F(PortsPeerTest, NoQueuesOrOnlyLocalPortsGiveFalse) {
  {
    auto cups = StartCups({});
    ASSERT_TRUE(cups);
    std::vector<PRINTER_PORT_INFO> ports;
    EXPECT_TRUE(TCPMonPort::EnumPorts(ports));
    EXPECT_TRUE(ports.empty());
    Recorder recorder;  // outlives the engine, which joins its threads
    DeviceDiscovery engine;
    Configure(engine, recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP});
    EXPECT_FALSE(engine.ExtendSearchAutomatically());
    EXPECT_EQ(DiscoveryEngineAccess::ThreadCount(engine), 0u);
  }
  auto cups = StartCups({{"usbq", "usb://Vendor/Model"}, {"fileq", "file:///dev/null"}});
  ASSERT_TRUE(cups);
  Recorder recorder;  // outlives the engine, which joins its threads
  DeviceDiscovery engine;
  Configure(engine, recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP});
  EXPECT_FALSE(engine.ExtendSearchAutomatically());
  EXPECT_EQ(DiscoveryEngineAccess::ThreadCount(engine), 0u);
}

TEST_F(PortsPeerTest, PrintersOnOneSubnetGiveOneNetworkAndOneSweepPerSweepEntry) {
  // Agents 0 and 1 lie on one /24 (127.0.4.0), agent 2 says /16; a port
  // whose address nobody serves contributes nothing, and a port that is
  // not TCP/IP is not asked.
  auto cups = StartCups({{"a", "socket://" + Agent(0) + ":9100"},
                         {"b", "lpd://" + Agent(1) + "/q"},
                         {"c", "ipp://" + Agent(2) + "/ipp/print"},
                         {"dead", "socket://127.0.9.250"},
                         {"usbq", "usb://Vendor/Model"}});
  ASSERT_TRUE(cups);
  Recorder recorder;  // outlives the engine, which joins its threads
  DeviceDiscovery engine;
  Configure(engine, recorder,
            {PrintingDevice::DISCOVERY_NETWORK_SWEEP, PrintingDevice::DISCOVERY_USB,
             PrintingDevice::DISCOVERY_NETWORK_SWEEP});
  ASSERT_TRUE(engine.ExtendSearchAutomatically());
  // The sweeps would go over two loopback ranges; stop them at once.
  engine.ShutDown();
  const std::vector<std::string> networks{Agent(0) + "/255.255.255.0", Agent(2) + "/255.255.0.0"};
  EXPECT_EQ(DiscoveryEngineAccess::SweepNetworks(engine),
            (std::vector<std::vector<std::string>>{networks, networks}));
  EXPECT_EQ(DiscoveryEngineAccess::ThreadCount(engine), 2u);
  EXPECT_EQ(recorder.Found(), 0u);  // the port printers themselves are not reported
}

TEST_F(PortsPeerTest, NetworksFoundWithoutASweepEntryGiveTrueAndStartNothing) {
  auto cups = StartCups({{"a", "socket://" + Agent(0)}});
  ASSERT_TRUE(cups);
  Recorder recorder;  // outlives the engine, which joins its threads
  DeviceDiscovery engine;
  Configure(engine, recorder, {PrintingDevice::DISCOVERY_SNMP_BROADCAST});
  EXPECT_TRUE(engine.ExtendSearchAutomatically());
  EXPECT_EQ(DiscoveryEngineAccess::ThreadCount(engine), 0u);
}

TEST_F(PortsPeerTest, DriveListReportsThePrintersAmongItsAddresses) {
  const std::string first = s_upDir->Path() + "/drive-first", second = s_upDir->Path() + "/drive-second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  WriteSettings("discovery.drive_paths = " + first + ":" + second + "\n");
  peers::WriteFileText(second + "/vimor_discovery_data.txt", Agent(0) + "," + Agent(2) + ",, ");
  peers::WriteFileText(first + "/ignored.txt", Agent(1));
  Recorder recorder;  // outlives the engine, which joins its threads
  DeviceDiscovery engine;
  Configure(engine, recorder, {});
  engine.StartRemovableDriveDiscovery();
  ASSERT_TRUE(recorder.WaitForCompletions(1, 20s));
  EXPECT_EQ(recorder.Addresses(), (std::vector<std::string>{Agent(0), Agent(2)}));
  for (const Recorder::Report &report : recorder.Reports()) {
    EXPECT_EQ(report.device.m_strModel.GetAsMultiByte(), "V2Test MonoLaser 2200d");
    EXPECT_EQ(report.device.m_eDiscoveryType, PrintingDevice::DISCOVERY_UNKNOWN);
  }
}

// The program: "v2coms ports" and "v2coms discover --types usb", as a
// person runs them (output of both streams together).
std::string Program() {
  return std::string(V2_BINARY_DIR) + "/bin/v2coms";
}

TEST_F(PortsPeerTest, PortsVerbListsQueuesUrisAndHosts) {
  auto cups = StartCups({{"office", "socket://127.0.0.1:9100"}, {"desk", "usb://Vendor/Model"}});
  ASSERT_TRUE(cups);
  const peers::Environment env{{"CUPS_SERVER", cups->SocketPath()}};
  std::string output;
  ASSERT_EQ(peers::RunCommand({Program(), "ports"}, env, output), 0) << output;
  EXPECT_NE(output.find("QUEUE"), std::string::npos) << output;
  EXPECT_NE(output.find("socket://127.0.0.1:9100"), std::string::npos) << output;
  EXPECT_NE(output.find("usb://Vendor/Model"), std::string::npos) << output;

  ASSERT_EQ(peers::RunCommand({Program(), "--json", "ports"}, env, output), 0) << output;
  EXPECT_NE(output.find(R"({"queue":"office","uri":"socket://127.0.0.1:9100","host":"127.0.0.1"})"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(R"({"queue":"desk","uri":"usb://Vendor/Model","host":null})"), std::string::npos)
      << output;

  // No print system: the cause is named and the exit code says failure.
  const peers::Environment none{{"CUPS_SERVER", s_upDir->Path() + "/no-such.sock"}};
  EXPECT_EQ(peers::RunCommand({Program(), "ports"}, none, output), 1) << output;
  EXPECT_NE(output.find("cannot list the printer queues"), std::string::npos) << output;
  EXPECT_NE(output.find("CUPS_SERVER"), std::string::npos) << output;
}

TEST_F(PortsPeerTest, DiscoverVerbReportsUsbPrinters) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1", "lp3", "lp4", "lp5"});
  std::string output;
  ASSERT_EQ(
      peers::RunCommand({Program(), "--json", "discover", "--types", "usb", "--timeout", "20"}, {}, output),
      0)
      << output;
  EXPECT_NE(output.find(R"("model":"Laser 100")"), std::string::npos) << output;
  EXPECT_NE(output.find(R"("model":"Jet 200")"), std::string::npos) << output;
  EXPECT_NE(output.find(R"("complete":true,"devices":2)"), std::string::npos) << output;
}

TEST_F(PortsPeerTest, DiscoverVerbExtendsToThePortNetworks) {
  // The port printer's /24 of loopback addresses is swept (every other
  // address refuses at once); the closing line of --verbose shows the
  // learnt network.
  auto cups = StartCups({{"a", "socket://" + Agent(0)}, {"local", "file:///dev/null"}});
  ASSERT_TRUE(cups);
  const peers::Environment env{{"CUPS_SERVER", cups->SocketPath()}};
  std::string output;
  peers::RunCommand({Program(), "--verbose", "discover", "--types", "usb", "--extend", "--community",
                     kCommunity, "--timeout", "1"},
                    env, output, std::chrono::milliseconds(30000));
  EXPECT_NE(output.find("1 network"), std::string::npos) << output;
  EXPECT_EQ(output.find("no network learnt"), std::string::npos) << output;
}

}  // namespace
