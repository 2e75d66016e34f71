// PrintingDevice against real peers: identification and capabilities of
// recorded printers and of our own data files served by snmpsim, the HTTP
// attribute service of a small server of the test's own, the two registry
// caches with real devices, and the v2coms identify verb end to end.
#include <v2coms/printingdevice.h>

#include "common/scoped_library_directories.h"
#include "support/snmp_agents.h"
#include "support/stall_server.h"

#include <platform/registry_store.h>
#include <platform/settings.h>
#include <v2util/drivercontext.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kFailedKey[] = "Software\\Vimor\\utility\\LastFailedGetIdentification";
constexpr char kVbdsKey[] = "Software\\Vimor\\utility\\VBDS_Supported";
constexpr char kSnmpKey[] = "Software\\Vimor\\utility\\snmp";
// What fields hold before identification; a failed request leaves them so.
constexpr char kUnchanged[] = "unchanged";

std::string Narrow(const CVString &text) {
  return v2util::Narrow(text.Str());
}
CVString Wide(const std::string &text) {
  return CVString::FromAnsi(text);
}

bool HasValue(const char *key, const std::string &name) {
  platform::RegistryValue value;
  return platform::RegistryStore(platform::Hive::CurrentUser).GetValue(key, name, value) ==
         platform::RegStatus::Ok;
}

// Data files of our own, written at test time: a processor entry (and a
// private entry whose value also ends in ".3" before it) with the
// vendor's subnet-mask entry, once complete and once without sysLocation;
// a black colorant only, a short-edge duplex path, only a PCL interpreter
// on printer 1 and a PostScript one on device 10 (not a printer, and not
// to be taken for device 1).
constexpr char kMaskVendor[] = "32473";
std::string MaskData(bool withLocation) {
  std::string data =
      "1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.32473.1.9\n"
      "1.3.6.1.2.1.1.4.0|4|desk\n"
      "1.3.6.1.2.1.1.5.0|4|mask-printer\n";
  if (withLocation) data += "1.3.6.1.2.1.1.6.0|4|hall\n";
  data +=
      "1.3.6.1.2.1.25.3.2.1.2.1|6|1.3.6.1.2.1.25.3.1.5\n"
      "1.3.6.1.2.1.25.3.2.1.2.2|6|1.3.6.1.4.1.32473.1.1.3\n"
      "1.3.6.1.2.1.25.3.2.1.2.3|6|1.3.6.1.2.1.25.3.1.3\n"
      "1.3.6.1.2.1.25.3.2.1.3.1|4|V2 Mask 300;rev 4, more\n"
      "1.3.6.1.2.1.43.5.1.1.1.1|65|1\n"
      "1.3.6.1.2.1.43.12.1.1.4.1.1|4|black\n"
      "1.3.6.1.2.1.43.13.4.1.9.1.1|2|4\n"
      "1.3.6.1.2.1.43.15.1.1.2.1.1|2|3\n"
      "1.3.6.1.2.1.43.15.1.1.2.10.1|2|6\n"
      "1.3.6.1.4.1.32473.8.64.4.2.1.7.2.22440000|4|255.255.252.0\n"
      "1.3.6.1.4.1.32473.8.64.4.2.1.7.3.22440000|4|255.255.255.0\n";
  return data;
}

// What a correct client concludes from each data file (SNMPv1).
struct Expected {
  const char *community;
  const char *sysObjectId;
  bool identified;      // the four-variable request succeeds and names a model
  const char *sysName;  // when identified
  const char *model;
  const char *location;
  const char *contact;
  bool printer;
  bool duplex;
  bool postScript;
  bool pcl;
  bool pclXl;
  bool colour;
};

constexpr char kPrivate[] = "<private>";

// Recorded printers: the rows of the recordings' EXPECTED.md.
const Expected kRecorded[] = {
    {"brother-nc7700w", "1.3.6.1.4.1.2435.2.3.9.1", true, "Hermano", "Brother MFC-9970CDW",
     "Acme, Inc. R&D Facility", "administrator@acme.inc", true, true, true, true, true, true},
    // Colorants "cyan\0": the zero byte ends the text.
    {"hp-lj500", "1.3.6.1.4.1.11.2.3.9.1", true, "accounting-color", "HP LaserJet 500 color M551", "", "",
     true, true, true, true, true, true},
    // Monochrome, with duplex and 47 among other interpreters.
    {"samsung-ml", "1.3.6.1.4.1.236.11.5.1", true, "Scribe", "Samsung ML-2850 Series", "", "Administrator",
     true, true, true, true, true, false},
    {"canonprinter_lbp", "1.3.6.1.4.1.1602.4.2", true, kPrivate, "Canon LBP6670", kPrivate, kPrivate, true,
     false, false, false, false, false},
    {"dell-laser_s5830dn", "1.3.6.1.4.1.674.10898.2.100.100.51.1094474004", true, kPrivate,
     "Dell S5830dn 7XQ1R92 LW62.DN4.P636", kPrivate, kPrivate, true, false, false, false, false, false},
    {"epson", "1.3.6.1.4.1.1248.1.1.2.1.3.5.69.69.80.83.50", true, kPrivate, "EPSON WF-C5790BA", kPrivate,
     kPrivate, true, false, false, false, false, false},
    {"jetdirect_m880", "1.3.6.1.4.1.11.2.3.9.1", true, kPrivate, "HP Color LaserJet flow MFP M880", kPrivate,
     kPrivate, true, false, false, false, false, false},
    // Lower-case colorants.
    {"konica", "1.3.6.1.4.1.18334.1.1.1.2.1.117.2.2", true, kPrivate, "Generic 28C-1", kPrivate, kPrivate,
     true, false, false, false, false, true},
    {"ricoh_mpc3002", "1.3.6.1.4.1.367.1.1", true, kPrivate, "RICOH Aficio MP C3002", kPrivate, kPrivate,
     true, false, false, false, false, false},
    {"utax", "1.3.6.1.4.1.1347.41", true, kPrivate, "P-4532DN", kPrivate, kPrivate, true, false, false, false,
     false, false},
    // SNMPv1 four-variable requests that fail with noSuchName as a whole.
    {"okilan_9450g", "1.3.6.1.4.1.2001.1.1.1.1", false, "", "", "", "", true, false, false, false, false,
     false},
    {"samsungprinter_m4080fx", "1.3.6.1.4.1.236.11.5.11.62.1", false, "", "", "", "", true, false, false,
     false, false, false},
    // Sharp also has a private ".3" device entry.
    {"sharp", "1.3.6.1.4.1.2385.3.1.112.1.2", false, "", "", "", "", true, false, false, false, false, false},
    {"xerox", "1.3.6.1.4.1.253.8.62.1.35.2.3.1.1", false, "", "", "", "", true, false, false, false, false,
     false},
    // A printer by hrDeviceType, not by the Printer MIB; its per-device
    // walks leave their prefix at once.
    {"zebra", "1.3.6.1.4.1.683.6.0", false, "", "", "", "", false, false, false, false, false, false},
};

// Our own data file (tests/fixtures/printers/testprinter.snmprec).
const Expected kTestPrinter = {"testprinter",
                               "1.3.6.1.4.1.99999.1.7.5100",
                               true,
                               "tp-second-floor",
                               "V2Test ColourLaser 5100dn",
                               "Building 4, Room 2.17",
                               "Print Desk <printdesk@example.test>",
                               true,
                               true,
                               true,
                               true,
                               true,
                               true};

class IdentifyPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    s_upPlaces = std::make_unique<test_support::ScopedLibraryDirectories>("v2coms-identify-");
    peers::SnmpsimOptions options;
    options.dataFiles.push_back(peers::TestPrinterDataFile());
    for (bool withLocation : {true, false}) {
      const std::string file =
          s_upPlaces->Root() + (withLocation ? "/v2mask.snmprec" : "/v2masknoloc.snmprec");
      peers::WriteFileText(file, MaskData(withLocation));
      options.dataFiles.push_back(file);
    }
    s_strRecordings = peers::RecordingsDirectory();
    if (!s_strRecordings.empty()) {
      for (const Expected &p : kRecorded)
        options.dataFiles.push_back(s_strRecordings + "/" + p.community + ".snmprec");
    }
    s_upAgent = std::make_unique<peers::SnmpsimAgent>(options);
    if (!s_upAgent->Start()) {
      s_strStartError = s_upAgent->Error();
      s_upAgent.reset();
    }
  }
  static void TearDownTestSuite() {
    s_upAgent.reset();
    s_upPlaces.reset();
  }

  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "snmpsim and the attribute server listen on ports 161 and 80: run as root";
    ASSERT_TRUE(s_upAgent) << s_strStartError;
    platform::Settings::ClearOverrides();
    DriverLoadedContext::SetSpoolerContext(false);
    ForgetDevices();
    m_strAgent = Wide(s_upAgent->Address());
  }
  void TearDown() override {
    PrintingDevice::SetTimeSource(nullptr);
    platform::Settings::ClearOverrides();
  }

  static void ForgetDevices() {
    for (const char *key : {kFailedKey, kVbdsKey, kSnmpKey}) {
      platform::RegistryStore(platform::Hive::CurrentUser).DeleteKey(key);
    }
  }

  // A record whose identification fields say kUnchanged.
  PrintingDevice Unidentified() const {
    PrintingDevice device;
    device.m_strSystemName = device.m_strModel = device.m_strLocation = device.m_strContact =
        device.m_strSubnetMask = Wide(kUnchanged);
    return device;
  }

  // mask: what m_strSubnetMask holds afterwards (no recording carries the
  // vendor's mask entry).
  void Check(const Expected &p, const char *mask = kUnchanged) {
    SCOPED_TRACE(p.community);
    // Every row has the agent's address: failures of one row must not hold
    // back the next.
    platform::RegistryStore(platform::Hive::CurrentUser).DeleteKey(kFailedKey);
    const CVString community = Wide(p.community);
    PrintingDevice device = Unidentified();
    EXPECT_EQ(device.GetIdentification(m_strAgent, false, true, true, community), p.identified);
    EXPECT_EQ(Narrow(device.m_strSysObjectID), p.sysObjectId);
    if (p.identified) {
      EXPECT_EQ(Narrow(device.m_strSystemName), p.sysName);
      EXPECT_EQ(Narrow(device.m_strModel), p.model);
      EXPECT_EQ(Narrow(device.m_strLocation), p.location);
      EXPECT_EQ(Narrow(device.m_strContact), p.contact);
    } else {
      for (const CVString *field :
           {&device.m_strSystemName, &device.m_strModel, &device.m_strLocation, &device.m_strContact}) {
        EXPECT_EQ(Narrow(*field), kUnchanged);
      }
      EXPECT_TRUE(HasValue(kFailedKey, s_upAgent->Address()));
    }
    EXPECT_EQ(Narrow(device.m_strSubnetMask), mask);

    EXPECT_EQ(device.IsPrinter(community), p.printer);
    EXPECT_EQ(device.CanDuplex(community), p.duplex);
    EXPECT_EQ(device.SupportsPDL(PrintingDevice::PDL_POSTSCRIPT, community), p.postScript);
    EXPECT_EQ(device.SupportsPDL(PrintingDevice::PDL_PCL, community), p.pcl);
    EXPECT_EQ(device.SupportsPDL(PrintingDevice::PDL_PCL_XL, community), p.pclXl);
    EXPECT_EQ(device.SupportsColorPrinting(community), p.colour);
    EXPECT_EQ(device.m_eColorSupport,
              p.colour ? PrintingDevice::COLOR_CAPABLE : PrintingDevice::COLOR_MONOCHROME);
  }

  // The places a test may write: registry, settings, run directory, user
  // data, all in one temporary directory.
  static inline std::unique_ptr<test_support::ScopedLibraryDirectories> s_upPlaces;
  static inline std::unique_ptr<peers::SnmpsimAgent> s_upAgent;
  static inline std::string s_strStartError;
  static inline std::string s_strRecordings;
  CVString m_strAgent;
};

TEST_F(IdentifyPeerTest, RecordedPrintersGiveTheExpectedAnswers) {
  if (s_strRecordings.empty()) {
    GTEST_SKIP() << "the recorded printer walks (../shared/fixtures/printers) are not here: skipped";
  }
  for (const Expected &p : kRecorded) Check(p);
}

TEST_F(IdentifyPeerTest, OwnTestPrinterGivesTheExpectedAnswers) {
  Check(kTestPrinter);
}

TEST_F(IdentifyPeerTest, OwnMaskPrinterGivesTheExpectedAnswers) {
  const Expected kMaskPrinter = {"v2mask",      "1.3.6.1.4.1.32473.1.9",
                                 true,          "mask-printer",
                                 "V2 Mask 300", "hall",
                                 "desk",        true,
                                 true,          false,
                                 true,          true,
                                 false};
  Check(kMaskPrinter, "255.255.252.0");
}

TEST_F(IdentifyPeerTest, SubnetMaskComesFromTheFirstEntryEndingInDotThree) {
  platform::Settings::SetOverride(platform::kSettingVendorEnterpriseNumber, kMaskVendor);
  struct Case {
    const char *community;
    bool identified;
    const char *model;
  } const kCases[] = {
      // Model text cut at ';' (and the ',' after it).
      {"v2mask", true, "V2 Mask 300"},
      // sysLocation missing: the four-variable request fails, yet the mask
      // is still read.
      {"v2masknoloc", false, kUnchanged},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.community);
    platform::RegistryStore(platform::Hive::CurrentUser).DeleteKey(kFailedKey);
    PrintingDevice device = Unidentified();
    EXPECT_EQ(device.GetIdentification(m_strAgent, false, true, false, Wide(c.community)), c.identified);
    EXPECT_EQ(Narrow(device.m_strSysObjectID), "1.3.6.1.4.1.32473.1.9");
    EXPECT_EQ(Narrow(device.m_strModel), c.model);
    // Index 2 (a private type ending in ".3") comes first; index 3 is not
    // consulted.
    EXPECT_EQ(Narrow(device.m_strSubnetMask), "255.255.252.0");
    EXPECT_TRUE(device.IsVimorDevice());
  }
  // Without get-subnet-mask nothing is read; without a processor entry the
  // mask stays.
  platform::RegistryStore(platform::Hive::CurrentUser).DeleteKey(kFailedKey);
  PrintingDevice device = Unidentified();
  EXPECT_TRUE(device.GetIdentification(m_strAgent, false, false, false, Wide("v2mask")));
  EXPECT_EQ(Narrow(device.m_strSubnetMask), kUnchanged);
  EXPECT_TRUE(device.GetIdentification(m_strAgent, false, true, false, Wide("testprinter")));
  EXPECT_EQ(Narrow(device.m_strSubnetMask), kUnchanged);
}

TEST_F(IdentifyPeerTest, FailedDeviceIsLeftAloneForSixHundredSeconds) {
  static int64_t now = 1700000000;
  PrintingDevice::SetTimeSource([] { return now; });
  PrintingDevice device = Unidentified();
  // A community the agent does not serve: no answer at all.
  const auto start = Clock::now();
  EXPECT_FALSE(device.GetIdentification(m_strAgent, false, false, false, Wide("nobody-here")));
  const auto firstTry = Clock::now() - start;
  EXPECT_TRUE(HasValue(kFailedKey, s_upAgent->Address()));

  // Within the hold even the right community is not tried.
  for (int64_t age : {1, 599, 600}) {
    now = 1700000000 + age;
    EXPECT_FALSE(device.GetIdentification(m_strAgent, false, false, false, Wide("testprinter"))) << age;
    EXPECT_EQ(Narrow(device.m_strModel), kUnchanged);
  }
  now = 1700000000 + 601;
  EXPECT_TRUE(device.GetIdentification(m_strAgent, false, false, false, Wide("testprinter")));
  EXPECT_EQ(Narrow(device.m_strModel), "V2Test ColourLaser 5100dn");
  EXPECT_FALSE(HasValue(kFailedKey, s_upAgent->Address()));
  std::printf(
      "[ measure  ] identification of a silent device took %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(firstTry).count()));
}

TEST_F(IdentifyPeerTest, PingBeforeIdentificationAcceptsALoopbackAgent) {
  PrintingDevice device;
  EXPECT_TRUE(device.GetIdentification(m_strAgent, true, false, false, Wide("testprinter")));
  EXPECT_EQ(Narrow(device.m_strSystemName), "tp-second-floor");
}

// ---------------------------------------------------------------------------
// The HTTP attribute service.

constexpr char kAttributes[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<printer-attributes>\n"
    "  <group><sys-obj-id>1.3.6.1.4.1.32473.1.44</sys-obj-id></group>\n"
    "  <printer-name>http-lobby</printer-name>\n"
    "  <printer-make-and-model>V2 Web 44</printer-make-and-model>\n</printer-attributes>\n";

TEST_F(IdentifyPeerTest, AttributeServiceIdentifiesADeviceWithoutSnmpAndIsPreferredFromThen) {
  peers::ScriptedHttpServer server(peers::Script::Answer(200, kAttributes, "Content-Type: text/xml\r\n"));
  ASSERT_TRUE(server.Start());
  const CVString address = Wide(server.Address());

  PrintingDevice device = Unidentified();
  EXPECT_FALSE(device.GetIdentification(address, false, false, false, CVString()));  // no try-VBDS: SNMP only
  platform::RegistryStore(platform::Hive::CurrentUser).DeleteKey(kFailedKey);
  EXPECT_EQ(server.Connections(), 0);

  EXPECT_TRUE(device.GetIdentification(address, false, false, true, CVString()));
  EXPECT_EQ(Narrow(device.m_strSysObjectID), "1.3.6.1.4.1.32473.1.44");
  EXPECT_EQ(Narrow(device.m_strSystemName), "http-lobby");
  EXPECT_EQ(Narrow(device.m_strModel), "V2 Web 44");
  EXPECT_EQ(Narrow(device.m_strLocation), kUnchanged);
  EXPECT_TRUE(HasValue(kVbdsKey, server.Address()));
  EXPECT_FALSE(HasValue(kFailedKey, server.Address()));
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests().front();
  EXPECT_EQ(request.rfind(
                "GET /get-printer-attributes?attributes-charset=utf-8&attributes-natural-language=en-us"
                "&document-format=application%2Foctet-stream&requested-attributes=sys-obj-id HTTP/1.1\r\n",
                0),
            0u)
      << request;

  // Preferred now: asked first, so it answers even with try-VBDS off.
  PrintingDevice again;
  EXPECT_TRUE(again.GetIdentification(address, false, false, false, CVString()));
  EXPECT_EQ(Narrow(again.m_strModel), "V2 Web 44");
  EXPECT_EQ(server.Connections(), 2);
}

TEST_F(IdentifyPeerTest, PreferredServiceThatFailsIsNotAskedTwiceAndTheFailureIsRemembered) {
  peers::ScriptedHttpServer server(peers::Script::Answer(500, "<r><printer-name>x</printer-name></r>"));
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(platform::RegistryStore(platform::Hive::CurrentUser)
                .SetValue(kVbdsKey, server.Address(), platform::kRegBinary, std::vector<uint8_t>{1, 0, 0, 0}),
            platform::RegStatus::Ok);
  PrintingDevice device = Unidentified();
  EXPECT_FALSE(device.GetIdentification(Wide(server.Address()), false, false, true, CVString()));
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_TRUE(HasValue(kFailedKey, server.Address()));
  // The preference stays: only a success writes it, nothing here removes it.
  EXPECT_TRUE(HasValue(kVbdsKey, server.Address()));
  EXPECT_EQ(Narrow(device.m_strSystemName), kUnchanged);
}

TEST_F(IdentifyPeerTest, AttributeAnswersThatIdentifyNothingAreFailures) {
  struct Case {
    const char *name;
    std::string body;
  } const kCases[] = {
      // More malformed documents are in the reader's unit tests; each case
      // here waits for SNMP to time out first.
      {"web page", "<html><body>Welcome</body></html>"},
      {"truncated", "<printer-attributes><printer-name>lob"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    ForgetDevices();
    peers::ScriptedHttpServer server(peers::Script::Answer(200, c.body));
    ASSERT_TRUE(server.Start());
    PrintingDevice device = Unidentified();
    EXPECT_FALSE(device.GetIdentification(Wide(server.Address()), false, false, true, CVString()));
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_FALSE(HasValue(kVbdsKey, server.Address()));
    EXPECT_TRUE(HasValue(kFailedKey, server.Address()));
    EXPECT_EQ(Narrow(device.m_strSystemName), kUnchanged);
  }
}

// ---------------------------------------------------------------------------
// The identify verb.

TEST_F(IdentifyPeerTest, IdentifyVerbPrintsTextAndJson) {
  const std::string program = std::string(V2_BINARY_DIR) + "/bin/v2coms";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const peers::Environment env(s_upPlaces->Variables().begin(), s_upPlaces->Variables().end());
  const std::string address = s_upAgent->Address();

  std::string output;
  ASSERT_EQ(
      peers::RunCommand({program, "--json", "identify", address, "--community", "testprinter"}, env, output),
      0)
      << output;
  EXPECT_EQ(output,
            "{\"address\":\"" + address +
                "\",\"sysObjectID\":\"1.3.6.1.4.1.99999.1.7.5100\",\"systemName\":\"tp-second-floor\","
                "\"model\":\"V2Test ColourLaser 5100dn\",\"location\":\"Building 4, Room 2.17\","
                "\"contact\":\"Print Desk <printdesk@example.test>\",\"subnetMask\":\"\",\"isPrinter\":true,"
                "\"duplex\":true,\"color\":\"capable\",\"postscript\":true,\"pcl\":true,\"pclxl\":true}\n");

  ASSERT_EQ(peers::RunCommand({program, "identify", address, "-c", "testprinter"}, env, output), 0) << output;
  for (const std::string &line :
       {"Address      " + address + "\n", std::string("Model        V2Test ColourLaser 5100dn\n"),
        std::string("System name  tp-second-floor\n"), std::string("Colour       capable\n"),
        std::string("PCL XL       yes\n")}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "in:\n" << output;
  }

  // A device that does not answer: exit 1 and the cause on standard error;
  // asked again at once, it is held back.
  ASSERT_EQ(peers::RunCommand({program, "identify", address, "-c", "nobody-here"}, env, output), 1) << output;
  EXPECT_NE(output.find("identification failed"), std::string::npos) << output;
  ASSERT_EQ(peers::RunCommand({program, "--json", "identify", address, "-c", "testprinter"}, env, output), 1)
      << output;
  EXPECT_NE(output.find("seconds ago"), std::string::npos) << output;
  // --fresh asks it anyway; a success leaves the failure forgotten.
  ASSERT_EQ(peers::RunCommand({program, "identify", "--fresh", address, "-c", "testprinter"}, env, output), 0)
      << output;
  ASSERT_EQ(peers::RunCommand({program, "identify", address, "-c", "testprinter"}, env, output), 0) << output;
  // A device that answers but lacks a variable of identification: the
  // message names it.
  ASSERT_EQ(peers::RunCommand({program, "identify", "--fresh", address, "-c", "v2masknoloc"}, env, output), 1)
      << output;
  EXPECT_NE(output.find(address + ": identification failed: the agent has no value for sysLocation "
                                  "(1.3.6.1.2.1.1.6.0)"),
            std::string::npos)
      << output;
}

}  // namespace
