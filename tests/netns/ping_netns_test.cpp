// CIPAddress::Ping and the platform echo socket against hosts in network
// namespaces: one that answers, one that drops echo requests, a router
// that reports a network unreachable, and one whose replies leave with
// another source address. The probe runs in two scanner namespaces: one
// where only raw sockets are allowed (Debian's default), one where the
// ping-socket group range admits everyone.
#include "netns/support/testbed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using netns::CommandResult;
using netns::Field;
using netns::TestBed;

// These addresses are repeated as literals in the AddHost calls of SetUpTestSuite, so a change
// here has to be made there as well.
constexpr char kAnswering[] = "10.77.0.11";
constexpr char kSilent[] = "10.77.0.12";
constexpr char kRouter[] = "10.77.0.13";
constexpr char kSpoofing[] = "10.77.0.14";
constexpr char kSpoofSource[] = "10.77.0.15";
constexpr char kBehindRouter[] = "10.78.0.5";
constexpr char kAnsweringV6[] = "fd77::11";
constexpr char kSilentV6[] = "fd77::12";

// The bed is built once for the suite. The tests only send from the two scanner namespaces and
// change nothing in them, so they can run in any order.
class PingNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TestBed::Available(s_strSkip)) return;
    s_bed = std::make_unique<TestBed>();
    TestBed &bed = *s_bed;
    const bool built = bed.Ok() && bed.AddHost("scanner", {"10.77.0.2/24", "fd77::2/64"}) &&
                       bed.AddHost("pingsock", {"10.77.0.3/24", "fd77::3/64"}) &&
                       bed.Sysctl("pingsock", "net.ipv4.ping_group_range=0 2147483647") &&
                       bed.AddHost("answer", {"10.77.0.11/24", "fd77::11/64"}) &&
                       bed.AddHost("silent", {"10.77.0.12/24", "fd77::12/64"}) && bed.DropEcho("silent") &&
                       bed.AddHost("router", {"10.77.0.13/24"}) &&
                       bed.Sysctl("router", "net.ipv4.ip_forward=1") &&
                       bed.Ip("scanner", {"route", "add", "10.78.0.0/24", "via", kRouter}) &&
                       bed.Ip("pingsock", {"route", "add", "10.78.0.0/24", "via", kRouter}) &&
                       bed.AddHost("spoof", {"10.77.0.14/24", "10.77.0.15/24"}) &&
                       // Replies leave with the host's other address: a stateless rewrite
                       // after routing, so nothing on the way repairs it.
                       bed.Nft("spoof",
                               "table ip v2t_spoof {\n"
                               "  chain post {\n"
                               "    type filter hook postrouting priority 0; policy accept;\n"
                               "    icmp type echo-reply ip saddr set 10.77.0.15\n"
                               "  }\n"
                               "}\n");
    (void)built;
  }
  static void TearDownTestSuite() { s_bed.reset(); }

  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    ASSERT_TRUE(s_bed && s_bed->Ok()) << s_bed->Error();
  }

  // Runs netns_probe in one namespace with empty settings. For "ping" the arguments are the
  // address, the time-out of one attempt in milliseconds, the number of attempts and, optionally,
  // the responder to expect.
  static CommandResult Probe(const std::string &ns, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {netns::HelperPath("netns_probe")};
    argv.insert(argv.end(), args.begin(), args.end());
    return s_bed->Exec(ns, argv, netns::LibraryEnvironment(s_scratch, ""));
  }

  static inline std::string s_strSkip;
  static inline std::unique_ptr<TestBed> s_bed;
  static inline netns::ScratchDir s_scratch;
};

// The scanner namespace the probe runs in (raw socket / ping socket).
class PingBySocketKindTest : public PingNetnsTest, public ::testing::WithParamInterface<const char *> {};

// Text without a number gives 0, which would pass an upper bound, so the tests that set one also
// check the outcome field.
long Milliseconds(const CommandResult &result) {
  return std::strtol(Field(result.output, "elapsed_ms").c_str(), nullptr, 10);
}

TEST_P(PingBySocketKindTest, AnsweringHostIsReachableOnFirstAttempt) {
  const CommandResult result = Probe(GetParam(), {"ping", kAnswering, "150", "2"});
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_EQ(Field(result.output, "result"), "1") << result.output;
  EXPECT_EQ(Field(result.output, "outcome"), "Reachable");
  EXPECT_EQ(Field(result.output, "responder"), kAnswering);
  // Two attempts are allowed, but the first good reply has to end the ping.
  EXPECT_EQ(Field(result.output, "attempts"), "1");
}

TEST_P(PingBySocketKindTest, HostDroppingEchoTimesOutAfterBothAttempts) {
  const CommandResult result = Probe(GetParam(), {"ping", kSilent, "150", "2"});
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_EQ(Field(result.output, "result"), "0") << result.output;
  EXPECT_EQ(Field(result.output, "outcome"), "NoAnswer");
  EXPECT_EQ(Field(result.output, "error"), "11010");
  EXPECT_EQ(Field(result.output, "attempts"), "2");
  const long elapsed = Milliseconds(result);
  // Two attempts of 150 ms make 300 ms; the lower bound leaves 5 ms for timer rounding. A third
  // attempt would take about 450 ms and still pass the upper bound, so the attempts field is what
  // rules it out.
  EXPECT_GE(elapsed, 295);
  EXPECT_LT(elapsed, 600);
}

TEST_P(PingBySocketKindTest, ReplyFromAnotherAddressDoesNotCount) {
  const CommandResult result = Probe(GetParam(), {"ping", kSpoofing, "150", "2"});
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_EQ(Field(result.output, "result"), "0") << result.output;
  EXPECT_EQ(Field(result.output, "outcome"), "OtherResponder");
  EXPECT_EQ(Field(result.output, "responder"), kSpoofSource);
  EXPECT_EQ(Field(result.output, "attempts"), "2");
  // Each attempt ends with the stray reply, not with its time-out.
  EXPECT_LT(Milliseconds(result), 150);
}

TEST_P(PingBySocketKindTest, RouterReportingUnreachableDoesNotCount) {
  const CommandResult result = Probe(GetParam(), {"ping", kBehindRouter, "150", "2"});
  ASSERT_TRUE(result.Ok()) << result.output;
  EXPECT_EQ(Field(result.output, "result"), "0") << result.output;
  EXPECT_EQ(Field(result.output, "outcome"), "OtherResponder");
  // The responder is the router that sent the ICMP error, not the address that was asked. The
  // error ends the wait early, so the whole ping stays below a single time-out.
  EXPECT_EQ(Field(result.output, "responder"), kRouter);
  EXPECT_EQ(Field(result.output, "status"), "11002");  // network unreachable
  EXPECT_LT(Milliseconds(result), 150);
}

TEST_P(PingBySocketKindTest, IPv6AnsweringAndSilentHosts) {
  const CommandResult answered = Probe(GetParam(), {"ping", kAnsweringV6, "150", "2"});
  EXPECT_EQ(Field(answered.output, "result"), "1") << answered.output;
  EXPECT_EQ(Field(answered.output, "responder"), kAnsweringV6);
  // DropEcho has to cover ICMPv6 too, or fd77::12 would answer here. The lower bound below is
  // again two time-outs of 150 ms less 5 ms.
  const CommandResult silent = Probe(GetParam(), {"ping", kSilentV6, "150", "2"});
  EXPECT_EQ(Field(silent.output, "result"), "0") << silent.output;
  EXPECT_EQ(Field(silent.output, "outcome"), "NoAnswer");
  EXPECT_GE(Milliseconds(silent), 295);
}

// The values are namespace names that GetParam hands to Probe, so each of the five TEST_P bodies
// runs once per namespace, ten tests in all.
INSTANTIATE_TEST_SUITE_P(SocketKinds, PingBySocketKindTest, ::testing::Values("scanner", "pingsock"));

TEST_F(PingNetnsTest, ExpectedResponderMustBeTheAddressItself) {
  struct Case {
    const char *responder;
    const char *result;
  };
  constexpr Case kCases[] = {
      {kAnswering, "1"},
      {kSilent, "0"},       // another host of the network
      {kAnsweringV6, "0"},  // resolves, but to no IPv4 address
  };
  for (const Case &c : kCases) {
    const CommandResult result = Probe("scanner", {"ping", kAnswering, "150", "1", c.responder});
    EXPECT_EQ(Field(result.output, "result"), c.result) << c.responder << "\n" << result.output;
  }
}

TEST_F(PingNetnsTest, SocketKindFollowsTheGroupRange) {
  struct Case {
    const char *ns;
    const char *kind;
    const char *open;
  };
  constexpr Case kCases[] = {
      {"scanner", "raw", "0"},
      {"scanner", "dgram", "5"},  // the default range admits no group
      {"pingsock", "dgram", "0"},
  };
  for (const Case &c : kCases) {
    const CommandResult result = Probe(c.ns, {"echo", c.kind, kAnswering, "150"});
    ASSERT_EQ(Field(result.output, "open"), c.open) << c.ns << " " << c.kind << "\n" << result.output;
    // A socket that could not be opened sent nothing, so the reply fields are checked only for the
    // kinds that opened.
    if (std::string(c.open) != "0") continue;
    EXPECT_EQ(Field(result.output, "error"), "0") << result.output;
    EXPECT_EQ(Field(result.output, "status"), "0");
    EXPECT_EQ(Field(result.output, "responder"), kAnswering);
    EXPECT_EQ(Field(result.output, "payload"), "5");
  }
}

TEST_F(PingNetnsTest, ProcessWithoutIcmpPermissionTakesAddressAsReachable) {
  // nobody may open neither kind of socket in the scanner namespace.
  const CommandResult result =
      s_bed->Exec("scanner", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              netns::HelperPath("netns_probe"), "ping", kSilent, "150", "2"});
  ASSERT_TRUE(result.Ok()) << result.output;
  // The target drops echo requests, so a real ping would give "0". The "1" can come only from the
  // rule that an address counts as reachable when the process may not ping at all.
  EXPECT_EQ(Field(result.output, "result"), "1");
  EXPECT_EQ(Field(result.output, "outcome"), "AccessDenied");
  EXPECT_EQ(Field(result.output, "error"), "5");
  // Less than one time-out of 150 ms: the refusal has to return at once instead of waiting for a
  // reply.
  EXPECT_LT(Milliseconds(result), 100);
}

// The verb is stricter than the library result: with access denied the probe's ping reports "1",
// while the command has to exit with 1, which is a failure.
TEST_F(PingNetnsTest, PingVerbExitsZeroOnlyForARealAnswer) {
  struct Case {
    std::vector<std::string> prefix;  // run as
    const char *address;
    int status;
    const char *says;
  };
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const Case kCases[] = {
      {{}, kAnswering, 0, "is reachable: reply from 10.77.0.11"},
      {{}, kSilent, 1, "no answer: 2 attempt(s) of 150 ms timed out"},
      {{}, kSpoofing, 1, "answers came only from 10.77.0.15 (echo reply)"},
      {{}, kBehindRouter, 1, "answers came only from 10.77.0.13 (network unreachable)"},
      {nobody, kAnswering, 1, "access denied"},
  };
  for (const Case &c : kCases) {
    std::vector<std::string> argv = c.prefix;
    for (const char *word : {"ping", "--timeout", "150", "--attempts", "2"}) argv.emplace_back(word);
    // The program goes in right after the prefix and so before the words added above. With the
    // four words of "nobody" it lands at index 4, giving "setpriv ... v2coms ping --timeout 150
    // --attempts 2"; with an empty prefix it lands at index 0. The address follows last.
    argv.insert(argv.begin() + static_cast<long>(c.prefix.size()), netns::HelperPath("v2coms"));
    argv.emplace_back(c.address);
    const CommandResult result = s_bed->Exec("scanner", argv, netns::LibraryEnvironment(s_scratch, ""));
    // EXPECT lets the remaining cases run after one has failed; the address in the message tells
    // which one it was.
    EXPECT_EQ(result.status, c.status) << c.address << "\n" << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  }
}

}  // namespace
