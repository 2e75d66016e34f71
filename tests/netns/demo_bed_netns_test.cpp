// The printers of scripts/demo_bed.sh (the same data files and addresses,
// in a bed of the test's own): `v2coms --verbose discover` reports the two
// printers and names the two it leaves out, with the variable each lacks.
#include "netns/support/discovery_bed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using netns::CommandResult;
using netns::DiscoveryBed;
using netns::DiscoveryDevice;
using Agent = DiscoveryDevice::Agent;

class DemoBedNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!netns::TestBed::Available(s_strSkip)) return;
    if (netns::Run({"sh", "-c", "command -v snmpsimd"}).status != 0) {
      s_strSkip = "snmpsimd is not installed";
      return;
    }
    s_bed = std::make_unique<DiscoveryBed>(std::vector<DiscoveryDevice>{
        {"p1", "10.77.0.11", Agent::Snmpsim, "testprinter.snmprec", {}},
        {"p2", "10.77.0.12", Agent::Snmpsim, "monolaser.snmprec", {}},
        {"p3", "10.77.0.13", Agent::Snmpsim, "inkjetmfp.snmprec", {}},
        {"p4", "10.77.0.14", Agent::Snmpsim, "labelprinter.snmprec", {}},
    });
  }
  static void TearDownTestSuite() { s_bed.reset(); }

  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    ASSERT_TRUE(s_bed && s_bed->Ok()) << (s_bed ? s_bed->Error() : "");
    s_bed->ClearRegistry();
  }

  static inline std::string s_strSkip;
  static inline std::unique_ptr<DiscoveryBed> s_bed;
};

TEST_F(DemoBedNetnsTest, VerboseDiscoverNamesBothDroppedPrintersAndWhy) {
  const CommandResult result = s_bed->V2coms({"--verbose", "discover"});
  ASSERT_TRUE(result.Ok()) << result.output;
  // Found by the sweep or the broadcast, whichever heard it first; each
  // device is validated once, so each reason comes once.
  for (const auto &[address, reason] : std::vector<std::pair<std::string, std::string>>{
           {"10.77.0.13",
            ") not reported: identification failed: the agent has no value for sysLocation "
            "(1.3.6.1.2.1.1.6.0)\n"},
           // The label printer has no host-resources model either, so it
           // fails identification before the printer check.
           {"10.77.0.14",
            ") not reported: identification failed: the agent has no value for hrDeviceDescr.1 "
            "(1.3.6.1.2.1.25.3.2.1.3.1)\n"}}) {
    const std::string subject = "discover: " + address + " (";
    const size_t at = result.output.find(subject);
    ASSERT_NE(at, std::string::npos) << address << " in:\n" << result.output;
    const size_t close = result.output.find(')', at);
    EXPECT_EQ(result.output.compare(close, reason.size(), reason), 0) << result.output.substr(at, 200);
    EXPECT_EQ(result.output.find(subject, at + 1), std::string::npos) << result.output;
  }
  for (const char *reported : {"\n10.77.0.11 ", "\n10.77.0.12 "})
    EXPECT_NE(result.output.find(reported), std::string::npos) << reported << "in:\n" << result.output;
}

}  // namespace
