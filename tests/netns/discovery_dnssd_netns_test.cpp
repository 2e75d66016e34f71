// The DNS-SD method against real Avahi daemons: the scanner and each
// announcing printer run a private system bus and avahi-daemon in their
// namespace of the discovery bed (10.77.0.0/24), and printers announce with
// avahi-publish. A printer that answers SNMP and announces itself, one
// with SNMP off, one announcing without a model, and a non-printer
// service (_http._tcp); the method with the daemon stopped and with no
// bus at all; and every method together, which the ThreadSanitizer build
// of this suite runs with sanitised programs. Names start with
// "DiscoveryDnssd" so that run picks them.
#include "netns/support/avahi_daemon.h"
#include "netns/support/discovery_bed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using netns::AvahiDaemon;
using netns::CommandResult;
using netns::DiscoveryBed;
using netns::DiscoveryDevice;
using netns::Fields;
using netns::FieldWords;
using Agent = DiscoveryDevice::Agent;

constexpr char kLaser[] = "10.77.0.11";    // snmpsim, announces _ipp and _ipps
constexpr char kInkjet[] = "10.77.0.12";   // snmpsim, announces nothing
constexpr char kQuiet[] = "10.77.0.41";    // no SNMP, announces _ipp and _pdl-datastream
constexpr char kWeb[] = "10.77.0.42";      // no SNMP, announces _http only
constexpr char kNoModel[] = "10.77.0.43";  // no SNMP, announces _ipp without a model

constexpr char kQuietModel[] = "V2Test Quiet 500";
constexpr char kQuietLocation[] = "Floor 2, copy room";

std::vector<DiscoveryDevice> BedDevices() {
  return {
      {"laser", kLaser, Agent::Snmpsim, "discovery_laser.snmprec", {}},
      {"inkjet", kInkjet, Agent::Snmpsim, "discovery_inkjet.snmprec", {}},
      {"quiet", kQuiet, Agent::None, "", {}},
      {"web", kWeb, Agent::None, "", {}},
      {"nomodel", kNoModel, Agent::None, "", {}},
  };
}

std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<std::string> Found(const CommandResult &result) {
  return FieldWords(result.output, "found");
}

// The probe's "dropped=ADDRESS reason=N type=9 detail=..." lines of the
// DNS-SD method (with --diagnostics).
std::vector<std::string> DnssdDropped(const CommandResult &result) {
  std::vector<std::string> lines;
  for (const std::string &value : Fields(result.output, "dropped")) {
    if (value.find(" type=9 ") != std::string::npos) lines.push_back(value);
  }
  return lines;
}

int Count(const CommandResult &result, const std::string &key) {
  const std::vector<std::string> words = FieldWords(result.output, key);
  return words.empty() ? -1 : std::atoi(words.front().c_str());
}

// The "found=ADDRESS ..." line of one address ("" when none).
std::string FoundLine(const CommandResult &result, const std::string &address) {
  for (const std::string &value : Fields(result.output, "found")) {
    if (value.rfind(address + " ", 0) == 0) return value;
  }
  return std::string();
}

// The JSON object lines of a --json run, by address.
std::map<std::string, std::string> JsonByAddress(const std::string &output, std::string &last) {
  std::map<std::string, std::string> byAddress;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? output.size() : end + 1;
    if (line.empty() || line[0] != '{') continue;
    last = line;
    const size_t key = line.find("\"address\":\"");
    if (key == std::string::npos) continue;
    const size_t from = key + 11;
    byAddress[line.substr(from, line.find('"', from) - from)] += line;
  }
  return byAddress;
}

class DiscoveryDnssdNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!netns::TestBed::Available(s_strSkip)) return;
    if (!AvahiDaemon::Available(s_strSkip)) return;
    if (netns::Run({"sh", "-c", "command -v snmpsimd"}).status != 0) {
      s_strSkip = "snmpsimd is not installed";
      return;
    }
    s_bed = std::make_unique<DiscoveryBed>(BedDevices());
    if (!s_bed->Ok()) return;
    netns::TestBed &bed = s_bed->Bed();
    const std::string dir = s_bed->Scratch().Path();
    s_scanner = std::make_unique<AvahiDaemon>(bed, "scanner", "v2t-scanner", dir + "/avahi-scanner");
    s_laser = std::make_unique<AvahiDaemon>(bed, "laser", "v2t-laser", dir + "/avahi-laser");
    s_quiet = std::make_unique<AvahiDaemon>(bed, "quiet", "v2t-quiet", dir + "/avahi-quiet");
    s_web = std::make_unique<AvahiDaemon>(bed, "web", "v2t-web", dir + "/avahi-web");
    s_noModel = std::make_unique<AvahiDaemon>(bed, "nomodel", "v2t-nomodel", dir + "/avahi-nomodel");
    for (const auto *daemon : {s_scanner.get(), s_laser.get(), s_quiet.get(), s_web.get(), s_noModel.get()}) {
      if (!daemon->Ok()) {
        s_strSetUpError = daemon->Error();
        return;
      }
    }
    const bool published =
        s_laser->Publish("Laser Ground Floor", "_ipp._tcp", 631,
                         {"ty=V2Test Laser Announced", "note=Announced room", "rp=ipp/print"}) &&
        s_laser->Publish("Laser Ground Floor", "_ipps._tcp", 631, {"rp=ipp/print"}) &&
        s_quiet->Publish("Quiet Printer", "_pdl-datastream._tcp", 9100, {"ty=Raw Name"}) &&
        s_quiet->Publish("Quiet Printer", "_ipp._tcp", 631,
                         {std::string("ty=") + kQuietModel, std::string("note=") + kQuietLocation,
                          "pdl=application/pdf,application/postscript", "rp=ipp/print"}) &&
        s_web->Publish("Web Box", "_http._tcp", 80, {"ty=V2Test Web Box", "path=/"}) &&
        s_noModel->Publish("Unnamed Thing", "_ipp._tcp", 631, {"note=Nowhere"});
    if (!published) {
      for (const auto *daemon : {s_laser.get(), s_quiet.get(), s_web.get(), s_noModel.get()}) {
        if (!daemon->Ok()) s_strSetUpError = daemon->Error();
      }
      return;
    }
    s_bed->SetVariable("DBUS_SYSTEM_BUS_ADDRESS", s_scanner->BusAddress());
    // USB enumeration looks at an empty tree, whatever the machine has.
    s_bed->SetVariable("V2COMS_USB_SYSFS", dir);
    s_bed->SetVariable("V2COMS_USB_DEV", dir);
  }
  static void TearDownTestSuite() {
    s_scanner.reset();
    s_laser.reset();
    s_quiet.reset();
    s_web.reset();
    s_noModel.reset();
    s_bed.reset();
  }

  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    ASSERT_TRUE(s_bed && s_bed->Ok()) << (s_bed ? s_bed->Error() : "");
    ASSERT_TRUE(s_strSetUpError.empty()) << s_strSetUpError;
    s_bed->ClearRegistry();
  }

  static CommandResult Probe(const std::vector<std::string> &args) {
    const CommandResult result = s_bed->Probe(args);
    EXPECT_TRUE(result.Ok()) << result.output;
    // A sanitised build halts on its first report; none may appear.
    EXPECT_EQ(result.output.find("ThreadSanitizer"), std::string::npos) << result.output;
    return result;
  }

  static inline std::string s_strSkip;
  static inline std::string s_strSetUpError;
  static inline std::unique_ptr<DiscoveryBed> s_bed;
  static inline std::unique_ptr<AvahiDaemon> s_scanner, s_laser, s_quiet, s_web, s_noModel;
};

TEST_F(DiscoveryDnssdNetnsTest, AnnouncedPrintersAreReportedOnceEachWithTheirAnnouncement) {
  const CommandResult result =
      Probe({"run", "--types", "9", "--diagnostics", "--until-complete", "--duration-ms", "40000"});
  // The web service and the announcement without a model are not printers
  // to report; the inkjet announces nothing.
  EXPECT_EQ(Sorted(Found(result)), Sorted({kLaser, kQuiet})) << result.output;
  EXPECT_EQ(Count(result, "completions"), 1) << result.output;
  // The announcement without a model, which does not answer either, is
  // the one left out, as identification failed.
  const std::vector<std::string> dropped = DnssdDropped(result);
  ASSERT_EQ(dropped.size(), 1u) << result.output;
  EXPECT_EQ(dropped[0].rfind(std::string(kNoModel) + " reason=0 type=9 ", 0), 0u) << dropped[0];

  // The laser answers SNMP: its model is the agent's; the URL is its
  // _ipps service's.
  const std::string laser = FoundLine(result, kLaser);
  EXPECT_NE(laser.find("type=9 model=V2Test MonoLaser 2200d location=Building 1, Print Room "),
            std::string::npos)
      << laser;
  EXPECT_NE(laser.find("uri=ipps://v2t-laser.local:631/ipp/print "), std::string::npos) << laser;

  // SNMP off: model and location from the TXT record, URL from _ipp.
  const std::string quiet = FoundLine(result, kQuiet);
  EXPECT_NE(quiet.find(std::string("type=9 model=") + kQuietModel + " location=" + kQuietLocation + " "),
            std::string::npos)
      << quiet;
  EXPECT_NE(quiet.find("uri=ipp://v2t-quiet.local:631/ipp/print "), std::string::npos) << quiet;
  // When each came, after the browse time (3 s) and its validation.
  for (const auto &[name, line] : {std::pair{"answers SNMP", laser}, std::pair{"SNMP off", quiet}}) {
    const size_t ms = line.find(" ms=");
    if (ms != std::string::npos)
      std::cout << "[ dnssd ] " << name << ": reported at " << line.substr(ms + 4) << " ms\n";
  }
}

TEST_F(DiscoveryDnssdNetnsTest, LanguageCheckOfASilentPrinterReadsItsAnnouncement) {
  // PostScript: the laser's agent has a langPS interpreter and the quiet
  // printer announces application/postscript.
  const CommandResult postscript = Probe({"run", "--types", "9", "--pdl", "0", "--until-complete"});
  EXPECT_EQ(Sorted(Found(postscript)), Sorted({kLaser, kQuiet})) << postscript.output;
  // PCL XL: the quiet printer does not announce it.
  const CommandResult pclXl = Probe({"run", "--types", "9", "--pdl", "2", "--until-complete"});
  const std::vector<std::string> found = Found(pclXl);
  EXPECT_EQ(std::count(found.begin(), found.end(), std::string(kQuiet)), 0) << pclXl.output;
}

TEST_F(DiscoveryDnssdNetnsTest, WithTheSweepEveryPrinterIsReportedOnce) {
  const CommandResult result = Probe({"run", "--types", "4,9", "--until-complete", "--duration-ms", "40000"});
  EXPECT_EQ(Sorted(Found(result)), Sorted({kLaser, kInkjet, kQuiet})) << result.output;
  EXPECT_EQ(Count(result, "completions"), 1) << result.output;
}

TEST_F(DiscoveryDnssdNetnsTest, DiscoverVerbGivesTheTypeAndTheUri) {
  const CommandResult result = s_bed->V2coms({"discover", "--json", "--types", "dnssd"});
  ASSERT_TRUE(result.Ok()) << result.output;
  std::string last;
  std::map<std::string, std::string> byAddress = JsonByAddress(result.output, last);
  EXPECT_EQ(byAddress.size(), 2u) << result.output;
  const std::string &quiet = byAddress[kQuiet];
  for (const std::string &key :
       {std::string("\"model\":\"") + kQuietModel + "\"",
        std::string("\"location\":\"") + kQuietLocation + "\"",
        std::string("\"systemName\":\"Quiet Printer\""), std::string("\"dnsName\":\"v2t-quiet.local\""),
        std::string("\"discoveryType\":\"dnssd\""),
        std::string("\"uri\":\"ipp://v2t-quiet.local:631/ipp/print\"")}) {
    EXPECT_NE(quiet.find(key), std::string::npos) << key << " in " << quiet;
  }
  EXPECT_NE(byAddress[kLaser].find("\"uri\":\"ipps://v2t-laser.local:631/ipp/print\""), std::string::npos)
      << byAddress[kLaser];
  EXPECT_EQ(last.rfind("{\"complete\":true,\"devices\":2,\"seconds\":", 0), 0u) << last;
}

TEST_F(DiscoveryDnssdNetnsTest, CupsBackendListsTheAnnouncedPrinters) {
  // The backend's listing with only DNS-SD: the silent printer is listed
  // from its announcement, the web box and the announcement without a
  // model are not.
  const std::string settings = s_bed->Scratch().Path() + "/cups-dnssd.conf";
  std::ofstream(settings) << "cups.discovery_types = dnssd\ncups.discovery_seconds = 30\n";
  netns::Environment env = s_bed->Env();
  env["V2COMS_SETTINGS"] = settings;
  const CommandResult result =
      s_bed->Bed().Exec("scanner", {std::string(V2_BINARY_DIR) + "/cups/backend/v2coms"}, env,
                        std::chrono::milliseconds(40000));
  ASSERT_TRUE(result.Ok()) << result.output;
  const std::string quiet = std::string("network v2coms://") + kQuiet + " \"" + kQuietModel + "\"";
  EXPECT_NE(result.output.find(quiet), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(std::string("network v2coms://") + kLaser + " "), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find(kWeb), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(kNoModel), std::string::npos) << result.output;
}

TEST_F(DiscoveryDnssdNetnsTest, WithoutTheDaemonTheOtherMethodsRunAndCompleteOnce) {
  // The scanner's daemon stopped: its bus stays, with nobody on it; and a
  // bus address nobody listens on.
  s_scanner->StopDaemon();
  struct Case {
    const char *what;
    std::string bus;
  } const kCases[] = {
      {"daemon stopped", s_scanner->BusAddress()},
      {"no system bus", "unix:path=" + s_bed->Scratch().Path() + "/no-such-bus"},
  };
  for (const Case &c : kCases) {
    s_bed->SetVariable("DBUS_SYSTEM_BUS_ADDRESS", c.bus);
    s_bed->ClearRegistry();
    const CommandResult result =
        Probe({"run", "--types", "9,4", "--diagnostics", "--until-complete", "--duration-ms", "40000"});
    EXPECT_EQ(Sorted(Found(result)), Sorted({kLaser, kInkjet})) << c.what << "\n" << result.output;
    EXPECT_EQ(Count(result, "completions"), 1) << c.what << "\n" << result.output;
    // Said once, by the DNS-SD method, as a method that could not run.
    const std::vector<std::string> dropped = DnssdDropped(result);
    ASSERT_EQ(dropped.size(), 1u) << c.what << "\n" << result.output;
    EXPECT_EQ(dropped[0].rfind("- reason=4 type=9 detail=", 0), 0u) << dropped[0];
    EXPECT_NE(dropped[0].find("Avahi"), std::string::npos) << dropped[0];

    s_bed->ClearRegistry();
    const CommandResult verb = s_bed->V2coms({"--verbose", "discover", "--json", "--types", "dnssd,sweep"});
    EXPECT_TRUE(verb.Ok()) << verb.output;
    EXPECT_NE(verb.output.find("discover: dnssd: method unavailable: no Avahi daemon"), std::string::npos)
        << c.what << "\n"
        << verb.output;
    std::string last;
    EXPECT_EQ(JsonByAddress(verb.output, last).size(), 2u) << c.what << "\n" << verb.output;
    EXPECT_EQ(last.rfind("{\"complete\":true,\"devices\":2,", 0), 0u) << c.what << "\n" << verb.output;
  }
  // A fresh daemon for the tests that may follow in this process.
  s_scanner = std::make_unique<AvahiDaemon>(s_bed->Bed(), "scanner", "v2t-scanner",
                                            s_bed->Scratch().Path() + "/avahi-scanner-again");
  EXPECT_TRUE(s_scanner->Ok()) << s_scanner->Error();
  s_bed->SetVariable("DBUS_SYSTEM_BUS_ADDRESS", s_scanner->BusAddress());
}

TEST_F(DiscoveryDnssdNetnsTest, AllMethodsTogetherCompleteExactlyOnce) {
  // USB, broadcast, sweep, DNS-SD and a named network at once.
  const CommandResult result = Probe({"run", "--types", "0,3,4,9", "--network", "10.77.0.0/255.255.255.0",
                                      "--until-complete", "--duration-ms", "60000"});
  EXPECT_EQ(Sorted(Found(result)), Sorted({kLaser, kInkjet, kQuiet})) << result.output;
  EXPECT_EQ(Count(result, "completions"), 1) << result.output;
  EXPECT_EQ(Count(result, "late_count"), 0) << result.output;
}

}  // namespace
