// Port, removable-drive and USB discovery of DeviceDiscovery without
// network peers: the TCP/IP port list and its hosts, the drive file's
// places, waits and limits, and the USB method over the fixture tree.
#include <v2coms/devicediscovery.h>

#include "commdll/devicediscovery_engine_access.h"
#include "commdll/devicediscovery_recorder.h"
#include "commdll/support/usb_fixture.h"
#include "common/path_list.h"
#include "common/scoped_environment.h"
#include "common/temporary_directory.h"
#include "communications/commdll/devicediscovery_internal.h"

#include <v2util/tcpmonport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using discovery_test::Recorder;

class TempFolder {
 public:
  const std::string &Path() const { return m_dir.Path(); }
  std::string Sub(const std::string &name) const {
    const std::string path = Path() + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  test_support::TemporaryDirectory m_dir{"v2ports-"};
};

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// An engine configured for the drive and USB tests (no model filter).
void Configure(DeviceDiscovery &engine, Recorder &recorder,
               std::vector<PrintingDevice::DiscoveryTypes> types) {
  engine.Initialize(&recorder, &Recorder::Callback, std::move(types), ModelsToDiscover(), CVString(),
                    PrintingDevice::PDL_ANY);
}

// Settings naming the drive places, in a file of the test's own.
class DrivePlaces {
 public:
  DrivePlaces(const TempFolder &folder, const std::vector<std::string> &places)
      : m_strFile(folder.Path() + "/settings.conf"), m_env("V2COMS_SETTINGS", m_strFile.c_str()) {
    WriteFile(m_strFile, "discovery.drive_paths = " + test_support::PathList(places) + "\n");
  }

 private:
  std::string m_strFile;
  test_support::ScopedEnv m_env;
};

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// ---------------------------------------------------------------------------
// TCP/IP ports

TEST(TCPMonPortTest, TakesTheHostOfNetworkDeviceUris) {
  struct Case {
    const char16_t *uri;
    const char *host;
  } const kCases[] = {
      {u"socket://192.168.1.20:9100", "192.168.1.20"},
      {u"socket://192.168.1.20", "192.168.1.20"},
      {u"lpd://user@printer.example.test:515/queue", "printer.example.test"},
      {u"lpd://user:p@ss@10.0.0.5/queue", "10.0.0.5"},
      {u"ipp://[fe80::1%25eth0]:631/ipp/print", "fe80::1%eth0"},
      {u"ipps://[2001:db8::7]/ipp/print", "2001:db8::7"},
      {u"IPP://Printer-3.example.test/printers/a?waitjob=false", "Printer-3.example.test"},
      {u"http://10.1.2.3:8080/ipp", "10.1.2.3"},
      {u"https://10.1.2.4#frag", "10.1.2.4"},
      // Not network ports, or no usable host.
      {u"usb://Vendor/Model?serial=1", ""},
      {u"file:///dev/null", ""},
      {u"dnssd://Printer._ipp._tcp.local./?uuid=1", ""},
      {u"parallel:/dev/lp0", ""},
      {u"socket://", ""},
      {u"socket://:9100", ""},
      {u"ipp://[::1/ipp", ""},
      {u"ipp://[::1]x/ipp", ""},
      {u"socket://bad host:9100", ""},
      {u"", ""},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(TCPMonPort::AddressOfDeviceUri(c.uri).GetAsMultiByte(), c.host)
        << CVString(c.uri).GetAsMultiByte();
  }
  // A URI longer than any device URI is not parsed at all.
  EXPECT_TRUE(TCPMonPort::AddressOfDeviceUri(CVString(u"socket://" + std::u16string(2000, u'a'))).IsEmpty());
}

TEST(DeviceDiscoveryPortsTest, NoReachablePrintSystemGivesFalseAndStartsNothing) {
  TempFolder folder;
  const std::string socket = folder.Path() + "/no-such.sock";
  test_support::ScopedEnv server("CUPS_SERVER", socket.c_str());
  std::vector<PRINTER_PORT_INFO> ports;
  EXPECT_FALSE(TCPMonPort::EnumPorts(ports));
  EXPECT_TRUE(ports.empty());
  TCPMonPort port;
  EXPECT_FALSE(port.OpenPort(u"anything"));
  EXPECT_TRUE(port.GetPortAddress().IsEmpty());

  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP});
  EXPECT_FALSE(engine.ExtendSearchAutomatically());
  EXPECT_EQ(DiscoveryEngineAccess::ThreadCount(engine), 0u);
}

// ---------------------------------------------------------------------------
// USB

TEST(DeviceDiscoveryUsbTest, ReportsTheFixturePrintersAsUsbAndCompletes) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1", "lp3", "lp4", "lp5"});
  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {PrintingDevice::DISCOVERY_USB});
  engine.DiscoverLocalDevices();
  ASSERT_TRUE(recorder.WaitForCompletions(1, 5s));
  std::vector<std::string> models;
  for (const Recorder::Report &report : recorder.Reports()) {
    EXPECT_EQ(report.eType, DeviceDiscovery::CALLBACK_DEVICE_FOUND);
    EXPECT_EQ(report.device.m_eDiscoveryType, PrintingDevice::DISCOVERY_USB);
    EXPECT_TRUE(report.device.m_strIPAddress.IsEmpty());
    models.push_back(report.device.m_strModel.GetAsMultiByte());
  }
  EXPECT_EQ(models, (std::vector<std::string>{"Laser 100", "Jet 200"}));

  // Records without an address are never known: a second run reports them
  // again.
  engine.DiscoverLocalDevices();
  ASSERT_TRUE(recorder.WaitForCompletions(2, 5s));
  EXPECT_EQ(recorder.Found(), 4u);
}

TEST(DeviceDiscoveryUsbTest, ModelFilterAppliesToUsbRecords) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1", "lp3", "lp4", "lp5"});
  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  ModelsToDiscover models;
  _ModelToDiscover jet{};
  jet.m_strModelName = u"Jet 200";
  jet.m_strUsbVendorID = u"1a2b";
  jet.m_strUsbProductID = u"0202";
  models.AddModelIfUnique(jet);
  engine.Initialize(&recorder, &Recorder::Callback, {PrintingDevice::DISCOVERY_USB}, models, CVString(),
                    PrintingDevice::PDL_ANY);
  engine.DiscoverLocalDevices();
  ASSERT_TRUE(recorder.WaitForCompletions(1, 5s));
  ASSERT_EQ(recorder.Found(), 1u);
  EXPECT_EQ(recorder.Reports()[0].device.m_strModel.GetAsMultiByte(), "Jet 200");
}

// ---------------------------------------------------------------------------
// Removable drive

TEST(DeviceDiscoveryDriveTest, ShutDownEndsTheWaitForTheFile) {
  TempFolder folder;
  DrivePlaces places(folder, {folder.Sub("empty-a"), folder.Sub("empty-b")});
  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {});
  engine.StartRemovableDriveDiscovery();
  std::this_thread::sleep_for(1200ms);  // at least one wait of a second
  EXPECT_EQ(engine.GetProgress().nThreadsRunning, 1u);
  const auto start = std::chrono::steady_clock::now();
  engine.ShutDown();
  ASSERT_TRUE(WaitUntil([&] { return engine.GetProgress().nThreadsRunning == 0; }, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(recorder.Calls(), 0);
}

TEST(DeviceDiscoveryDriveTest, ReadsOnlyTheFileOfTheFirstPlaceThatHasIt) {
  TempFolder folder;
  const std::string first = folder.Sub("first"), second = folder.Sub("second"), third = folder.Sub("third");
  // An empty entry is skipped; the first place has no file.
  DrivePlaces places(folder, {first, "", second, third});
  WriteFile(second + "/vimor_discovery_data.txt", " ,\t");
  WriteFile(third + "/vimor_discovery_data.txt", "  ");
  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {});
  engine.StartRemovableDriveDiscovery();
  ASSERT_TRUE(recorder.WaitForCompletions(1, 3s));
  EXPECT_EQ(DiscoveryEngineAccess::KnownAddresses(engine), (std::vector<std::string>{" ", "\t"}));
  EXPECT_EQ(recorder.Found(), 0u);  // blank texts are no printers
}

TEST(DeviceDiscoveryDriveTest, AStoppedEngineDoesNotLook) {
  TempFolder folder;
  const std::string first = folder.Sub("first");
  DrivePlaces places(folder, {first});
  WriteFile(first + "/vimor_discovery_data.txt", " ");
  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {});
  engine.ShutDown();
  engine.StartRemovableDriveDiscovery();
  ASSERT_TRUE(WaitUntil([&] { return engine.GetProgress().nThreadsRunning == 0; }, 2s));
  EXPECT_TRUE(DiscoveryEngineAccess::KnownAddresses(engine).empty());
  EXPECT_EQ(recorder.Calls(), 0);
}

// What the first place's file lists enters the master list (each piece a
// blank text or dropped, so validation fails at once and sends nothing).
struct DriveCase {
  const char *name;
  std::string content;
  std::vector<std::string> known;
};

class DeviceDiscoveryDriveContentTest : public testing::TestWithParam<DriveCase> {};

TEST_P(DeviceDiscoveryDriveContentTest, TakesTheListedPiecesWithinLimits) {
  const DriveCase &c = GetParam();
  TempFolder folder;
  const std::string first = folder.Sub("first"), second = folder.Sub("second");
  DrivePlaces places(folder, {first, second});
  WriteFile(second + "/vimor_discovery_data.txt", " second place ");
  WriteFile(first + "/vimor_discovery_data.txt", c.content);
  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {});
  engine.StartRemovableDriveDiscovery();
  ASSERT_TRUE(recorder.WaitForCompletions(1, 3s));
  EXPECT_EQ(DiscoveryEngineAccess::KnownAddresses(engine), c.known);
  EXPECT_EQ(recorder.Found(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DeviceDiscoveryDriveContentTest,
    testing::Values(DriveCase{"Empty", "", {}}, DriveCase{"OnlyCommas", ",,,", {}},
                    DriveCase{"ZeroByteCutsTheText", std::string("\0x", 2) + ",y", {}},
                    DriveCase{"TooLarge", std::string(64 * 1024 + 1, ' '), {}},
                    DriveCase{"OverLongPieceDropped", std::string(300, 'a') + ", ,\t", {" ", "\t"}},
                    DriveCase{"PiecesUnchanged", " , ,  ", {" ", "  "}}),
    [](const testing::TestParamInfo<DriveCase> &info) { return std::string(info.param.name); });

TEST(DeviceDiscoveryDriveTest, TakesAtMost1024Addresses) {
  TempFolder folder;
  const std::string first = folder.Sub("first");
  DrivePlaces places(folder, {first});
  std::string text;
  for (int i = 0; i < 1100; ++i)
    text += std::string(i % 32, ' ') + std::string(1 + i / 32, '\t') + ",";  // distinct blank pieces
  WriteFile(first + "/vimor_discovery_data.txt", text);
  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {});
  engine.StartRemovableDriveDiscovery();
  ASSERT_TRUE(recorder.WaitForCompletions(1, 5s));
  EXPECT_EQ(DiscoveryEngineAccess::KnownAddresses(engine).size(), 1024u);
}

TEST(DeviceDiscoveryDriveTest, FindsAFileThatAppearsLater) {
  TempFolder folder;
  const std::string first = folder.Sub("first"), second = folder.Sub("second");
  DrivePlaces places(folder, {first, second});
  // The recorder outlives the engine, whose destructor joins the threads
  // that call it.
  Recorder recorder;
  DeviceDiscovery engine;
  Configure(engine, recorder, {});
  engine.StartRemovableDriveDiscovery();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(engine.GetProgress().nThreadsRunning, 1u);
  WriteFile(second + "/vimor_discovery_data.txt", " ");
  ASSERT_TRUE(recorder.WaitForCompletions(1, 3s));
  EXPECT_EQ(DiscoveryEngineAccess::KnownAddresses(engine), (std::vector<std::string>{" "}));
  EXPECT_EQ(recorder.Found(), 0u);
}

}  // namespace
