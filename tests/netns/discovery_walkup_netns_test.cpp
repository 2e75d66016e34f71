// The walk-up listener in the scanner namespace of a discovery bed:
// printers in their own namespaces send walk-up datagrams from port 1204
// and read the answer there.
#include "netns/support/discovery_bed.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using netns::CommandResult;
using netns::DiscoveryBed;
using netns::DiscoveryDevice;
using Agent = DiscoveryDevice::Agent;
using namespace std::chrono_literals;

constexpr char kLaser[] = "10.77.0.11";
constexpr char kInkjet[] = "10.77.0.12";
constexpr char kOffice[] = "10.77.0.14";

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const std::string kQuery = Hex(std::string("vimor\x01") + "<type>0</type>");
const std::string kInstall = Hex(std::string("vimor\x01") + "<type>2</type>");

// The answer the listener must send for the user the probe runs as.
std::string ExpectedAnswer() {
  const passwd *entry = getpwuid(geteuid());
  const std::string user = entry ? entry->pw_name : "WalkupInstall";
  return Hex(std::string("vimor\x01\x03") + "3<type>1</type><user>" + user + "</user>" +
             std::string(1, '\0'));
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountLines(const std::string &text, const std::string &prefix) {
  size_t count = 0;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

class DiscoveryWalkupNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!netns::TestBed::Available(s_strSkip)) return;
    s_bed = std::make_unique<DiscoveryBed>(std::vector<DiscoveryDevice>{
        {"laser", kLaser, Agent::Light, "discovery_laser.snmprec", {}},
        {"inkjet", kInkjet, Agent::Light, "discovery_inkjet.snmprec", {}},
        {"office", kOffice, Agent::Light, "discovery_office.snmprec", {"--log"}},
        {"unident", "10.77.0.20", Agent::Light, "discovery_sysobjectid_only.snmprec", {}},
        {"silent", "10.77.0.40", Agent::None, "", {}},
    });
  }
  static void TearDownTestSuite() { s_bed.reset(); }

  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    ASSERT_TRUE(s_bed && s_bed->Ok()) << (s_bed ? s_bed->Error() : "");
    s_bed->ClearRegistry();
  }
  void TearDown() override {
    if (m_listener) m_listener->Stop();
  }

  // Starts discovery_probe with the walk-up listener (and args) in the
  // scanner namespace, in the background; its output goes to m_strLog.
  void StartListener(const std::vector<std::string> &args) {
    m_strLog = s_bed->Scratch().Path() + "/listener-" + std::to_string(++s_nRun) + ".log";
    std::vector<std::string> argv = {netns::HelperPath("discovery_probe"), "run", "--walkup"};
    argv.insert(argv.end(), args.begin(), args.end());
    m_listener = s_bed->Bed().Start("scanner", argv, m_strLog, s_bed->Env());
    ASSERT_TRUE(m_listener);
  }

  // Sends hex from the device namespace and returns the answer's hex
  // ("none" when nothing came within wait).
  static std::string Send(const std::string &ns, const std::string &from, const std::string &hex,
                          std::chrono::milliseconds wait = 3000ms) {
    const CommandResult result =
        s_bed->ProbeIn(ns, {"send-walkup", "--bind", from, "--to", netns::kDiscoveryScanner, "--hex", hex,
                            "--wait-ms", std::to_string(wait.count())});
    EXPECT_TRUE(result.Ok()) << result.output;
    return netns::Field(result.output, "answer");
  }

  // The first query may come before the listener has bound its port:
  // asks until answered, a bounded number of times.
  static std::string SendUntilAnswered(const std::string &ns, const std::string &from,
                                       const std::string &hex) {
    std::string answer = "none";
    for (int i = 0; i < 10 && answer == "none"; ++i) answer = Send(ns, from, hex, 1000ms);
    return answer;
  }

  std::string Log() const { return ReadFile(m_strLog); }

  static inline std::string s_strSkip;
  static inline std::unique_ptr<DiscoveryBed> s_bed;
  static inline int s_nRun = 0;
  std::shared_ptr<netns::BackgroundProcess> m_listener;
  std::string m_strLog;
};

TEST_F(DiscoveryWalkupNetnsTest, QueryGetsTheExactAnswerAndTheListenerGoesOn) {
  StartListener({"--duration-ms", "15000"});
  EXPECT_EQ(SendUntilAnswered("laser", kLaser, kQuery), ExpectedAnswer());
  // Handled again: walk-up senders are not de-duplicated.
  EXPECT_EQ(Send("laser", kLaser, kQuery), ExpectedAnswer());
  EXPECT_EQ(Send("inkjet", kInkjet, kQuery), ExpectedAnswer());
  EXPECT_EQ(CountLines(Log(), "walkup="), 0u);
}

TEST_F(DiscoveryWalkupNetnsTest, InstallRequestIsReportedOnceAndEndsTheListener) {
  StartListener({"--duration-ms", "15000"});
  ASSERT_EQ(SendUntilAnswered("laser", kLaser, kQuery), ExpectedAnswer());
  EXPECT_EQ(Send("inkjet", kInkjet, kInstall, 1500ms), "none");  // no answer to an install request
  // The listener has ended: queries go unanswered.
  EXPECT_EQ(Send("laser", kLaser, kQuery, 1500ms), "none");
  EXPECT_EQ(Send("inkjet", kInkjet, kInstall, 1500ms), "none");
  m_listener->Stop();
  const std::string log = Log();
  EXPECT_EQ(CountLines(log, "walkup=10.77.0.12 type=6 model=V2Test ColourJet 40 "), 1u) << log;
  EXPECT_EQ(CountLines(log, "walkup="), 1u) << log;
}

TEST_F(DiscoveryWalkupNetnsTest, MalformedDatagramsAndUnknownSendersAreDropped) {
  StartListener({"--duration-ms", "20000"});
  ASSERT_EQ(SendUntilAnswered("laser", kLaser, kQuery), ExpectedAnswer());
  const size_t requestsBefore =
      CountLines(ReadFile(s_bed->Scratch().Path() + "/office/agent.log"), "request ");
  const std::string malformed[] = {
      Hex(std::string("vimor\x02") + "<type>0</type>"),  // 0x02 after the letters
      Hex(std::string("vimor\x01") + "<t"),              // 9 bytes
      Hex(std::string("vimor\x01") + "<type></type>"),   // blank type
      Hex(std::string("vimor\x01") + "<type>x</type>"),  // not a number
      Hex(std::string("vimor\x01") + "<type>1</type>"),  // an answer
      Hex(std::string(600, 'v')),                        // no prefix at all
  };
  for (const std::string &datagram : malformed) EXPECT_EQ(Send("office", kOffice, datagram, 700ms), "none");
  // Malformed datagrams cost the sender no identification request.
  const size_t requestsAfter =
      CountLines(ReadFile(s_bed->Scratch().Path() + "/office/agent.log"), "request ");
  EXPECT_EQ(requestsAfter, requestsBefore);
  // A device that fails identification, and a host with no agent at all.
  EXPECT_EQ(Send("unident", "10.77.0.20", kQuery), "none");
  EXPECT_EQ(Send("silent", "10.77.0.40", kQuery, 5000ms), "none");
  // The listener is still there for a printer.
  EXPECT_EQ(Send("office", kOffice, kQuery), ExpectedAnswer());
}

TEST_F(DiscoveryWalkupNetnsTest, StopEndsTheListenerAndRestartReplacesIt) {
  StartListener({"--stop-walkup-after-ms", "3000", "--duration-ms", "4000"});
  ASSERT_EQ(SendUntilAnswered("laser", kLaser, kQuery), ExpectedAnswer());
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(Send("laser", kLaser, kQuery, 1000ms), "none");
  m_listener->Stop();  // lets the probe end and print its summary
  std::this_thread::sleep_for(100ms);

  // A second StartListeningForWalkup while one runs: the old listener
  // stops, the new one takes the port over.
  StartListener({"--restart-walkup-after-ms", "1500", "--duration-ms", "12000"});
  ASSERT_EQ(SendUntilAnswered("laser", kLaser, kQuery), ExpectedAnswer());
  std::this_thread::sleep_for(2000ms);
  EXPECT_EQ(SendUntilAnswered("laser", kLaser, kQuery), ExpectedAnswer());
  EXPECT_EQ(Send("inkjet", kInkjet, kInstall, 1500ms), "none");
  EXPECT_EQ(Send("laser", kLaser, kQuery, 1000ms), "none");
  const std::string log = Log();
  EXPECT_NE(log.find("walkup_restarted"), std::string::npos) << log;
  EXPECT_EQ(CountLines(log, "walkup=10.77.0.12"), 1u) << log;
}

}  // namespace
