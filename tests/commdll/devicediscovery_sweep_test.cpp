// The network sweep: its address ranges and request-ids, and whole sweeps of
// a loopback /24 (127.213.X.0/24) on which small agents of the test answer
// as printers, as a device that fails identification, and as broken or
// hostile agents. Every other address of the range refuses at once (port
// unreachable), so a sweep here takes milliseconds, not reply windows.
#include "communications/commdll/devicediscovery_sweep_internal.h"

#include "commdll/devicediscovery_recorder.h"
#include "common/library_directories_suite.h"
#include "common/process_id.h"
#include "netns/support/discovery_agent.h"

#include <v2coms/devicediscovery.h>

#include <platform/registry_store.h>
#include <platform/settings.h>
#include <platform/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using discovery_detail::SweepRange;
using discovery_test::Recorder;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Ranges

std::string Dotted(uint32_t host) {
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
         std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

// A rejected range yields the single entry "invalid", which keeps it apart from a valid range
// without targets. The loop always runs to the range's end; keepFirst limits only how many
// addresses are stored.
std::vector<std::string> Targets(const char16_t *address, const char16_t *mask, uint64_t cap,
                                 size_t keepFirst = 1000000) {
  SweepRange range;
  std::vector<std::string> out;
  if (!range.Reset(address, mask, cap)) return {"invalid"};
  uint32_t target = 0;
  while (range.Next(target)) {
    if (out.size() < keepFirst) out.push_back(Dotted(target));
  }
  return out;
}

// Returns 0 both for a rejected range and for a valid one without targets, so a test that cares
// about the difference has to check Reset itself. The count is the range's own, read once Next has
// given its last target.
uint64_t CountTargets(const char16_t *address, const char16_t *mask, uint64_t cap) {
  SweepRange range;
  if (!range.Reset(address, mask, cap)) return 0;
  uint32_t target = 0;
  while (range.Next(target)) {
  }
  return range.Given();
}

TEST(DiscoverySweepRangeTest, SlashTwentyFourCoversOneToTwoFiftyFour) {
  const std::vector<std::string> targets = Targets(u"192.168.5.20", u"255.255.255.0", 65534);
  ASSERT_EQ(targets.size(), 254u);
  EXPECT_EQ(targets.front(), "192.168.5.1");
  EXPECT_EQ(targets[127], "192.168.5.128");  // the first batch of 128 ends here
  EXPECT_EQ(targets.back(), "192.168.5.254");
}

TEST(DiscoverySweepRangeTest, SlashSixteenSkipsDotZeroButProbesDotTwoFiftyFive) {
  const std::vector<std::string> targets = Targets(u"10.1.2.3", u"255.255.0.0", 65534);
  // That is 65279 targets, below the cap of 65534, so here the range's end stops the walk and not
  // the cap.
  ASSERT_EQ(targets.size(), 65536u - 2 - 255);  // .0 of 10.1.1 ... 10.1.255 skipped
  EXPECT_EQ(targets[0], "10.1.0.1");
  EXPECT_EQ(targets[254], "10.1.0.255");
  EXPECT_EQ(targets[255], "10.1.1.1");
  EXPECT_EQ(targets.back(), "10.1.255.254");
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "10.1.1.0"), 0);
}

TEST(DiscoverySweepRangeTest, ShortMasksCarryAcrossOctetsAndStopAtTheCap) {
  // A /15: the step past 10.2.255.255 carries into the second octet.
  const std::vector<std::string> targets = Targets(u"10.2.0.9", u"255.254.0.0", 65534);
  ASSERT_EQ(targets.size(), 65534u);  // capped before the range's end
  EXPECT_EQ(targets[0], "10.2.0.1");
  EXPECT_NE(std::find(targets.begin(), targets.end(), "10.3.0.1"), targets.end());
  // A /8 is cut to the cap; a /12 with a cap of 1000 gives 1000.
  EXPECT_EQ(CountTargets(u"10.20.30.40", u"255.0.0.0", 65534), 65534u);
  EXPECT_EQ(CountTargets(u"172.16.0.1", u"255.240.0.0", 1000), 1000u);
  // A cap of zero means no targets, not an unlimited sweep.
  EXPECT_EQ(CountTargets(u"172.16.0.1", u"255.240.0.0", 0), 0u);
}

TEST(DiscoverySweepRangeTest, EdgeNetworks) {
  struct Case {
    const char16_t *address;
    const char16_t *mask;
    bool valid;
    uint64_t count;
  };
  constexpr Case kCases[] = {
      {u"10.0.0.5", u"255.255.255.255", true, 0},  // /32: the first address is above the last
      {u"10.0.0.4", u"255.255.255.254", true, 0},  // /31
      {u"10.0.0.6", u"255.255.255.252", true, 2},  // /30: .5 and .6
      {u"10.0.0.255", u"255.255.255.255", true, 0},
      {u"10.0.0.0", u"255.255.255.255", true, 0},
      {u"fe80::1", u"", false, 0},
      {u"printer.example.test", u"255.255.255.0", false, 0},
      {u"10.0.0.1", u"255.255.255.0x", false, 0},
      {u"10.0.0.256", u"255.255.255.0", false, 0},
      {u"", u"", false, 0},
  };
  for (const Case &c : kCases) {
    SweepRange range;
    // Checked apart from the count, since a refused range and an empty one both count 0.
    EXPECT_EQ(range.Reset(c.address, c.mask, 65534), c.valid) << CVString(c.address).GetAsMultiByte();
    EXPECT_EQ(CountTargets(c.address, c.mask, 65534), c.count) << CVString(c.address).GetAsMultiByte();
  }
}

TEST(DiscoverySweepRangeTest, RequestIdIsTheTargetsBytesReadLittleEndian) {
  // 192.168.5.20: bytes C0 A8 05 14 read little-endian.
  const uint32_t host = (192u << 24) | (168u << 16) | (5u << 8) | 20u;
  EXPECT_EQ(static_cast<uint32_t>(discovery_detail::SweepRequestId(host)), 0x1405A8C0u);
}

TEST(DiscoverySweepRangeTest, InFlightFollowsTheSettingWithinBounds) {
  // Overrides outlast a single call and replace one another, so the test clears them before
  // reading the defaults and again at its end.
  platform::Settings::ClearOverrides();
  EXPECT_EQ(discovery_detail::SweepInFlight(), 128u);
  platform::Settings::SetOverride(platform::kSettingSweepInFlight, "16");
  EXPECT_EQ(discovery_detail::SweepInFlight(), 16u);
  platform::Settings::SetOverride(platform::kSettingSweepInFlight, "0");
  // Zero is raised to one, since a sweep with no request in flight could not advance.
  EXPECT_EQ(discovery_detail::SweepInFlight(), 1u);
  platform::Settings::SetOverride(platform::kSettingSweepInFlight, "100000000");
  // Only the upper bound is asserted, not the exact value that a huge setting is cut to.
  EXPECT_LE(discovery_detail::SweepInFlight(), static_cast<size_t>(discovery_detail::kMaxSweepInFlight));
  platform::Settings::SetOverride(platform::kSettingSweepMaxAddresses, "300");
  EXPECT_EQ(discovery_detail::SweepMaxAddresses(), 300u);
  platform::Settings::ClearOverrides();
  EXPECT_EQ(discovery_detail::SweepMaxAddresses(), 65534u);
}

// ---------------------------------------------------------------------------
// Sweeps of a loopback network

// Each test process has a /24 of its own (127.213.X.0/24, X from its
// process id), so test processes running side by side never answer each
// other's sweeps.
unsigned NetworkThirdOctet() {
  return 10 + test_support::ProcessId() % 240;
}
const std::string &Network() {
  static const std::string prefix = "127.213." + std::to_string(NetworkThirdOctet()) + ".";
  return prefix;
}
std::string At(int host) {
  return Network() + std::to_string(host);
}

// One agent on 127.213.X.N port 161, answering from its own thread.
class LoopbackAgent {
 public:
  LoopbackAgent(int host, discovery_agent::Mib mib, discovery_agent::Behaviour behaviour)
      : m_mib(std::move(mib)), m_behaviour(std::move(behaviour)) {
    const uint8_t octets[4] = {127, 213, static_cast<uint8_t>(NetworkThirdOctet()),
                               static_cast<uint8_t>(host)};
    m_uHostOrder = static_cast<uint32_t>(octets[0]) << 24 | static_cast<uint32_t>(octets[1]) << 16 |
                   static_cast<uint32_t>(octets[2]) << 8 | octets[3];
    uint32_t networkOrder = 0;
    std::memcpy(&networkOrder, octets, sizeof networkOrder);
    alignas(8) uint8_t address[platform::kSockAddrStorageSize] = {};
    platform::SetSockAddrFamily(address, platform::kAfInet);
    platform::SetSockAddrPort(address, 161);
    platform::SetSockAddrIPv4(address, networkOrder);
    if (m_socket.Open(platform::kAfInet, platform::kSockDgram, 0) != 0 ||
        m_socket.Bind(reinterpret_cast<const sockaddr *>(address), platform::kSockAddrInSize) != 0) {
      m_strError = "cannot bind " + At(host) + ":161 (needs root)";
      return;
    }
    m_thread = std::thread([this] { Serve(); });
  }
  ~LoopbackAgent() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  const std::string &Error() const { return m_strError; }
  int Requests() const { return m_nRequests.load(); }
  uint32_t HostOrder() const { return m_uHostOrder; }
  // The request-ids of the GetRequests received so far.
  std::vector<int64_t> RequestIds() const {
    std::lock_guard lock(m_idsLock);
    return m_vRequestIds;
  }
  void ClearRequestIds() {
    std::lock_guard lock(m_idsLock);
    m_vRequestIds.clear();
  }

 private:
  // SEQUENCE { version, community, PDU { request-id, ... } }.
  void RecordRequestId(const uint8_t *data, size_t size) {
    discovery_agent::Reader outer(data, size);
    uint8_t tag = 0;
    const uint8_t *content = nullptr;
    size_t length = 0;
    if (!outer.Element(tag, content, length) || tag != 0x30) return;
    discovery_agent::Reader message(content, length);
    for (int skip = 0; skip < 2; ++skip) {
      if (!message.Element(tag, content, length)) return;
    }
    if (!message.Element(tag, content, length) || tag != 0xA0) return;
    discovery_agent::Reader pdu(content, length);
    int64_t id = 0;
    if (!pdu.Element(tag, content, length) || tag != 0x02 ||
        !discovery_agent::ReadInteger(content, length, id))
      return;
    std::lock_guard lock(m_idsLock);
    m_vRequestIds.push_back(id);
  }

  void Serve() {
    uint8_t buffer[2048];
    while (!m_bStop) {
      bool timedOut = false;
      const platform::ReceiveResult got =
          m_socket.RecvFromWithin(buffer, sizeof buffer, std::chrono::milliseconds(20), timedOut);
      if (timedOut || !got.Ok() || got.length <= 0) continue;
      const size_t size = std::min(static_cast<size_t>(got.length), sizeof buffer);
      ++m_nRequests;
      RecordRequestId(buffer, size);
      const std::optional<std::string> answer = discovery_agent::Answer(m_mib, m_behaviour, buffer, size);
      if (answer)
        (void)m_socket.SendTo(answer->data(), answer->size(), 0,
                              reinterpret_cast<const sockaddr *>(got.sender), got.senderLength);
    }
  }

  discovery_agent::Mib m_mib;
  discovery_agent::Behaviour m_behaviour;
  platform::Socket m_socket;
  uint32_t m_uHostOrder = 0;
  std::string m_strError;
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_nRequests{0};
  mutable std::mutex m_idsLock;
  std::vector<int64_t> m_vRequestIds;
  std::thread m_thread;
};

discovery_agent::Mib Printer(const std::string &file) {
  discovery_agent::Mib mib;
  mib.LoadFile(std::string(V2_SOURCE_DIR) + "/tests/fixtures/printers/" + file);
  return mib;
}

class DiscoveryLoopbackSweepTest : public test_support::LibraryDirectoriesSuite {
 protected:
  static void SetUpTestSuite() {
    LibraryDirectoriesSuite::SetUpTestSuite();
    if (HasFatalFailure()) return;
    using discovery_agent::Behaviour;
    Behaviour spoof;
    spoof.bSpoofRequestId = true;
    Behaviour garbage;
    garbage.bGarbage = true;
    Behaviour oversized;
    oversized.bOversized = true;
    Behaviour wrongVariable;
    wrongVariable.bWrongVariable = true;
    s_agents.push_back(std::make_unique<LoopbackAgent>(10, Printer("discovery_laser.snmprec"), Behaviour()));
    s_agents.push_back(std::make_unique<LoopbackAgent>(11, Printer("discovery_inkjet.snmprec"), Behaviour()));
    s_agents.push_back(std::make_unique<LoopbackAgent>(12, Printer("discovery_office.snmprec"), Behaviour()));
    s_agents.push_back(std::make_unique<LoopbackAgent>(20, Printer("discovery_laser.snmprec"), spoof));
    s_agents.push_back(std::make_unique<LoopbackAgent>(21, Printer("discovery_laser.snmprec"), garbage));
    s_agents.push_back(std::make_unique<LoopbackAgent>(22, Printer("discovery_laser.snmprec"), oversized));
    s_agents.push_back(
        std::make_unique<LoopbackAgent>(23, Printer("discovery_laser.snmprec"), wrongVariable));
    s_agents.push_back(
        std::make_unique<LoopbackAgent>(30, Printer("discovery_sysobjectid_only.snmprec"), Behaviour()));
    s_agents.push_back(std::make_unique<LoopbackAgent>(31, Printer("discovery_nas.snmprec"), Behaviour()));
    for (const auto &agent : s_agents) {
      if (!agent->Error().empty()) s_strSkip = agent->Error();
    }
  }
  static void TearDownTestSuite() {
    s_agents.clear();
    LibraryDirectoriesSuite::TearDownTestSuite();
  }
  void SetUp() override {
    if (!s_strSkip.empty()) GTEST_SKIP() << s_strSkip;
    platform::Settings::ClearOverrides();
    // Every test starts without remembered failures or versions.
    for (const char *key : {"Software\\Vimor\\utility\\LastFailedGetIdentification",
                            "Software\\Vimor\\utility\\snmp", "Software\\Vimor\\utility\\VBDS_Supported"}) {
      platform::RegistryStore(platform::Hive::CurrentUser).DeleteKey(key);
    }
  }

  // Sweeps the loopback /24 with types (all sweeps) and waits for the
  // completion.
  static std::vector<std::string> Sweep(Recorder &recorder, std::vector<PrintingDevice::DiscoveryTypes> types,
                                        ModelsToDiscover models = {}, const CVString &community = CVString(),
                                        PrintingDevice::PDLs pdl = PrintingDevice::PDL_ANY) {
    // Local to the call, so the engine is destroyed on return while the caller's recorder still
    // exists.
    DeviceDiscovery engine;
    engine.Initialize(&recorder, Recorder::Callback, std::move(types), std::move(models), community, pdl);
    // Host 77 only names the network: the mask reduces it to the /24 on which the agents listen.
    engine.ExtendSearchToNetwork(u"255.255.255.0", CVString::FromAnsi(At(77)));
    // Not a fatal check: after a timeout the addresses found so far are still returned and
    // compared.
    EXPECT_TRUE(recorder.WaitForCompletions(1, 20s));
    std::vector<std::string> found = recorder.Addresses();
    // Reports arrive in whatever order the answers do; sorting lets callers compare with a fixed
    // list.
    std::sort(found.begin(), found.end());
    return found;
  }

  static inline std::string s_strSkip;
  static inline std::vector<std::unique_ptr<LoopbackAgent>> s_agents;
};

TEST_F(DiscoveryLoopbackSweepTest, ReportsEachPrinterOnceAndDropsHostileAnswers) {
  Recorder recorder;
  const auto start = std::chrono::steady_clock::now();
  // Two sweep threads of two passes each: every printer still comes once.
  const std::vector<std::string> found =
      Sweep(recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP, PrintingDevice::DISCOVERY_NETWORK_SWEEP});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(found, (std::vector<std::string>{At(10), At(11), At(12)}));
  EXPECT_EQ(recorder.Completions(), 1);
  // Refused addresses end their slots at once: no batch waits its window.
  EXPECT_LT(elapsed, 1500ms);

  for (const auto &report : recorder.Reports()) {
    const PrintingDevice &device = report.device;
    EXPECT_EQ(report.eType, DeviceDiscovery::CALLBACK_DEVICE_FOUND);
    EXPECT_EQ(device.m_eDiscoveryType, PrintingDevice::DISCOVERY_NETWORK_SWEEP);
    EXPECT_EQ(device.m_strSubnetMask, CVString(u"255.255.255.0"));
    if (device.m_strIPAddress == CVString::FromAnsi(At(11))) {
      EXPECT_EQ(device.m_strSysObjectID, CVString(u"1.3.6.1.4.1.99999.1.3.40"));
      EXPECT_EQ(device.m_strModel, CVString(u"V2Test ColourJet 40"));
      EXPECT_EQ(device.m_strSystemName, CVString(u"colourjet-lab"));
      EXPECT_EQ(device.m_strLocation, CVString(u"Lab 3"));
    }
  }
}

TEST_F(DiscoveryLoopbackSweepTest, EachRequestIdNamesTheAddressItWasSentTo) {
  for (const auto &agent : s_agents) agent->ClearRequestIds();
  Recorder recorder;
  ASSERT_EQ(Sweep(recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP}).size(), 3u);
  // The first request an agent gets is the sweep's (identification of the
  // printers found follows it): its request-id is the four bytes of the
  // agent's own address, first octet lowest, so an answer's request-id
  // tells which address it answers for.
  for (const auto &agent : s_agents) {
    const std::vector<int64_t> ids = agent->RequestIds();
    ASSERT_FALSE(ids.empty());
    const uint32_t host = agent->HostOrder();
    const uint32_t littleEndian =
        host >> 24 | (host >> 16 & 0xFF) << 8 | (host >> 8 & 0xFF) << 16 | (host & 0xFF) << 24;
    EXPECT_EQ(ids.front(), static_cast<int32_t>(littleEndian)) << Dotted(host);
  }
}

TEST_F(DiscoveryLoopbackSweepTest, LanguageAndModelFilterNarrowTheReports) {
  struct Case {
    PrintingDevice::PDLs pdl;
    std::vector<std::string> expected;
  };
  // Each row lets in one printer more: host 10 appears under all three languages, host 11 from PCL
  // on, and host 12 only under PCL XL.
  const Case cases[] = {
      {PrintingDevice::PDL_POSTSCRIPT, {At(10)}},
      {PrintingDevice::PDL_PCL, {At(10), At(11)}},
      {PrintingDevice::PDL_PCL_XL, {At(10), At(11), At(12)}},
  };
  for (const Case &c : cases) {
    // A new recorder for each case, since the completion of an earlier sweep would end the wait
    // for the next one at once.
    Recorder recorder;
    EXPECT_EQ(Sweep(recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP}, {}, CVString(), c.pdl), c.expected)
        << "language " << c.pdl;
  }
  ModelsToDiscover models;
  _ModelToDiscover inkjet;
  // The name and the object id both belong to host 11, so hosts 10 and 12 drop out although the
  // language filter admits them.
  inkjet.m_strModelName = u"V2Test ColourJet 40";
  inkjet.m_strSysObjectID = u"1.3.6.1.4.1.99999.1.3.40";
  models.AddModelIfUnique(inkjet);
  Recorder recorder;
  EXPECT_EQ(Sweep(recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP}, models),
            (std::vector<std::string>{At(11)}));
}

TEST_F(DiscoveryLoopbackSweepTest, AnotherCommunityFindsNothing) {
  Recorder recorder;
  EXPECT_TRUE(
      Sweep(recorder, {PrintingDevice::DISCOVERY_NETWORK_SWEEP}, {}, CVString(u"not-public")).empty());
  EXPECT_EQ(recorder.Completions(), 1);
}

TEST_F(DiscoveryLoopbackSweepTest, ShutDownStopsTheSweepAndSilencesIt) {
  Recorder recorder;
  platform::Settings::SetOverride(platform::kSettingSweepInFlight, "4");
  std::chrono::steady_clock::time_point start;
  {
    DeviceDiscovery engine;
    engine.Initialize(&recorder, Recorder::Callback, {PrintingDevice::DISCOVERY_NETWORK_SWEEP}, {},
                      CVString(), PrintingDevice::PDL_ANY);
    // A /16 of its own (127.214.0.0 to 127.253.255.255, nobody answers):
    // the sweep takes a while.
    engine.ExtendSearchToNetwork(
        u"255.255.0.0",
        CVString::FromAnsi("127." + std::to_string(214 + test_support::ProcessId() % 40) + ".0.1"));
    std::this_thread::sleep_for(20ms);
    start = std::chrono::steady_clock::now();
    engine.ShutDown();
    engine.ShutDown();
    // The destructor waits for the sweep, which ends at its next test.
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  platform::Settings::ClearOverrides();
  EXPECT_EQ(recorder.Calls(), 0);
}

}  // namespace
