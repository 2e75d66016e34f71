// Extended discovery from the printer queues, in the namespace bed: a real
// cupsd (reached through its Unix-domain socket, which the scanner
// namespace shares with the host) holds queues whose device URIs name
// printers of the bed; identifying a queue's printer begins with a ping,
// so a printer that drops echo requests teaches no network even though it
// answers SNMP.
#include "netns/support/discovery_bed.h"
#include "peers/support/cupsd_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using netns::CommandResult;
using netns::DiscoveryBed;
using netns::DiscoveryDevice;
using Agent = DiscoveryDevice::Agent;

constexpr char kAnswering[] = "10.77.0.11";  // answers ping and SNMP
constexpr char kSilent[] = "10.77.0.12";     // answers SNMP, drops echo requests
constexpr char kNeighbour[] = "10.77.0.13";  // on the same /24, behind no queue

// The addresses of the "found=ADDRESS ..." lines.
std::vector<std::string> Found(const CommandResult &result) {
  return netns::FieldWords(result.output, "found");
}

bool Contains(const std::vector<std::string> &values, const std::string &value) {
  for (const std::string &v : values)
    if (v == value) return true;
  return false;
}

class PortsNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!netns::TestBed::Available(s_strSkip)) return;
    if (netns::Run({"sh", "-c", "command -v cupsd"}).status != 0) {
      s_strSkip = "cupsd is not installed";
      return;
    }
    s_bed = std::make_unique<DiscoveryBed>(std::vector<DiscoveryDevice>{
        {"answering", kAnswering, Agent::Light, "discovery_port.snmprec", {}},
        {"silent", kSilent, Agent::Light, "discovery_port.snmprec", {}},
        {"neighbour", kNeighbour, Agent::Light, "discovery_laser.snmprec", {}},
    });
    if (s_bed->Ok() && !s_bed->Bed().DropEcho("silent")) s_strSkip = "nft could not drop echo requests";
  }
  static void TearDownTestSuite() { s_bed.reset(); }

  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    ASSERT_TRUE(s_bed && s_bed->Ok()) << (s_bed ? s_bed->Error() : "");
    s_bed->ClearRegistry();
    m_env = s_bed->Env();
    // The port printers' data carries the subnet mask in the vendor table.
    std::ofstream(m_env.at("V2COMS_SETTINGS"), std::ios::trunc) << "vendor.enterprise_number = 32473\n";
  }

  // discovery_probe --extend with sweeps, against a cupsd holding queues.
  CommandResult ExtendFromQueues(std::vector<peers::CupsQueue> queues, long durationMs) {
    m_upCups = std::make_unique<peers::CupsdFixture>(std::move(queues));
    if (!m_upCups->Start()) {
      ADD_FAILURE() << m_upCups->Error();
      return {};
    }
    netns::Environment env = m_env;
    env["CUPS_SERVER"] = m_upCups->SocketPath();
    return s_bed->Bed().Exec("scanner",
                             {netns::HelperPath("discovery_probe"), "run", "--types", "4", "--extend",
                              "--until-complete", "--duration-ms", std::to_string(durationMs)},
                             env, std::chrono::milliseconds(durationMs + 20000));
  }

  static inline std::string s_strSkip;
  static inline std::unique_ptr<DiscoveryBed> s_bed;
  netns::Environment m_env;
  std::unique_ptr<peers::CupsdFixture> m_upCups;
};

}  // namespace

TEST_F(PortsNetnsTest, QueueWhosePrinterDropsThePingTeachesNoNetwork) {
  // The printer itself is there: it answers SNMP from the scanner.
  ASSERT_TRUE(s_bed->Bed().SnmpAnswers("scanner", kSilent, "public"));
  const CommandResult result =
      ExtendFromQueues({{"silent", std::string("socket://") + kSilent + ":9100"}}, 1500);
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_EQ(netns::Field(result.output, "extend").substr(0, 1), "0") << result.output;
  EXPECT_TRUE(Found(result).empty()) << result.output;
}

TEST_F(PortsNetnsTest, QueueWhosePrinterAnswersGetsItsNetworkSwept) {
  // Both queues are asked; the answering printer's /24 is swept, which
  // finds the neighbour that no queue names.
  const CommandResult result =
      ExtendFromQueues({{"silent", std::string("socket://") + kSilent + ":9100"},
                        {"answering", std::string("lpd://") + kAnswering + "/queue"}},
                       15000);
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_EQ(netns::Field(result.output, "extend").substr(0, 1), "1") << result.output;
  const std::vector<std::string> found = Found(result);
  EXPECT_TRUE(Contains(found, kNeighbour)) << result.output;
  EXPECT_TRUE(Contains(found, kAnswering)) << result.output;
}
