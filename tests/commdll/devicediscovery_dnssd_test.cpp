// The DNS-SD method without a daemon: the reading of TXT records, service
// URLs, announced languages, one record per address, the browse time
// setting, and the engine's run when no Avahi daemon can be reached (the
// test environment's system bus leads nowhere). Engine cases start with
// "Discovery" so the ThreadSanitizer run picks them.
#include "communications/commdll/devicediscovery_dnssd_internal.h"

#include "commdll/devicediscovery_recorder.h"

#include <v2coms/devicediscovery.h>

#include <platform/settings.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace discovery_detail;
using namespace std::chrono_literals;

std::string Narrow(const CVString &text) {
  return text.GetAsMultiByte();
}

TEST(DnssdTxtTest, ReadsTheFieldsByTheRulesOfDnsSd) {
  struct Case {
    const char *what;
    std::vector<std::string> txt;
    const char *model;
    const char *location;
    const char *languages;
    const char *path;
  } const kCases[] = {
      {"all fields",
       {"txtvers=1", "ty=V2Test Jet 9", "note=Room 5", "pdl=application/pdf,image/pwg-raster",
        "rp=ipp/print"},
       "V2Test Jet 9",
       "Room 5",
       "application/pdf,image/pwg-raster",
       "ipp/print"},
      {"nothing", {}, "", "", "", ""},
      {"keys in any case", {"TY=Upper", "Note=Hall"}, "Upper", "Hall", "", ""},
      {"the first of a repeated key counts",
       {"ty=First", "note=A", "ty=Second", "NOTE=B"},
       "First",
       "A",
       "",
       ""},
      {"a key without a value still counts as the first", {"ty", "ty=Later"}, "", "", "", ""},
      {"product without its parentheses",
       {"product=(V2 PostScript Laser)"},
       "V2 PostScript Laser",
       "",
       "",
       ""},
      {"ty wins over product", {"product=(Other)", "ty=Named"}, "Named", "", "", ""},
      {"strings that are no key are skipped", {"=ty=Bad", "", "\x01ty=Ctl", "ty=Good"}, "Good", "", "", ""},
      {"an empty value", {"ty=", "note=x"}, "", "x", "", ""},
      {"white space around a value", {"ty=  Padded Model \t"}, "Padded Model", "", "", ""},
      {"control characters become spaces", {"note=line1\nline2\r\x1b[2J"}, "", "line1 line2  [2J", "", ""},
      {"'=' inside a value stays", {"note=a=b"}, "", "a=b", "", ""},
      {"the leading slashes of rp", {"rp=//printers/Queue"}, "", "", "", "printers/Queue"},
  };
  for (const Case &c : kCases) {
    const DnssdTxtFields fields = ReadDnssdTxt(c.txt);
    EXPECT_EQ(Narrow(fields.strModel), c.model) << c.what;
    EXPECT_EQ(Narrow(fields.strLocation), c.location) << c.what;
    EXPECT_EQ(Narrow(fields.strLanguages), c.languages) << c.what;
    EXPECT_EQ(fields.strResourcePath, c.path) << c.what;
  }
}

TEST(DnssdTxtTest, UntrustedBytesNeverBreakAText) {
  // Not UTF-8: each byte is the Latin-1 character.
  EXPECT_EQ(ReadDnssdTxt({"note=Caf\xe9"}).strLocation.Str(), u"Caf\u00e9");
  // UTF-8 stays what it says.
  EXPECT_EQ(ReadDnssdTxt({"note=B\xc3\xbcro 3"}).strLocation.Str(), u"B\u00fcro 3");
  // An oversized value is cut, and never in the middle of a surrogate pair.
  const std::string longModel(1000, 'M');
  EXPECT_EQ(ReadDnssdTxt({"ty=" + longModel}).strModel.GetLength(), kMaxDnssdTextChars);
  std::string pairs = "ty=";
  for (int i = 0; i < 200; ++i) pairs += "\xf0\x9f\x96\xa8";  // U+1F5A8, two UTF-16 units each
  const std::u16string model = ReadDnssdTxt({pairs}).strModel.Str();
  ASSERT_FALSE(model.empty());
  EXPECT_LE(model.size(), static_cast<size_t>(kMaxDnssdTextChars));
  EXPECT_FALSE(model.back() >= 0xD800 && model.back() <= 0xDBFF);
  // C1 controls are controls too.
  EXPECT_EQ(DnssdText("a\xc2\x9b"
                      "b")
                .Str(),
            u"a b");
}

TEST(DnssdUriTest, IsBuiltFromTheServiceTypeHostPortAndPath) {
  struct Case {
    const char *type;
    const char *host;
    uint16_t port;
    const char *path;
    const char *uri;
  } const kCases[] = {
      {"_ipp._tcp", "office.local", 631, "ipp/print", "ipp://office.local:631/ipp/print"},
      {"_ipps._tcp", "office.local.", 443, "ipp/print", "ipps://office.local:443/ipp/print"},
      {"_pdl-datastream._tcp", "office.local", 9100, "ignored", "socket://office.local:9100"},
      {"_ipp._tcp", "office.local", 631, "", "ipp://office.local:631/"},
      {"_IPP._TCP", "office.local", 631, "", "ipp://office.local:631/"},
      // A host name a URL cannot hold as it stands: the address instead.
      {"_ipp._tcp", "B\xc3\xbcro.local", 631, "", "ipp://10.9.8.7:631/"},
      {"_ipp._tcp", "evil/host@x", 631, "", "ipp://10.9.8.7:631/"},
      {"_ipp._tcp", "", 631, "", "ipp://10.9.8.7:631/"},
      // Bytes a path may not hold are encoded; an encoded byte stays.
      {"_ipp._tcp", "h.local", 631, "printers/My Queue", "ipp://h.local:631/printers/My%20Queue"},
      {"_ipp._tcp", "h.local", 631, "a%41b%zz%4", "ipp://h.local:631/a%41b%25zz%254"},
      {"_ipp._tcp", "h.local", 631, "q?x#y\"<\xff", "ipp://h.local:631/q%3Fx%23y%22%3C%FF"},
      {"_http._tcp", "h.local", 80, "", ""},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(Narrow(DnssdServiceUri(c.type, c.host, "10.9.8.7", c.port, c.path)), c.uri)
        << c.type << " " << c.host;
  }
}

TEST(DnssdLanguagesTest, AnswerTheLanguageCheckAsSnmpDoes) {
  struct Case {
    const char16_t *languages;
    PrintingDevice::PDLs language;
    bool included;
  } const kCases[] = {
      {u"application/pdf,application/postscript", PrintingDevice::PDL_POSTSCRIPT, true},
      {u"application/pdf, Application/PostScript ", PrintingDevice::PDL_POSTSCRIPT, true},
      {u"application/postscript-x", PrintingDevice::PDL_POSTSCRIPT, false},
      {u"application/vnd.hp-PCL", PrintingDevice::PDL_PCL, true},
      {u"application/vnd.hp-PCLXL", PrintingDevice::PDL_PCL, false},
      {u"application/vnd.hp-PCLXL", PrintingDevice::PDL_PCL_XL, true},
      {u"application/vnd.hp-PCL", PrintingDevice::PDL_PCL_XL, true},
      {u"image/pwg-raster", PrintingDevice::PDL_PCL_XL, false},
      {u"", PrintingDevice::PDL_POSTSCRIPT, false},
      {u"application/postscript", PrintingDevice::PDL_ANY, false},
      {u"application/postscript", static_cast<PrintingDevice::PDLs>(3), false},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(DnssdLanguagesInclude(CVString(c.languages), c.language), c.included)
        << Narrow(CVString(c.languages)) << " " << c.language;
  }
}

platform::DnssdService Service(const char *type, const char *address, std::vector<std::string> txt,
                               const char *name = "Office Printer", const char *host = "office.local",
                               uint16_t port = 631) {
  platform::DnssdService service;
  service.strName = name;
  service.strType = type;
  service.strHostName = host;
  service.strAddress = address;
  service.nPort = port;
  service.vTxt = std::move(txt);
  return service;
}

TEST(DnssdRecordsTest, OneRecordPerAddressWithTheMostPreferredServicesUri) {
  const std::vector<platform::DnssdService> services = {
      Service("_pdl-datastream._tcp", "10.0.0.5", {"ty=Raw Name", "note=From raw"}, "Office raw",
              "office.local", 9100),
      Service("_ipp._tcp", "10.0.0.5", {"ty=IPP Name", "rp=ipp/print", "pdl=application/pdf"}),
      Service("_http._tcp", "10.0.0.6", {"ty=Web Page"}),
      Service("_ipp._tcp", "10.0.0.7", {"ty=Second"}, "Hall Printer", "hall.local"),
      Service("_ipps._tcp", "10.0.0.5", {"rp=ipp/print"}, "Office Printer", "office.local", 443),
      Service("_ipp._tcp", "", {"ty=No address"}),
  };
  const std::vector<PrintingDevice> records = DnssdRecords(services);
  ASSERT_EQ(records.size(), 2u);
  const PrintingDevice &office = records[0];
  EXPECT_EQ(Narrow(office.m_strIPAddress), "10.0.0.5");
  EXPECT_EQ(office.m_eDiscoveryType, PrintingDevice::DISCOVERY_DNSSD);
  EXPECT_EQ(Narrow(office.m_strUri), "ipps://office.local:443/ipp/print");
  EXPECT_EQ(Narrow(office.m_strSystemName), "Office Printer");
  EXPECT_EQ(Narrow(office.m_strDNSName), "office.local");
  // The _ipps announcement names no model: the next preferred one does.
  EXPECT_EQ(Narrow(office.m_strModel), "IPP Name");
  EXPECT_EQ(Narrow(office.m_strLocation), "From raw");
  EXPECT_EQ(Narrow(office.m_strLanguages), "application/pdf");
  EXPECT_TRUE(office.m_strSysObjectID.IsEmpty());
  const PrintingDevice &hall = records[1];
  EXPECT_EQ(Narrow(hall.m_strIPAddress), "10.0.0.7");
  EXPECT_EQ(Narrow(hall.m_strUri), "ipp://hall.local:631/");
  EXPECT_EQ(Narrow(hall.m_strModel), "Second");
}

TEST(DnssdRecordsTest, NamesAreCleanedLikeTxtValues) {
  const std::vector<PrintingDevice> records =
      DnssdRecords({Service("_ipp._tcp", "10.0.0.9", {}, "Name\nwith\x07 controls", "host.local.")});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Narrow(records[0].m_strSystemName), "Name with  controls");
  EXPECT_EQ(Narrow(records[0].m_strDNSName), "host.local");
}

class DnssdSettingTest : public testing::Test {
 protected:
  void TearDown() override { platform::Settings::ClearOverrides(); }
};

TEST_F(DnssdSettingTest, BrowseSecondsAreBoundedAndDefaultToThree) {
  EXPECT_EQ(DnssdBrowseSeconds(), 3);
  struct Case {
    const char *value;
    int64_t seconds;
  } const kCases[] = {{"10", 10}, {"1", 1},  {"300", 300}, {"0", 3},
                      {"301", 3}, {"-2", 3}, {"soon", 3},  {"", 3}};
  for (const Case &c : kCases) {
    platform::Settings::SetOverride(platform::kSettingDnssdSeconds, c.value);
    EXPECT_EQ(DnssdBrowseSeconds(), c.seconds) << c.value;
  }
}

// The diagnostics an engine gave.
class DiagnosticLog {
 public:
  static void Observer(const DeviceDiscovery::Diagnostic &diagnostic, void *context) {
    auto &self = *static_cast<DiagnosticLog *>(context);
    std::lock_guard<std::mutex> lock(self.m_mutex);
    self.m_vDiagnostics.push_back(diagnostic);
  }
  std::vector<DeviceDiscovery::Diagnostic> Diagnostics() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vDiagnostics;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<DeviceDiscovery::Diagnostic> m_vDiagnostics;
};

TEST(DiscoveryDnssdTest, WithoutADaemonSaysSoOnceAndStillCompletes) {
  // The test environment's system bus leads nowhere.
  EXPECT_FALSE(DeviceDiscovery::IsDnssdAvailable());
  discovery_test::Recorder recorder;
  DiagnosticLog log;
  DeviceDiscovery engine;
  engine.SetDiagnosticObserver(DiagnosticLog::Observer, &log);
  engine.Initialize(&recorder, discovery_test::Recorder::Callback,
                    {PrintingDevice::DISCOVERY_DNSSD, PrintingDevice::DISCOVERY_DNSSD}, ModelsToDiscover(),
                    CVString(), PrintingDevice::PDL_ANY);
  const auto start = std::chrono::steady_clock::now();
  engine.DiscoverLocalDevices();
  ASSERT_TRUE(recorder.WaitForCompletions(1, 10s));
  // At once, not after the browse time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.Completions(), 1);
  EXPECT_EQ(recorder.Found(), 0u);
  // Once per method run: two runs, two diagnostics, each naming the cause.
  const std::vector<DeviceDiscovery::Diagnostic> diagnostics = log.Diagnostics();
  ASSERT_EQ(diagnostics.size(), 2u);
  for (const DeviceDiscovery::Diagnostic &diagnostic : diagnostics) {
    EXPECT_EQ(diagnostic.eReason, DeviceDiscovery::DiagnosticReason::MethodUnavailable);
    EXPECT_EQ(diagnostic.eType, PrintingDevice::DISCOVERY_DNSSD);
    EXPECT_TRUE(diagnostic.strAddress.IsEmpty());
    EXPECT_NE(Narrow(diagnostic.strDetail).find("Avahi"), std::string::npos) << Narrow(diagnostic.strDetail);
  }
  EXPECT_EQ(engine.GetProgress().nThreadsRunning, 0u);
}

TEST(DiscoveryDnssdTest, AShutDownEngineSaysNothing) {
  discovery_test::Recorder recorder;
  DiagnosticLog log;
  DeviceDiscovery engine;
  engine.SetDiagnosticObserver(DiagnosticLog::Observer, &log);
  engine.Initialize(&recorder, discovery_test::Recorder::Callback, {PrintingDevice::DISCOVERY_DNSSD},
                    ModelsToDiscover(), CVString(), PrintingDevice::PDL_ANY);
  engine.ShutDown();
  engine.DiscoverLocalDevices();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(recorder.Calls(), 0);
  EXPECT_TRUE(log.Diagnostics().empty());
}

}  // namespace
