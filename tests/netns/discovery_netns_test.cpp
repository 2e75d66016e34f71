// The discovery engine on a namespace /24 (10.77.0.0/24): printers served
// by snmpsim (our printer data files), by snmpd and by the tests' light
// agent; a device that fails identification; a device that is no printer;
// agents that answer with spoofed request-ids, garbage or oversized
// datagrams. The engine runs in the scanner namespace (discovery_probe), so
// the host networks it sweeps and broadcasts to are the bed's only.
#include "netns/support/discovery_bed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using netns::CommandResult;
using netns::DiscoveryBed;
using netns::DiscoveryDevice;
using netns::Fields;
using netns::FieldWords;
using Agent = DiscoveryDevice::Agent;

constexpr char kLaser[] = "10.77.0.11";
constexpr char kInkjet[] = "10.77.0.12";
constexpr char kSnmpd[] = "10.77.0.13";
constexpr char kOffice[] = "10.77.0.14";
constexpr char kUnidentified[] = "10.77.0.20";
constexpr char kNas[] = "10.77.0.21";

// The devices a full run must report; the others in the bed must stay out of the results. Its size
// also appears as the literal "devices":4 in the two discover verb tests, so a change here must be
// made there too.
const std::vector<std::string> kPrinters = {kLaser, kInkjet, kSnmpd, kOffice};

// The last four devices serve the laser's own data file. Only their extra flag makes the replies
// bad, so an engine that accepted such a reply would have a plausible printer to report and the
// address comparisons would fail.
std::vector<DiscoveryDevice> BedDevices() {
  return {
      {"laser", kLaser, Agent::Snmpsim, "discovery_laser.snmprec", {}},
      {"inkjet", kInkjet, Agent::Snmpsim, "discovery_inkjet.snmprec", {}},
      {"snmpd", kSnmpd, Agent::Snmpd, "", {}},
      {"office", kOffice, Agent::Light, "discovery_office.snmprec", {}},
      {"unident", kUnidentified, Agent::Light, "discovery_sysobjectid_only.snmprec", {}},
      {"nas", kNas, Agent::Light, "discovery_nas.snmprec", {}},
      {"spoof", "10.77.0.30", Agent::Light, "discovery_laser.snmprec", {"--spoof-request-id"}},
      {"garbage", "10.77.0.31", Agent::Light, "discovery_laser.snmprec", {"--garbage"}},
      {"oversized", "10.77.0.32", Agent::Light, "discovery_laser.snmprec", {"--oversized"}},
      {"wrongvar", "10.77.0.33", Agent::Light, "discovery_laser.snmprec", {"--wrong-variable"}},
  };
}

// Takes a copy, so the caller's list keeps its order of arrival, which differs from run to run.
// Duplicates are kept: a printer reported twice makes the list longer than kPrinters and fails the
// comparison.
std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

std::string Word(const CommandResult &result, const std::string &key) {
  const std::vector<std::string> words = FieldWords(result.output, key);
  return words.empty() ? std::string() : words.front();
}

// "found=ADDRESS type=..." lines: the addresses, in order of arrival.
std::vector<std::string> Found(const CommandResult &result) {
  return FieldWords(result.output, "found");
}

// A missing line reads as 0, like a printed zero, because atoi is given an empty string.
int Count(const CommandResult &result, const std::string &key) {
  return std::atoi(Word(result, key).c_str());
}

// Building a bed is shared work: the tests use one bed, made before the first of them and released
// after the last. Clearing its registry in SetUp keeps what one run stored from reaching the next.
class DiscoveryNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning early leaves s_bed empty and the reason in s_strSkip. SetUp then skips each test
    // instead of failing it.
    if (!netns::TestBed::Available(s_strSkip)) return;
    for (const char *program : {"snmpsimd", "snmpd", "snmpget"}) {
      // "command -v" is a shell builtin, so it needs sh to run it.
      if (netns::Run({"sh", "-c", std::string("command -v ") + program}).status != 0) {
        s_strSkip = std::string(program) + " is not installed";
        return;
      }
    }
    s_bed = std::make_unique<DiscoveryBed>(BedDevices());
  }
  static void TearDownTestSuite() { s_bed.reset(); }

  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    // Covers a bed that was never created as well as one that failed to build; Error() is called
    // only when there is an object to ask.
    ASSERT_TRUE(s_bed && s_bed->Ok()) << (s_bed ? s_bed->Error() : "");
    s_bed->ClearRegistry();
  }

  static CommandResult Probe(const std::vector<std::string> &args) {
    const CommandResult result = s_bed->Probe(args);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The test goes on with the result after a failure.
    EXPECT_TRUE(result.Ok()) << result.output;
    return result;
  }

  static inline std::string s_strSkip;
  static inline std::unique_ptr<DiscoveryBed> s_bed;
};

TEST_F(DiscoveryNetnsTest, SweepAndBroadcastReportEachPrinterOnce) {
  // Sweep (two passes) and broadcast over the scanner's own /24.
  const CommandResult result = Probe({"run", "--types", "4,3", "--until-complete", "--duration-ms", "30000"});
  // Both methods reach the same devices, so equal lists also show that a printer found by one is
  // not reported again by the other.
  EXPECT_EQ(Sorted(Found(result)), Sorted(kPrinters)) << result.output;
  EXPECT_EQ(Count(result, "completions"), 1) << result.output;
  EXPECT_EQ(Count(result, "late_count"), 0);
  EXPECT_NE(result.output.find("model=V2Test NetAgent 310"), std::string::npos) << result.output;
  // The trailing space ends the model name, so a longer one such as "ColourJet 400" would not
  // match.
  EXPECT_NE(result.output.find("model=V2Test ColourJet 40 "), std::string::npos) << result.output;
}

TEST_F(DiscoveryNetnsTest, TwoBroadcastThreadsReportDisjointDevices) {
  const CommandResult result = Probe({"run", "--types", "3,3", "--until-complete", "--duration-ms", "30000"});
  // Every printer once: the second thread reports only what the first has
  // not, and the other way round.
  EXPECT_EQ(Sorted(Found(result)), Sorted(kPrinters)) << result.output;
  // One completion for the whole run, not one for each thread.
  EXPECT_EQ(Count(result, "completions"), 1) << result.output;
  EXPECT_NE(result.output.find("type=3"), std::string::npos);
  EXPECT_EQ(result.output.find("type=4"), std::string::npos);
}

TEST_F(DiscoveryNetnsTest, TypesWithoutMethodStartNothing) {
  // No --until-complete here: nothing starts, so no completion would come to end the run, and the
  // duration does it instead.
  const CommandResult result = Probe({"run", "--types", "1,2,5", "--duration-ms", "800"});
  EXPECT_TRUE(Found(result).empty()) << result.output;
  EXPECT_EQ(Count(result, "completions"), 0) << result.output;
  EXPECT_EQ(Word(result, "running"), "0");
}

TEST_F(DiscoveryNetnsTest, NothingArrivesAfterShutDown) {
  // Shut down in the middle of the first sweep batch's reply window.
  const CommandResult result =
      Probe({"run", "--types", "4,3", "--shutdown-after-ms", "700", "--duration-ms", "3000"});
  // The run lasts until 3000 ms although the shutdown comes at 700, which leaves time for a late
  // report to arrive and be counted.
  EXPECT_EQ(Count(result, "late_count"), 0) << result.output;
  EXPECT_EQ(Count(result, "completions"), 0) << result.output;
  EXPECT_EQ(Word(result, "running"), "0") << "every method ends at its next test of the stop event";
}

TEST_F(DiscoveryNetnsTest, NoCompletionWhileTheWalkupListenerRuns) {
  // A fixed duration is needed, since the completion that --until-complete waits for is held back
  // by the listener. It must be long enough for the sweep to finish.
  const CommandResult result = Probe({"run", "--types", "4", "--walkup", "--duration-ms", "9000"});
  EXPECT_EQ(Sorted(Found(result)), Sorted(kPrinters)) << result.output;
  EXPECT_EQ(Count(result, "completions"), 0) << result.output;
  EXPECT_EQ(Word(result, "running"), "1") << "only the listener is left";
}

TEST_F(DiscoveryNetnsTest, NamedNetworkIsSweptThroughExtendSearchToNetwork) {
  // The mask first: 255.255.255.0 and an address of the bed's /24.
  const CommandResult result =
      Probe({"run", "--types", "4", "--network", "10.77.0.99/255.255.255.0", "--until-complete"});
  // DiscoverLocalDevices sweeps the scanner's network too: still once each.
  EXPECT_EQ(Sorted(Found(result)), Sorted(kPrinters)) << result.output;
  EXPECT_EQ(Count(result, "completions"), 1) << result.output;
}

TEST_F(DiscoveryNetnsTest, LanguageCheckUsesThePrintersInterpreters) {
  // PostScript: only the laser has a langPS interpreter.
  const CommandResult result = Probe({"run", "--types", "4", "--pdl", "0", "--until-complete"});
  EXPECT_EQ(Found(result), std::vector<std::string>{kLaser}) << result.output;
}

// "dropped=ADDRESS reason=N ... detail=TEXT" lines: address -> the rest.
std::map<std::string, std::string> Dropped(const CommandResult &result) {
  std::map<std::string, std::string> dropped;
  for (const std::string &value : Fields(result.output, "dropped")) {
    const size_t space = value.find(' ');
    dropped[value.substr(0, space)] += space == std::string::npos ? "" : value.substr(space + 1) + "\n";
  }
  return dropped;
}

TEST_F(DiscoveryNetnsTest, DiagnosticObserverSaysWhyAnsweringDevicesWereNotReported) {
  struct Case {
    std::vector<std::string> args;  // beyond run --types 4 --diagnostics --until-complete
    std::vector<std::string> found;
    std::map<std::string, std::vector<std::string>> dropped;  // address -> texts its line holds
  };
  const Case cases[] = {
      // Identification fails at the first variable after sysObjectID; the
      // NAS answers everything but has no Printer-MIB.
      {{},
       kPrinters,
       {{kUnidentified, {"reason=0", "type=4", "no value for sysName (1.3.6.1.2.1.1.5.0)"}},
        {kNas, {"reason=1", "no Printer-MIB", "1.3.6.1.4.1.99999.9.4"}}}},
      // The language filter: only the laser speaks PostScript.
      {{"--pdl", "0"},
       {kLaser},
       {{kInkjet, {"reason=3", "PostScript"}}, {kSnmpd, {"reason=3"}}, {kOffice, {"reason=3"}}}},
      // The model filter, by the laser's sysObjectID.
      {{"--model-oid", "1.3.6.1.4.1.99999.1.2.2200"},
       {kLaser},
       {{kInkjet, {"reason=2", "model \""}}, {kNas, {"reason=2", "1.3.6.1.4.1.99999.9.4"}}}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"run", "--types", "4", "--diagnostics", "--until-complete"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    s_bed->ClearRegistry();
    const CommandResult result = Probe(args);
    // The observer changes nothing of what is reported.
    EXPECT_EQ(Sorted(Found(result)), Sorted(c.found)) << result.output;
    const std::map<std::string, std::string> dropped = Dropped(result);
    for (const auto &[address, texts] : c.dropped) {
      ASSERT_EQ(dropped.count(address), 1u) << address << "\n" << result.output;
      for (const std::string &text : texts)
        EXPECT_NE(dropped.at(address).find(text), std::string::npos) << text << " for " << address;
    }
    // A reported printer is never also dropped.
    for (const std::string &address : c.found) EXPECT_EQ(dropped.count(address), 0u) << address;
  }
}

TEST_F(DiscoveryNetnsTest, DiagnosticOfARememberedFailureStillNamesTheVariable) {
  // The first run remembers the failure; the second does not ask again
  // and says why.
  Probe({"run", "--types", "4", "--until-complete"});
  const CommandResult result = Probe({"run", "--types", "4", "--diagnostics", "--until-complete"});
  const std::map<std::string, std::string> dropped = Dropped(result);
  ASSERT_EQ(dropped.count(kUnidentified), 1u) << result.output;
  EXPECT_NE(dropped.at(kUnidentified).find("no value for sysName"), std::string::npos);
}

TEST_F(DiscoveryNetnsTest, UnderPacketLossNothingCrashesHangsOrRepeats) {
  // A bed of its own: the loss rules stay with it.
  DiscoveryBed lossy(BedDevices());
  ASSERT_TRUE(lossy.Ok()) << lossy.Error();
  ASSERT_TRUE(lossy.AddLossAtDevices(20)) << lossy.Error();
  const auto start = std::chrono::steady_clock::now();
  const CommandResult result = lossy.Probe(
      {"run", "--types", "4,3", "--until-complete", "--duration-ms", "60000"}, std::chrono::seconds(90));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(result.Ok()) << result.output;
  const std::vector<std::string> found = Found(result);
  std::vector<std::string> unique = Sorted(found);
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(unique.size(), found.size()) << "a printer was reported twice:\n" << result.output;
  for (const std::string &address : found) {
    EXPECT_NE(std::find(kPrinters.begin(), kPrinters.end(), address), kPrinters.end()) << address;
  }
  EXPECT_EQ(Count(result, "completions"), 1) << result.output;
  std::cout << "[ loss 20% ] printers found: " << found.size() << " of " << kPrinters.size() << " in "
            << seconds << " s\n";
  RecordProperty("printers_found_under_loss", static_cast<int>(found.size()));
}

TEST_F(DiscoveryNetnsTest, DiscoverVerbPrintsJsonLines) {
  const CommandResult result = s_bed->V2coms({"discover", "--json", "--types", "sweep"});
  ASSERT_TRUE(result.Ok()) << result.output;
  std::map<std::string, std::string> byAddress;
  size_t lines = 0;
  std::string last;
  size_t start = 0;
  while (start < result.output.size()) {
    const size_t end = result.output.find('\n', start);
    const std::string line =
        result.output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? result.output.size() : end + 1;
    if (line.empty() || line[0] != '{') continue;
    last = line;
    const size_t key = line.find("\"address\":\"");
    if (key == std::string::npos) continue;
    ++lines;
    const size_t from = key + 11;
    byAddress[line.substr(from, line.find('"', from) - from)] = line;
  }
  EXPECT_EQ(lines, kPrinters.size()) << result.output;
  for (const std::string &address : kPrinters) EXPECT_EQ(byAddress.count(address), 1u) << address;
  const std::string &laser = byAddress[kLaser];
  for (const char *key :
       {"\"dnsName\":", "\"subnetMask\":\"255.255.255.0\"", "\"systemName\":\"laser-ground-floor\"",
        "\"model\":\"V2Test MonoLaser 2200d\"", "\"location\":\"Building 1, Print Room\"",
        "\"contact\":", "\"sysObjectID\":\"1.3.6.1.4.1.99999.1.2.2200\"", "\"usbVendorID\":\"\"",
        "\"usbProductID\":\"\"", "\"discoveryType\":\"sweep\"", "\"callback\":\"found\""}) {
    EXPECT_NE(laser.find(key), std::string::npos) << key << " in " << laser;
  }
  EXPECT_EQ(last.rfind("{\"complete\":true,\"devices\":4,\"seconds\":", 0), 0u) << last;
}

TEST_F(DiscoveryNetnsTest, DiscoverVerbVerboseSaysWhyDevicesWereLeftOut) {
  const CommandResult result = s_bed->V2coms({"--verbose", "discover", "--types", "sweep"});
  ASSERT_TRUE(result.Ok()) << result.output;
  for (const std::string &line :
       {std::string(
            "discover: 10.77.0.20 (sweep) not reported: identification failed: the agent has no value "
            "for sysName (1.3.6.1.2.1.1.5.0)\n"),
        std::string("discover: 10.77.0.21 (sweep) not reported: not a printer: no Printer-MIB"),
        std::string("discover: sweep pass 1 of 2 sent: 1 network, 254 addresses \u00d7 2 passes, "),
        std::string("discover: sweep pass 2 of 2 sent: 1 network, 254 addresses \u00d7 2 passes, "),
        std::string("discover: done: 1 network, 254 addresses \u00d7 2 passes, 508 requests sent, 4 devices "
                    "found")}) {
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "in:\n" << result.output;
  }
  // Without --verbose (and standard error no terminal): the table alone.
  const CommandResult quiet = s_bed->V2coms({"discover", "--types", "sweep"});
  EXPECT_EQ(quiet.output.find("discover:"), std::string::npos) << quiet.output;
  EXPECT_EQ(quiet.output.rfind("ADDRESS ", 0), 0u) << quiet.output;
}

TEST_F(DiscoveryNetnsTest, DiscoverVerbIdentifiesASlashThirtyTwoDirectly) {
  const CommandResult result =
      s_bed->V2coms({"--json", "discover", "--network", std::string(kLaser) + "/32"});
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_NE(result.output.find("\"address\":\"10.77.0.11\""), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\"model\":\"V2Test MonoLaser 2200d\""), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("{\"complete\":true,\"devices\":1,"), std::string::npos) << result.output;
  // A /31 holds the NAS (10.77.0.21) and 10.77.0.20: neither is reported.
  const CommandResult pair = s_bed->V2coms({"--verbose", "discover", "--network", "10.77.0.20/31"});
  ASSERT_TRUE(pair.Ok()) << pair.output;
  EXPECT_NE(pair.output.find("discover: 10.77.0.20 (sweep) not reported: identification failed"),
            std::string::npos)
      << pair.output;
  EXPECT_NE(pair.output.find("discover: 10.77.0.21 (sweep) not reported: not a printer"), std::string::npos)
      << pair.output;
  EXPECT_NE(pair.output.find("No printers found."), std::string::npos) << pair.output;
}

TEST_F(DiscoveryNetnsTest, DiscoverVerbWarnsOfANetworkWithoutRoute) {
  // The scanner has no default route: nothing can be sent to 10.99.0.0/24.
  const CommandResult result = s_bed->V2coms({"discover", "--network", "10.99.0.0/24"});
  EXPECT_TRUE(result.Ok()) << result.output;
  EXPECT_NE(
      result.output.find("discover: warning: not one request could be sent to 10.99.0.0/255.255.255.0: this "
                         "host has no route there"),
      std::string::npos)
      << result.output;
  // A network it reaches gives no warning.
  EXPECT_EQ(s_bed->V2coms({"discover", "--network", "10.77.0.0/24"}).output.find("warning"),
            std::string::npos);
}

TEST_F(DiscoveryNetnsTest, DiscoverVerbHintsAtTheCommunityWhenNoAgentAnswers) {
  // The bed's agents know "public" only: another community meets silence.
  const CommandResult wrong =
      s_bed->V2coms({"discover", "--types", "sweep", "--network", "10.77.0.0/24", "--community", "nosuch"});
  EXPECT_TRUE(wrong.Ok()) << wrong.output;
  EXPECT_NE(wrong.output.find("no agent answered the"), std::string::npos) << wrong.output;
  EXPECT_NE(wrong.output.find("with community \"nosuch\""), std::string::npos) << wrong.output;
  // Where agents answer, there is no hint.
  EXPECT_EQ(
      s_bed->V2coms({"discover", "--types", "sweep", "--network", "10.77.0.0/24"}).output.find("no agent"),
      std::string::npos);
}

TEST_F(DiscoveryNetnsTest, DiscoverVerbWithWalkupEndsOnceTheSweepAndTheTimeAreDone) {
  // The listener holds the completion back; the verb stops it once the
  // sweep has finished and its seconds have passed, and still reports
  // what the sweep found.
  const auto start = std::chrono::steady_clock::now();
  const CommandResult result = s_bed->V2coms({"discover", "--json", "--types", "sweep", "--walkup", "1"});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_NE(result.output.find("{\"complete\":true,\"devices\":4,"), std::string::npos) << result.output;
  // An upper bound on the whole verb: it shows that the listener, which would not end by itself
  // here, does not keep the command running.
  EXPECT_LT(seconds, 15.0);
}

}  // namespace
