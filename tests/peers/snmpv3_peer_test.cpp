// CSNMPTransaction and CVmrSNMPV3 against real agents: snmpd with SNMPv1
// and SNMPv3 users, snmpd with only an SHA or only an MD5 user, snmpsim for
// value types, and helper processes for the machine-wide SNMPv3 mutex.
// What reached an agent is read from its own counters.
#include <v2coms/snmptransaction.h>

#include <v2coms/vmrsnmpv3.h>

#include <platform/event.h>
#include <platform/registry_store.h>

#include "common/scoped_library_directories.h"
#include "peers/support/snmp_agents.h"
#include "peers/support/snmpv3_agents.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The library keeps one value per device under this key, named by the device's address text. The
// tests read, seed and delete those values here, and the sqlite query near the end looks for the
// same key in the file.
constexpr char kRegistryKey[] = "Software\\Vimor\\utility\\snmp";
constexpr char kSysObjectId[] = "1.3.6.1.2.1.1.2.0";
// Lies in the system group but is served by no agent of the suite, so a request for it reaches the
// device and is answered, just without a value. That separates "no such object" from "no such
// device".
constexpr char kMissingObject[] = "1.3.6.1.2.1.1.99.0";
// Objects the agents serve through "override" lines.
constexpr char kWritableText[] = "1.3.6.1.4.1.32473.1.1.0";
// Starts at 7 on the shared agent and is changed by more than one test. The agent lives as long as
// the suite, so a test must set this object before it expects a particular value.
constexpr char kWritableNumber[] = "1.3.6.1.4.1.32473.1.2.0";
// Its override line has no -rw, so the agent refuses a set. AdapterOperationsOnOneDevice expects
// the initial 9, whatever the failure cases tried to write.
constexpr char kReadOnlyNumber[] = "1.3.6.1.4.1.32473.1.3.0";

// Letters and digits, so that test credentials have no value in the source.
std::string RandomText(size_t length) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 generator(seed());
  // Both bounds are inclusive and sizeof counts the closing null: 62 characters give a size of 63,
  // and 63 - 2 = 61 is the index of the last digit. With - 1 the null itself could be picked.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(generator)];
  return text;
}

// The record starts value-initialised with just the identifier filled in. Tests that use a record
// again take a new one from here, so that a type or value from an earlier exchange cannot satisfy
// a later check.
SimpleOID Record(const std::string &oid) {
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, v2util::Widen(oid));
  return record;
}

std::string Narrow(const char16_t *text) {
  return v2util::Narrow(text);
}

CVString Device(const std::string &address) {
  return CVString::FromAnsi(address);
}

// The version the registry holds for a device: its bytes, or none.
std::optional<std::vector<uint8_t>> StoredVersion(const std::string &device) {
  platform::RegistryValue value;
  // A read that fails for whatever reason counts as "no value", so an empty answer covers an
  // absent entry as well as a store that could not be read.
  if (platform::RegistryStore(platform::Hive::CurrentUser).GetValue(kRegistryKey, device, value) !=
      platform::RegStatus::Ok) {
    return std::nullopt;
  }
  // A value of another type must not pass for a missing one. The single byte 0xEE can never equal
  // the four bytes of VersionBytes, so a comparison fails and prints it.
  if (value.type != platform::kRegBinary) return std::vector<uint8_t>{0xEE};
  return value.data;
}

// Lowest byte first, written out with shifts so that the result does not depend on the machine's
// byte order: version 1 becomes 01 00 00 00. The conversion to unsigned keeps the shifts well
// defined for a negative number.
std::vector<uint8_t> VersionBytes(int32_t version) {
  const auto v = static_cast<uint32_t>(version);
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A failed ASSERT leaves just this helper, as googletest returns from the function it stands in.
// The calling test is marked as failed but goes on running.
void StoreVersion(const std::string &device, int32_t version) {
  const std::vector<uint8_t> bytes = VersionBytes(version);
  ASSERT_EQ(platform::RegistryStore(platform::Hive::CurrentUser)
                .SetValue(kRegistryKey, device, platform::kRegBinary, bytes),
            platform::RegStatus::Ok);
}

// The result is dropped on purpose: a device without a stored value is the normal case when a test
// begins.
void ForgetVersion(const std::string &device) {
  platform::RegistryStore(platform::Hive::CurrentUser).DeleteValue(kRegistryKey, device);
}

// Temporary directories for everything the library writes, and a settings
// file with this run's SNMPv3 credentials.
struct TestPlaces {
  test_support::ScopedLibraryDirectories places{"v2coms-v3peer-"};
  std::string strUser = "v2user" + RandomText(4);
  // SNMPv3's user-based security wants passphrases of at least eight characters, so these must not
  // be made much shorter.
  std::string strAuth = RandomText(16);
  std::string strPriv = RandomText(16);

  std::string Path(const std::string &name) const { return places.Root() + "/" + name; }

  // Makes the directories and the settings file; false when they could
  // not be made.
  bool Apply() {
    // An empty root means that the temporary directory could not be made. Going on would turn
    // "/registry" and the other names into paths at the top of the file system.
    if (places.Root().empty()) return false;
    for (const char *sub : {"registry", "run", "data"}) mkdir(Path(sub).c_str(), 0700);
    const std::string settings = "snmpv3.user = " + strUser + "\nsnmpv3.auth_passphrase = " + strAuth +
                                 "\nsnmpv3.priv_passphrase = " + strPriv + "\n";
    // Readable by the owner alone, because the file holds both passphrases.
    return peers::WriteFileText(places.SettingsFile(), settings, 0600);
  }

  // Name and passphrases are the same for every protocol, so an SHA user and an MD5 user differ in
  // nothing else. An attempt with the wrong variant therefore reaches a known user and fails on
  // its digest, which is what the wrongDigests counter shows.
  peers::UsmUser User(const std::string &protocol) const { return {strUser, protocol, strAuth, strPriv}; }
};

// A UDP socket on a loopback address that reads nothing: a device that
// never answers.
class SilentDevice {
 public:
  SilentDevice() : m_lease(8, 161) {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The socket has to be bound to the SNMP port although nobody reads it. On a closed port the
    // system would answer with "port unreachable" and the sender could fail at once; a bound
    // socket swallows the packets and leaves the sender to its time-out.
    address.sin_port = htons(161);
    inet_pton(AF_INET, m_lease.Address().c_str(), &address.sin_addr);
    // Binding can fail, for example without the right to use a port below 1024. The descriptor is
    // then closed and set to -1, so that IsReady tells the test and the destructor does not close
    // it a second time.
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~SilentDevice() {
    if (m_fd >= 0) close(m_fd);
  }
  bool IsReady() const { return m_fd >= 0; }
  const std::string &Address() const { return m_lease.Address(); }

 private:
  // The constructor body needs the leased address, and the destructor body closes the socket
  // before the members go. The lease therefore ends only after the port on that address is free
  // again.
  peers::LoopbackLease m_lease;
  int m_fd = -1;
};

// ---------------------------------------------------------------------------
// The agents of the suite

class SnmpV3PeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // googletest runs this once for each suite built on the fixture, and the two parameterised
    // suites derive from it and share its static members. Text left from an earlier suite would
    // fail all tests of the next one. Problems are stored here and not asserted, so that SetUp can
    // report them in each test.
    s_strSetupError.clear();
    s_places = new TestPlaces();
    if (!s_places->Apply()) {
      s_strSetupError = "cannot prepare the temporary places";
      return;
    }
    peers::Snmpv3AgentOptions both;
    both.v1Communities = true;
    // The MD5 user needs a name of its own, because an SNMPv3 user table has one entry for an
    // engine and a user name. On this agent the configured name thus belongs to the SHA user, and
    // an MD5 attempt under that name does not succeed.
    both.users = {s_places->User("SHA"),
                  {"md5" + s_places->strUser, "MD5", s_places->strAuth, s_places->strPriv}};
    both.config = {std::string("override -rw ") + kWritableText + " octet_str \"start\"",
                   std::string("override -rw ") + kWritableNumber + " integer 7",
                   std::string("override ") + kReadOnlyNumber + " integer 9"};
    peers::Snmpv3AgentOptions shaOnly;
    // No communities are enabled here, unlike on the first agent. An SNMPv1 request to this one or
    // to the MD5 one is counted as a bad community name and gets no reply, which is what makes
    // probing wait.
    shaOnly.users = {s_places->User("SHA")};
    peers::Snmpv3AgentOptions md5Only;
    md5Only.users = {s_places->User("MD5")};
    s_both = new peers::Snmpv3Agent(both);
    s_sha = new peers::Snmpv3Agent(shaOnly);
    s_md5 = new peers::Snmpv3Agent(md5Only);
    // Starting ends at the first agent that fails. The later ones then exist but do not run, which
    // does no harm: SetUp stops each test and TearDownTestSuite still deletes all three.
    for (peers::Snmpv3Agent *agent : {s_both, s_sha, s_md5}) {
      if (!agent->Start()) {
        s_strSetupError = agent->Error();
        return;
      }
    }
  }

  static void TearDownTestSuite() {
    // After a setup that stopped before the agents were made these pointers are null, and deleting
    // null does nothing. Setting them to null below matters because the next suite on this fixture
    // uses the same variables.
    delete s_both;
    delete s_sha;
    delete s_md5;
    delete s_places;
    s_both = s_sha = s_md5 = nullptr;
    s_places = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test dereferences an
    // agent that was never created.
    ASSERT_TRUE(s_strSetupError.empty()) << s_strSetupError;
    // Every test starts from the configured credentials and probe order.
    CVmrSNMPV3::SetCredentialOverrides(s_places->strUser.c_str(), s_places->strAuth.c_str(),
                                       s_places->strPriv.c_str());
    // This default belongs to the process, not to a transaction, and the probe order cases change
    // it to MD5. Without the reset the order of the tests would decide which variant comes second.
    CSNMPTransaction::SetSNMPV3AuthProtocolDefault(SNMP_VERSION_3_SHA);
    // A remembered version would let a transaction go straight to it and skip the probing that
    // many tests count and time.
    for (peers::Snmpv3Agent *agent : {s_both, s_sha, s_md5}) ForgetVersion(agent->Address());
  }

  static peers::AgentCounters Counters(const peers::Snmpv3Agent &agent) {
    peers::AgentCounters counters;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed read the numbers returned mean nothing, but the test is already marked
    // as failed.
    EXPECT_TRUE(agent.ReadCounters(counters)) << "counters of " << agent.Address();
    return counters;
  }

  static inline TestPlaces *s_places = nullptr;
  static inline peers::Snmpv3Agent *s_both = nullptr;
  static inline peers::Snmpv3Agent *s_sha = nullptr;
  static inline peers::Snmpv3Agent *s_md5 = nullptr;
  static inline std::string s_strSetupError;
};

// ---------------------------------------------------------------------------
// Version probing and the version cache

TEST_F(SnmpV3PeerTest, V1DeviceCostsOneExchangeAndOneRegistryWrite) {
  const std::string address = s_both->Address();
  CSNMPTransaction transaction;
  SimpleOID record = Record(kSysObjectId);
  auto before = Counters(*s_both);
  ASSERT_EQ(transaction.ExecuteOneOID(Device(address), &record), 1);
  auto sent = Counters(*s_both).Since(before);
  // Exact packet counts like this one hold only as long as reading the counters adds nothing to
  // them. Keep that in mind when changing how ReadCounters gets its numbers.
  EXPECT_EQ(sent.inPkts, 1);
  EXPECT_EQ(record.type, kAsnObjectId);
  EXPECT_EQ(StoredVersion(address), VersionBytes(SNMP_VERSION_1));

  // Another value written behind the object's back stays: the object knows
  // the version and writes nothing.
  StoreVersion(address, SNMP_VERSION_3_MD5);
  // MD5 was stored because believing it would be visible: an SNMPv3 attempt would come first and
  // push the packet count above one. The final check then shows that the value was not overwritten
  // either.
  before = Counters(*s_both);
  record = Record(kSysObjectId);
  ASSERT_EQ(transaction.ExecuteOneOID(Device(address), &record), 1);
  sent = Counters(*s_both).Since(before);
  EXPECT_EQ(sent.inPkts, 1);
  EXPECT_EQ(sent.inBadCommunityNames + sent.wrongDigests, 0);
  EXPECT_EQ(StoredVersion(address), VersionBytes(SNMP_VERSION_3_MD5));
}

TEST_F(SnmpV3PeerTest, NoSuchNameStopsAfterV1) {
  const std::string address = s_both->Address();
  CSNMPTransaction transaction;
  SimpleOID record = Record(kMissingObject);
  const auto before = Counters(*s_both);
  // Zero says that no value was obtained, yet the SNMPv1 error reply proves that the device speaks
  // SNMPv1. This is why the version is stored below although the call did not succeed.
  EXPECT_EQ(transaction.ExecuteOneOID(Device(address), &record), 0);
  const auto sent = Counters(*s_both).Since(before);
  EXPECT_EQ(sent.inPkts, 1);  // no SNMPv3 attempt
  EXPECT_EQ(StoredVersion(address), VersionBytes(SNMP_VERSION_1));
}

TEST_F(SnmpV3PeerTest, ShaOnlyDeviceIsFoundAfterTheV1TimeOutAndRemembered) {
  const std::string address = s_sha->Address();
  CSNMPTransaction transaction;
  SimpleOID record = Record(kSysObjectId);
  auto before = Counters(*s_sha);
  const auto start = Clock::now();
  ASSERT_EQ(transaction.ExecuteOneOID(Device(address), &record), 1);
  // The SNMPv1 attempt waits 2 s for a reply that never comes. The bound leaves 100 ms of slack
  // and still cannot be met by a run that skipped the attempt.
  EXPECT_GE(Clock::now() - start, milliseconds(1900));
  auto sent = Counters(*s_sha).Since(before);
  EXPECT_EQ(sent.inBadCommunityNames, 1);  // the SNMPv1 attempt
  EXPECT_EQ(sent.wrongDigests, 0);
  EXPECT_EQ(sent.inGetRequests, 1);  // the SHA get
  EXPECT_EQ(record.type, kAsnObjectId);
  // rfind with position 0 is a "starts with" test. Only the prefix is compared, as the arcs after
  // net-snmp's enterprise number depend on the system the agent runs on.
  EXPECT_EQ(Narrow(record.value).rfind("1.3.6.1.4.1.8072.", 0), 0u) << Narrow(record.value);
  EXPECT_EQ(StoredVersion(address), VersionBytes(SNMP_VERSION_3_SHA));

  // Known now: straight to SNMPv3, no SNMPv1 wait.
  before = Counters(*s_sha);
  const auto again = Clock::now();
  record = Record(kSysObjectId);
  ASSERT_EQ(transaction.ExecuteOneOID(Device(address), &record), 1);
  // Half of the 2 s that an SNMPv1 attempt would cost: wide enough for a slow machine, but too
  // short if that attempt were made again.
  EXPECT_LT(Clock::now() - again, milliseconds(1000));
  sent = Counters(*s_sha).Since(before);
  EXPECT_EQ(sent.inBadCommunityNames, 0);
  EXPECT_EQ(sent.inGetRequests, 1);
}

// One row of the probe order table. protocolDefault decides which SNMPv3 variant is tried first,
// and the device is chosen so that it accepts only the other one.
struct ProbeOrderCase {
  const char *name;
  SNMP_VERSION_SUPPORTED protocolDefault;
  bool md5Device;                   // else the SHA-only agent
  SNMP_VERSION_SUPPORTED expected;  // what the registry holds afterwards
};

class SnmpV3ProbeOrderTest : public SnmpV3PeerTest, public ::testing::WithParamInterface<ProbeOrderCase> {};

// Each case makes the wrong variant come before the right one: one wrong
// digest, after the SNMPv1 attempt, then success.
TEST_P(SnmpV3ProbeOrderTest, TriesV1ThenTheVariantsInTheConfiguredOrder) {
  const ProbeOrderCase &c = GetParam();
  // Stays in force after this test; the next SetUp puts SHA back.
  CSNMPTransaction::SetSNMPV3AuthProtocolDefault(c.protocolDefault);
  SNMP_VERSION_SUPPORTED order[3];
  // The third place is not compared here but follows from the exchange below. With SHA as default
  // and the MD5 device, SNMPv1 gives one bad community name, SHA one wrong digest, and only a
  // third attempt with MD5 can give the successful get.
  CSNMPTransaction::GetProbeOrder(order);
  EXPECT_EQ(order[0], SNMP_VERSION_1);
  EXPECT_EQ(order[1], c.protocolDefault);

  peers::Snmpv3Agent &agent = c.md5Device ? *s_md5 : *s_sha;
  CSNMPTransaction transaction;
  SimpleOID record = Record(kSysObjectId);
  const auto before = Counters(agent);
  ASSERT_EQ(transaction.ExecuteOneOID(Device(agent.Address()), &record), 1);
  const auto sent = Counters(agent).Since(before);
  EXPECT_EQ(sent.inBadCommunityNames, 1);
  EXPECT_EQ(sent.wrongDigests, 1);
  EXPECT_EQ(sent.inGetRequests, 1);
  EXPECT_EQ(StoredVersion(agent.Address()), VersionBytes(c.expected));
  EXPECT_EQ(transaction.GetSnmpVersion(), c.expected);
}

// The last argument turns each row's name into the end of the test name, where googletest accepts
// only letters, digits and underscores. New rows need a unique name of that form.
INSTANTIATE_TEST_SUITE_P(Orders, SnmpV3ProbeOrderTest,
                         ::testing::Values(ProbeOrderCase{"DefaultOrderReachesMd5Third", SNMP_VERSION_3_SHA,
                                                          true, SNMP_VERSION_3_MD5},
                                           ProbeOrderCase{"Md5DefaultTriesMd5BeforeSha", SNMP_VERSION_3_MD5,
                                                          false, SNMP_VERSION_3_SHA}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SnmpV3PeerTest, RememberedVersionThatFailsIsFollowedByV1ThenTheOtherVariant) {
  const std::string address = s_md5->Address();
  // A plausible but wrong memory: the device knows the user, but with MD5.
  StoreVersion(address, SNMP_VERSION_3_SHA);
  CSNMPTransaction transaction;
  SimpleOID record = Record(kSysObjectId);
  const auto before = Counters(*s_md5);
  const auto start = Clock::now();
  ASSERT_EQ(transaction.ExecuteOneOID(Device(address), &record), 1);
  // SHA (wrong digest), then SNMPv1 (2 s without answer), then MD5; had MD5
  // come before SNMPv1, SNMPv1 would never have been tried.
  EXPECT_GE(Clock::now() - start, milliseconds(1900));
  const auto sent = Counters(*s_md5).Since(before);
  // Exactly one wrong digest also shows that the remembered SHA is not tried again when its place
  // in the normal order comes round. A second SHA attempt would make it two.
  EXPECT_EQ(sent.wrongDigests, 1);
  EXPECT_EQ(sent.inBadCommunityNames, 1);
  EXPECT_EQ(sent.inGetRequests, 1);
  EXPECT_EQ(StoredVersion(address), VersionBytes(SNMP_VERSION_3_MD5));
}

TEST_F(SnmpV3PeerTest, SignalledStopEventSendsNothing) {
  // Manual reset keeps the event signalled through all 13 calls below. An automatic one would be
  // used up by the first wait, and the next call would send.
  platform::Event stop(platform::EventReset::Manual, true);
  CSNMPTransaction transaction(static_cast<void *>(&stop));
  const CVString device = Device(s_both->Address());
  SimpleOID record = Record(kSysObjectId);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  const auto before = Counters(*s_both);
  // The calls without a version probe and answer just 1 or 0, so a stop shows as 0. The calls with
  // a version in the loop below pass on the result of the single attempt, where the same stop
  // shows as kSnmpTryAnother.
  EXPECT_EQ(transaction.ExecuteOneOID(device, &record), 0);
  EXPECT_EQ(transaction.ExecuteMultOID(device, &list), 0);
  EXPECT_EQ(transaction.ExecuteGetNextOID(device, u"1.3.6.1.2.1.1", &record), 0);
  EXPECT_EQ(transaction.ExecuteSetMultiOID(device, &list), 0);
  for (SNMP_VERSION_SUPPORTED version : {SNMP_VERSION_1, SNMP_VERSION_3_SHA, SNMP_VERSION_3_MD5}) {
    EXPECT_EQ(transaction.ExecuteOneOID(device, &record, version), CSNMPTransaction::kSnmpTryAnother);
    EXPECT_EQ(transaction.ExecuteMultOID(device, &list, version), CSNMPTransaction::kSnmpTryAnother);
    EXPECT_EQ(transaction.ExecuteSetMultiOID(device, &list, version), CSNMPTransaction::kSnmpTryAnother);
  }
  EXPECT_EQ(Counters(*s_both).Since(before).inPkts, 0);
  EXPECT_FALSE(StoredVersion(s_both->Address()).has_value());
}

TEST_F(SnmpV3PeerTest, GetMultiNextSendsNothingAndAnswersZero) {
  CSNMPTransaction transaction;
  SimpleOID record = Record(kSysObjectId);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  const auto before = Counters(*s_both);
  // The address is that of an agent that would answer, so the unchanged packet count shows that
  // the call itself sends nothing, not that the device was out of reach.
  EXPECT_EQ(transaction.ExecuteGetMultiNextOID(Device(s_both->Address()), u"1.3.6.1.2.1.1", &list), 0);
  EXPECT_EQ(Counters(*s_both).Since(before).inPkts, 0);
}

TEST_F(SnmpV3PeerTest, NoSuchObjectOverV3GivesTypeFiveAndStops) {
  CSNMPTransaction transaction;
  SimpleOID record = Record(kMissingObject);
  // The answer is "stop" and not "try another version", because the device has understood the
  // request and another version would not find the object either.
  EXPECT_EQ(transaction.ExecuteOneOID(Device(s_sha->Address()), &record, SNMP_VERSION_3_SHA),
            CSNMPTransaction::kSnmpStop);
  EXPECT_EQ(record.type, kAsnNull);
  // The device did answer in this variant: it is remembered.
  EXPECT_EQ(StoredVersion(s_sha->Address()), VersionBytes(SNMP_VERSION_3_SHA));

  // Probing stops there too: no MD5 attempt.
  const auto before = Counters(*s_sha);
  record = Record(kMissingObject);
  // The probing form turns the same "stop" into 0. SHA is known by now and comes first, so one get
  // and no other attempt is the whole exchange.
  EXPECT_EQ(transaction.ExecuteOneOID(Device(s_sha->Address()), &record), 0);
  const auto sent = Counters(*s_sha).Since(before);
  EXPECT_EQ(sent.inGetRequests, 1);
  EXPECT_EQ(sent.wrongDigests + sent.inBadCommunityNames, 0);
}

TEST_F(SnmpV3PeerTest, MultiValuePairEntryWithBothOutputsGetsOnlyTheNumber) {
  CSNMPTransaction transaction;
  int32_t upTime = -1;
  int32_t bothNumber = -1;
  char16_t bothText[32] = u"untouched";
  char16_t objectId[64] = {};
  // Each entry holds the size of its text buffer in characters, the object, the text output and
  // the number output. The size is 0 where there is no text buffer, and 32 and 64 match the arrays
  // above.
  OIDValueEntry entries[] = {
      {0, u"1.3.6.1.2.1.1.3.0", nullptr, &upTime},
      {32, u"1.3.6.1.2.1.1.3.0", bothText, &bothNumber},
      {64, u"1.3.6.1.2.1.1.2.0", objectId, nullptr},
  };
  OIDMultiValuePair pairs{entries, 3};
  ASSERT_EQ(transaction.ExecuteMultOID(Device(s_sha->Address()), &pairs), 1);
  EXPECT_GT(upTime, 0);
  // The up time moves on in hundredths of a second, so two separate requests could return
  // different numbers. The comparison relies on both entries being answered in one exchange.
  EXPECT_EQ(bothNumber, upTime);
  EXPECT_EQ(std::u16string(bothText), u"untouched");
  EXPECT_EQ(Narrow(objectId).rfind("1.3.6.1.4.1.8072.", 0), 0u);
}

TEST_F(SnmpV3PeerTest, GetNextOverV3ReturnsTheFollowingVariable) {
  CSNMPTransaction transaction;
  SimpleOID record = Record("1.3.6.1.2.1.1.1");
  // The starting point comes from the record's own identifier, not from the second argument; the
  // text "ignored" would not even parse. On success the record's identifier is replaced by that of
  // the variable found.
  ASSERT_EQ(transaction.ExecuteGetNextOID(Device(s_sha->Address()), u"ignored", &record, SNMP_VERSION_3_SHA),
            CSNMPTransaction::kSnmpSuccess);
  EXPECT_EQ(Narrow(record.oid), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(record.type, kAsnOctetString);
  EXPECT_GT(record.length, 0);
}

TEST_F(SnmpV3PeerTest, SetsTextAndNumberOverV3) {
  CSNMPTransaction transaction;
  // The random end makes sure that the text read back was written by this test and is not a value
  // the agent already held.
  const std::string text = "set over v3 " + RandomText(6);
  SimpleOID records[2] = {Record(kWritableText), Record(kWritableNumber)};
  records[0].type = kAsnOctetString;
  v2util::CopyToField(records[0].value, kSimpleValueChars, v2util::Widen(text));
  records[1].type = kAsnInteger;
  records[1].intValue = -5;
  CSimpleOIDList list(0);
  list.AddItem(&records[0]);
  list.AddItem(&records[1]);
  ASSERT_EQ(transaction.ExecuteSetMultiOID(Device(s_both->Address()), &list, SNMP_VERSION_3_SHA),
            CSNMPTransaction::kSnmpSuccess);

  std::string output;
  // The check goes through net-snmp's own tool over SNMPv1, so an error made alike in the
  // library's set and get cannot hide. -Oqv prints bare values, with quotes around text, which
  // gives the two lines expected below.
  ASSERT_EQ(peers::RunCommand({peers::FindProgram("snmpget"), "-v1", "-c", "public", "-Oqv",
                               s_both->Endpoint(), kWritableText, kWritableNumber},
                              s_both->ToolEnvironment(), output),
            0)
      << output;
  EXPECT_EQ(output, "\"" + text + "\"\n-5\n");
}

// ---------------------------------------------------------------------------
// Failures: the right answer and status, nothing sent where the request
// cannot be made, and the remembered version left alone.

enum class Credential { Configured, WrongAuth, UnknownUser, Missing };
// SetNumber and SetReadOnly prepare the same integer and differ only in the object the row names.
// SetBadObjectId claims the type object identifier for a text that is none.
enum class Operation { Get, SetNumber, SetBadObjectId, SetReadOnly };

struct FailureCase {
  const char *name;
  Credential credential;
  bool md5Device;
  SNMP_VERSION_SUPPORTED variant;
  const char *oid;
  Operation operation;
  netSnmpResult status;  // the adapter's last status
  bool sends;            // whether anything reaches the agent
};

class SnmpV3FailureTest : public SnmpV3PeerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SnmpV3FailureTest, FailsWithTheRightStatusAndKeepsTheVersion) {
  const FailureCase &c = GetParam();
  const std::string wrong = RandomText(16);
  switch (c.credential) {
    case Credential::Configured:
      break;
    case Credential::WrongAuth:
      CVmrSNMPV3::SetCredentialOverrides(nullptr, wrong.c_str(), nullptr);
      break;
    case Credential::UnknownUser:
      CVmrSNMPV3::SetCredentialOverrides(("nobody" + RandomText(4)).c_str(), nullptr, nullptr);
      break;
    case Credential::Missing:
      // Empty strings and null pointers are not the same here. The null arguments above leave the
      // other credentials usable, while three empty strings leave none, so that initialize answers
      // false.
      CVmrSNMPV3::SetCredentialOverrides("", "", "");
      break;
  }
  peers::Snmpv3Agent &agent = c.md5Device ? *s_md5 : *s_both;
  const CVString device = Device(agent.Address());
  SimpleOID record = Record(c.oid);
  if (c.operation == Operation::SetNumber || c.operation == Operation::SetReadOnly) {
    record.type = kAsnInteger;
    record.intValue = 3;
  } else if (c.operation == Operation::SetBadObjectId) {
    record.type = kAsnObjectId;
    v2util::CopyToField(record.value, kSimpleValueChars, u"not an object identifier");
  }
  // Takes the exchange as a parameter and puts the shared record into a new list for each call.
  // Only the adapter fits it, as the transaction has other method names and wants the version with
  // each call.
  auto run = [&](auto &&exchange) {
    CSimpleOIDList list(0);
    list.AddItem(&record);
    return c.operation == Operation::Get ? exchange.getOneOID(device, &record)
                                         : exchange.setMultipleOIDs(device, &list);
  };

  // The adapter's own answer and status.
  StoreVersion(agent.Address(), SNMP_VERSION_1);
  auto before = Counters(agent);
  CVmrSNMPV3 adapter;
  const bool configured = adapter.initialize(c.variant);
  // Only missing credentials make initialize fail. The operation is run all the same, because an
  // adapter that was not configured must answer false with an error status and send nothing.
  EXPECT_EQ(configured, c.credential != Credential::Missing);
  EXPECT_FALSE(run(adapter));
  EXPECT_EQ(adapter.getLastStatus(), c.status);
  auto sent = Counters(agent).Since(before);
  if (c.sends) {
    // No exact number, since an SNMPv3 exchange may need engine discovery packets before the
    // request itself, depending on what earlier cases have already learned about the agent.
    EXPECT_GT(sent.inPkts, 0);
  } else {
    EXPECT_EQ(sent.inPkts, 0);
  }

  // Through the transaction: "try another version", version untouched.
  CSNMPTransaction transaction;
  before = Counters(agent);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  const uint32_t result = c.operation == Operation::Get
                              ? transaction.ExecuteOneOID(device, &record, c.variant)
                              : transaction.ExecuteSetMultiOID(device, &list, c.variant);
  // This holds for the read-only set too, where the agent does answer, but with an error. Compare
  // the get of a missing object over SNMPv3, which gives kSnmpStop.
  EXPECT_EQ(result, CSNMPTransaction::kSnmpTryAnother);
  sent = Counters(agent).Since(before);
  if (!c.sends) {
    EXPECT_EQ(sent.inPkts, 0);
  }
  // The seeded version is SNMPv1 while the attempts use an SNMPv3 variant, so a version stored
  // after a failure would show here as different bytes.
  EXPECT_EQ(StoredVersion(agent.Address()), VersionBytes(SNMP_VERSION_1));
}

// The rows with false in the last column fail before a packet exists: no credentials, an
// identifier that does not parse ("abc" at its first letter, "1.3.x" at its third arc), or a value
// that cannot be encoded in its type. The others reach the agent and are turned down there.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnmpV3FailureTest,
    ::testing::Values(FailureCase{"WrongAuthPassphrase", Credential::WrongAuth, false, SNMP_VERSION_3_SHA,
                                  kSysObjectId, Operation::Get, netSnmpError, true},
                      FailureCase{"UnknownUser", Credential::UnknownUser, false, SNMP_VERSION_3_SHA,
                                  kSysObjectId, Operation::Get, netSnmpError, true},
                      FailureCase{"WrongAuthProtocol", Credential::Configured, true, SNMP_VERSION_3_SHA,
                                  kSysObjectId, Operation::Get, netSnmpError, true},
                      FailureCase{"MissingCredentials", Credential::Missing, false, SNMP_VERSION_3_SHA,
                                  kSysObjectId, Operation::Get, netSnmpError, false},
                      FailureCase{"UnparsableOid", Credential::Configured, false, SNMP_VERSION_3_SHA, "abc",
                                  Operation::Get, netSnmpError, false},
                      FailureCase{"UnparsableSetOid", Credential::Configured, false, SNMP_VERSION_3_SHA,
                                  "1.3.x", Operation::SetNumber, netSnmpError, false},
                      FailureCase{"ValueDoesNotFitItsType", Credential::Configured, false, SNMP_VERSION_3_SHA,
                                  kWritableNumber, Operation::SetBadObjectId, netSnmpError, false},
                      FailureCase{"SetOfReadOnlyObject", Credential::Configured, false, SNMP_VERSION_3_SHA,
                                  kReadOnlyNumber, Operation::SetReadOnly, netSnmpError, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The agent drops what it cannot decrypt: net-snmp's time-out and retries.
TEST_F(SnmpV3PeerTest, WrongPrivacyPassphraseTimesOut) {
  const std::string wrong = RandomText(16);
  CVmrSNMPV3::SetCredentialOverrides(nullptr, nullptr, wrong.c_str());
  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  SimpleOID record = Record(kSysObjectId);
  const auto before = Counters(*s_sha);
  EXPECT_FALSE(adapter.getOneOID(Device(s_sha->Address()), &record));
  // A wrong authentication passphrase gives netSnmpError, as in the table above, since the agent
  // reports it. Here no reply comes back, so the status has to be the time-out.
  EXPECT_EQ(adapter.getLastStatus(), netSnmpTimeout);
  // It arrived, but nothing could be read from it.
  const auto sent = Counters(*s_sha).Since(before);
  EXPECT_GT(sent.inPkts, 0);
  EXPECT_EQ(sent.inGetRequests, 0);
}

// ---------------------------------------------------------------------------
// The adapter itself

TEST_F(SnmpV3PeerTest, AdapterSilentDeviceTimesOut) {
  SilentDevice silent;
  // Without the bound socket the packets could be refused instead of ignored, and the test would
  // no longer be about silence.
  ASSERT_TRUE(silent.IsReady());
  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  SimpleOID record = Record(kSysObjectId);
  EXPECT_FALSE(adapter.getOneOID(Device(silent.Address()), &record));
  EXPECT_EQ(adapter.getLastStatus(), netSnmpTimeout);
}

TEST_F(SnmpV3PeerTest, ShaAttemptDoesNotSpoilALaterMd5AttemptInTheSameProcess) {
  SimpleOID record = Record(kSysObjectId);
  CVmrSNMPV3 sha;
  ASSERT_TRUE(sha.initialize(SNMP_VERSION_3_SHA));
  // This failure is wanted. It makes net-snmp learn the device's engine and a user entry with SHA
  // keys, and that table is shared by the whole process. The MD5 adapter below uses the same user
  // name on the same engine, so it works only if the old entry is replaced.
  EXPECT_FALSE(sha.getOneOID(Device(s_md5->Address()), &record));
  CVmrSNMPV3 md5;
  ASSERT_TRUE(md5.initialize(SNMP_VERSION_3_MD5));
  EXPECT_TRUE(md5.getOneOID(Device(s_md5->Address()), &record));
  EXPECT_EQ(md5.getLastStatus(), netSnmpSuccess);
  // And back: the SHA user entry is rebuilt too.
  EXPECT_TRUE(sha.getOneOID(Device(s_sha->Address()), &record));
}

TEST_F(SnmpV3PeerTest, ChangedPassphrasesTakeEffectInTheSameProcess) {
  SimpleOID record = Record(kSysObjectId);
  CVmrSNMPV3 good;
  ASSERT_TRUE(good.initialize(SNMP_VERSION_3_SHA));
  // This success leaves a working user entry behind. If the next adapter used that entry instead
  // of its own passphrase, its get would succeed, which the checks below would catch.
  ASSERT_TRUE(good.getOneOID(Device(s_sha->Address()), &record));
  const std::string wrong = RandomText(16);
  CVmrSNMPV3::SetCredentialOverrides(nullptr, wrong.c_str(), nullptr);
  CVmrSNMPV3 bad;
  ASSERT_TRUE(bad.initialize(SNMP_VERSION_3_SHA));
  EXPECT_FALSE(bad.getOneOID(Device(s_sha->Address()), &record));
  EXPECT_EQ(bad.getLastStatus(), netSnmpError);
  // A copy keeps the settings of the object it was copied from.
  CVmrSNMPV3 copy;
  // The target was never initialised, so everything it needs must come with the assignment. The
  // overrides still hold the wrong passphrase at this point; a copy that looked them up again
  // would fail.
  copy = good;
  EXPECT_TRUE(copy.getOneOID(Device(s_sha->Address()), &record));
}

TEST_F(SnmpV3PeerTest, EngineDiscoveryOnlyOncePerDevice) {
  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  SimpleOID record = Record(kSysObjectId);
  // The first get may include engine discovery, so the counters are read only after it. From then
  // on five gets must cost exactly five packets.
  ASSERT_TRUE(adapter.getOneOID(Device(s_sha->Address()), &record));
  const auto before = Counters(*s_sha);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(adapter.getOneOID(Device(s_sha->Address()), &record));
  const auto sent = Counters(*s_sha).Since(before);
  EXPECT_EQ(sent.inPkts, 5);
  EXPECT_EQ(sent.unknownEngineIds, 0);
}

TEST_F(SnmpV3PeerTest, DeviceWithANewEngineIdIsReachedAgain) {
  peers::Snmpv3AgentOptions options;
  options.users = {s_places->User("SHA")};
  options.engineIdText = "first" + RandomText(4);
  // An agent of its own, because restarting a shared one with another engine ID would disturb the
  // other tests.
  peers::Snmpv3Agent agent(options);
  ASSERT_TRUE(agent.Start()) << agent.Error();
  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  SimpleOID record = Record(kSysObjectId);
  ASSERT_TRUE(adapter.getOneOID(Device(agent.Address()), &record));

  agent.Stop();
  // The user keys and the engine ID that net-snmp remembers from the first get no longer match the
  // device. The same adapter must find the new engine by itself; nothing in the test tells it to
  // start over.
  agent.Options().engineIdText = "second" + RandomText(4);
  ASSERT_TRUE(agent.Start()) << agent.Error();
  record = Record(kSysObjectId);
  EXPECT_TRUE(adapter.getOneOID(Device(agent.Address()), &record));
  EXPECT_EQ(adapter.getLastStatus(), netSnmpSuccess);
}

TEST_F(SnmpV3PeerTest, AdapterOperationsOnOneDevice) {
  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  EXPECT_EQ(adapter.getVersion(), SNMP_VERSION_3_SHA);
  const CVString device = Device(s_both->Address());

  SimpleOID records[2] = {Record(kSysObjectId), Record(kMissingObject)};
  MultiSimpleObject multi{records, 2};
  // One missing object does not fail the whole request over SNMPv3: the reply marks that variable
  // alone, so the call succeeds and the second record comes back with the null type.
  ASSERT_TRUE(adapter.getMultipleOIDs(device, &multi));
  EXPECT_EQ(records[0].type, kAsnObjectId);
  EXPECT_EQ(records[1].type, kAsnNull);

  int32_t number = 0;
  OIDValueEntry entries[] = {{0, u"1.3.6.1.4.1.32473.1.3.0", nullptr, &number}};
  OIDMultiValuePair pairs{entries, 1};
  ASSERT_TRUE(adapter.getMultipleOIDs(device, &pairs));
  EXPECT_EQ(number, 9);

  CSimpleOIDList nextList(0);
  SimpleOID next = Record("1.3.6.1.2.1.1.1");
  // The list refers to the caller's record and does not hold one of its own. The result is
  // therefore read from next afterwards, and next has to live as long as the list is used.
  nextList.AddItem(&next);
  ASSERT_TRUE(adapter.getNextMultipleOIDs(device, nullptr, &nextList));
  EXPECT_EQ(Narrow(next.oid), "1.3.6.1.2.1.1.1.0");

  SimpleOID set = Record(kWritableNumber);
  set.type = kAsnInteger;
  set.intValue = 42;
  EXPECT_TRUE(adapter.setOneOID(device, &set));
  SimpleOID check = Record(kWritableNumber);
  ASSERT_TRUE(adapter.getOneOID(device, &check));
  EXPECT_EQ(check.intValue, 42);

  // SNMP has no "set next" operation, so the answer is false even for a list that was just read
  // without trouble.
  EXPECT_FALSE(adapter.setNextMultipleOIDs(device, &multi));
}

// Value types through snmpsim, which serves any type it is given.
TEST_F(SnmpV3PeerTest, ValueTypesArriveAsRecords) {
  // Longer than the 255 characters that the record will return, so that the cut is exercised.
  const std::string long300(300, 'x');
  // Each line is object, type tag and value, separated by bars; an x after the tag means that the
  // value is written in hexadecimal. The last record requested below is left out here on purpose.
  peers::Snmpv3SimAgent sim(s_places->User("SHA"),
                            {"1.3.6.1.2.1.1.2.0|6|1.3.6.1.4.1.32473.1", "1.3.6.1.2.1.1.3.0|67|12345",
                             "1.3.6.1.2.1.1.5.0|4|" + long300, "1.3.6.1.2.1.2.2.1.6.1|4x|0000aa0f1020",
                             "1.3.6.1.4.1.32473.9.1.0|64|10.1.2.3", "1.3.6.1.4.1.32473.9.2.0|65|4294967295",
                             "1.3.6.1.4.1.32473.9.3.0|70|12345678901234", "1.3.6.1.4.1.32473.9.4.0|2|-5",
                             "1.3.6.1.4.1.32473.9.5.0|4x|e282ac41"});
  ASSERT_TRUE(sim.Start()) << sim.Error();
  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  SimpleOID records[] = {Record("1.3.6.1.2.1.1.2.0"),       Record("1.3.6.1.2.1.1.3.0"),
                         Record("1.3.6.1.2.1.1.5.0"),       Record("1.3.6.1.2.1.2.2.1.6.1"),
                         Record("1.3.6.1.4.1.32473.9.1.0"), Record("1.3.6.1.4.1.32473.9.2.0"),
                         Record("1.3.6.1.4.1.32473.9.3.0"), Record("1.3.6.1.4.1.32473.9.4.0"),
                         Record("1.3.6.1.4.1.32473.9.5.0"), Record("1.3.6.1.4.1.32473.9.9.0")};
  MultiSimpleObject multi{records, static_cast<int32_t>(std::size(records))};
  ASSERT_TRUE(adapter.getMultipleOIDs(Device(sim.Address()), &multi));

  EXPECT_EQ(records[0].type, kAsnObjectId);
  EXPECT_EQ(Narrow(records[0].value), "1.3.6.1.4.1.32473.1");
  // For an object identifier the length is that of its text: "1.3.6.1.4.1.32473.1" has 19
  // characters.
  EXPECT_EQ(records[0].length, 19);
  EXPECT_EQ(records[1].type, kAsnInteger);  // TimeTicks
  EXPECT_EQ(records[1].intValue, 12345);
  // For this number the length field repeats the value and says nothing about a size in bytes.
  EXPECT_EQ(records[1].length, 12345);
  EXPECT_EQ(records[2].type, kAsnOctetString);
  EXPECT_EQ(records[2].length, 255);
  EXPECT_EQ(Narrow(records[2].value), std::string(255, 'x'));
  EXPECT_EQ(records[3].length, 6);
  // Bytes arrive one to a character, unconverted. The explicit count of 6 is needed because the
  // first byte is zero and a string made from the bare pointer would be empty.
  EXPECT_EQ(std::u16string(records[3].value, 6), (std::u16string{0x00, 0x00, 0xAA, 0x0F, 0x10, 0x20}));
  EXPECT_EQ(records[4].type, kAsnInteger);  // IpAddress: its bytes, little-endian
  EXPECT_EQ(static_cast<uint32_t>(records[4].intValue), 0x0302010Au);
  EXPECT_EQ(records[5].intValue, -1);       // Counter32 0xFFFFFFFF
  EXPECT_EQ(records[6].type, kAsnInteger);  // Counter64: the first half
  // Only the upper 32 bits survive: 12345678901234 divided by 2^32 is 2874 and a rest, and the
  // rest is lost.
  EXPECT_EQ(records[6].intValue, static_cast<int32_t>(12345678901234ull >> 32));
  EXPECT_EQ(records[7].intValue, -5);
  // The bytes E2 82 AC form one character, U+20AC, and 41 is the letter A. Two characters are
  // stored while the length checked next stays at the four bytes received.
  EXPECT_EQ(std::u16string(records[8].value), u"\u20acA");  // UTF-8 text
  EXPECT_EQ(records[8].length, 4);                          // bytes, not characters
  EXPECT_EQ(records[9].type, kAsnNull);                     // noSuchInstance
}

// Not part of the fixture, so no shared agents are started and nothing is set up in advance. That
// is why the test makes its own directories and sets the credentials itself.
TEST(SnmpV3Ipv6PeerTest, Ipv6DeviceIsReached) {
  TestPlaces places;
  ASSERT_TRUE(places.Apply());
  CVmrSNMPV3::SetCredentialOverrides(places.strUser.c_str(), places.strAuth.c_str(), places.strPriv.c_str());
  peers::SnmpdOptions options;
  options.ipv6 = true;
  // snmpd needs both halves: rwuser in the configuration grants the access and demands encryption,
  // and createUser in the persistent file makes the user with its keys.
  options.config = {"rwuser " + places.strUser + " priv"};
  options.persistent = {"createUser " + places.strUser + " SHA \"" + places.strAuth + "\" DES \"" +
                        places.strPriv + "\""};
  peers::SnmpdAgent agent(options);
  ASSERT_TRUE(agent.Start()) << agent.Error();

  CVmrSNMPV3 adapter;
  ASSERT_TRUE(adapter.initialize(SNMP_VERSION_3_SHA));
  SimpleOID record = Record(kSysObjectId);
  EXPECT_TRUE(adapter.getOneOID(u"::1", &record));
  EXPECT_EQ(record.type, kAsnObjectId);

  // A transaction object keeps the SNMPv1 socket of its first device's
  // family. Here that socket is an IPv6 one, and the address layer gives
  // IPv4 devices to it as IPv4-mapped addresses, so they are reached too.
  peers::SnmpdAgent ipv4;
  ASSERT_TRUE(ipv4.Start()) << ipv4.Error();
  CSNMPTransaction transaction;
  record = Record(kSysObjectId);
  EXPECT_EQ(transaction.ExecuteOneOID(u"::1", &record, SNMP_VERSION_1), CSNMPTransaction::kSnmpSuccess);
  record = Record(kSysObjectId);
  EXPECT_EQ(transaction.ExecuteOneOID(Device(ipv4.Address()), &record, SNMP_VERSION_1),
            CSNMPTransaction::kSnmpSuccess);
}

// ---------------------------------------------------------------------------
// Helper processes: the machine-wide mutex and the registry on disk

std::string WorkerPath() {
  return std::string(V2_BINARY_DIR) + "/bin/snmpv3_worker";
}

// The steady clock counts from one starting point for the whole machine on Linux, so these numbers
// can be compared with the times that other processes write to their logs. The wall clock could
// jump in between.
long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One stay inside the mutex, in nanoseconds. leave is -1 as long as the log has no matching line,
// which is how a holder that is still inside, or was killed there, appears.
struct Interval {
  long long enter;
  long long leave;
};

std::vector<Interval> ReadIntervals(const std::string &path) {
  std::vector<Interval> intervals;
  std::istringstream lines(peers::ReadFileText(path));
  std::string word;
  long long ns = 0;
  // Reading ends at the first pair that does not parse, so a log whose last line is still being
  // written gives the entries before it. A "leave" without an earlier "enter" is passed over.
  while (lines >> word >> ns) {
    if (word == "enter") {
      intervals.push_back({ns, -1});
    } else if (word == "leave" && !intervals.empty()) {
      intervals.back().leave = ns;
    }
  }
  return intervals;
}

TEST_F(SnmpV3PeerTest, TwoProcessesNeverOverlapInsideTheMutex) {
  constexpr int kCount = 200;
  peers::ChildProcess workers[2];
  std::string logs[2];
  std::string why;
  // Both begin at the same moment, well after both have started.
  const std::string startAt = std::to_string(NowNs() + 500'000'000LL);
  for (int i = 0; i < 2; ++i) {
    logs[i] = s_places->Path("mutex" + std::to_string(i) + ".log");
    ASSERT_TRUE(
        workers[i].Start({WorkerPath(), "--device", s_sha->Address(), "--count", std::to_string(kCount),
                          "--version", "1", "--log", logs[i], "--start-at", startAt, "--pause-us", "500"},
                         {}, logs[i] + ".out", why))
        << why;
  }
  // One limit for both workers together, so a hanging pair costs the test a minute and not two.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (auto &worker : workers) {
    while (worker.IsRunning() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(worker.ExitStatus(), 0);
  }
  std::vector<Interval> a = ReadIntervals(logs[0]);
  std::vector<Interval> b = ReadIntervals(logs[1]);
  // A short log would make the overlap check weaker without anyone noticing, so both must hold
  // every exchange.
  ASSERT_EQ(a.size(), static_cast<size_t>(kCount));
  ASSERT_EQ(b.size(), static_cast<size_t>(kCount));
  for (const Interval &x : a) {
    ASSERT_GT(x.leave, x.enter);
    for (const Interval &y : b) {
      ASSERT_GT(y.leave, y.enter);
      // Two stays are apart when one ends before the other begins, and touching is allowed. [10,
      // 20] and [20, 30] pass; for [10, 20] and [15, 30] neither 20 <= 15 nor 30 <= 10 holds, so
      // they are reported.
      EXPECT_TRUE(x.leave <= y.enter || y.leave <= x.enter)
          << "overlap: [" << x.enter << ", " << x.leave << "] and [" << y.enter << ", " << y.leave << "]";
    }
  }
  // They did run at the same time: their first and last holds interleave.
  // (The pause between exchanges lets the other take its turn: the lock
  // file is polled, so a waiter does not get the mutex from a holder that
  // takes it again at once.)
  EXPECT_LT(std::max(a.front().enter, b.front().enter), std::min(a.back().leave, b.back().leave));
}

TEST_F(SnmpV3PeerTest, KilledHolderBlocksTheOtherForAtMostOneWait) {
  SilentDevice silent;
  ASSERT_TRUE(silent.IsReady());
  const std::string holderLog = s_places->Path("holder.log");
  const std::string waiterLog = s_places->Path("waiter.log");
  std::string why;
  peers::ChildProcess holder;
  // The holder waits for a silent device: net-snmp's time-out and retries
  // keep it inside the mutex for seconds.
  ASSERT_TRUE(holder.Start({WorkerPath(), "--device", silent.Address(), "--version", "1", "--log", holderLog},
                           {}, holderLog + ".out", why))
      << why;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // The waiter may start only after the holder's log shows that it is inside. Otherwise the waiter
  // could take the mutex first and the test would measure nothing.
  while (ReadIntervals(holderLog).empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_FALSE(ReadIntervals(holderLog).empty()) << "the holder never took the mutex";

  peers::ChildProcess waiter;
  ASSERT_TRUE(waiter.Start({WorkerPath(), "--device", s_sha->Address(), "--version", "1", "--log", waiterLog},
                           {}, waiterLog + ".out", why))
      << why;
  std::this_thread::sleep_for(milliseconds(500));  // the waiter is waiting now
  // An entry here would mean that the waiter was never held up, and the time measured after the
  // kill would prove nothing.
  EXPECT_TRUE(ReadIntervals(waiterLog).empty());
  // Taken before the signal is sent, so the measured wait includes the time the kill itself needs
  // and is never too short.
  const long long killedAt = NowNs();
  // SIGKILL cannot be caught, so the holder gets no chance to release the mutex or log its
  // leaving. The waiter has to get past the abandoned mutex alone.
  ASSERT_EQ(kill(holder.Pid(), SIGKILL), 0);

  while (waiter.IsRunning() && Clock::now() < deadline + std::chrono::seconds(10)) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(waiter.ExitStatus(), 0) << peers::ReadFileText(waiterLog + ".out");
  const std::vector<Interval> held = ReadIntervals(waiterLog);
  ASSERT_EQ(held.size(), 1u);
  // One wait is 100 ms; a little more for the scheduler.
  EXPECT_LT(held[0].enter - killedAt, 150'000'000LL)
      << "waited " << (held[0].enter - killedAt) / 1000000 << " ms";
  holder.IsRunning();
}

TEST_F(SnmpV3PeerTest, RegistryKeepsVersionsAfterTheProcessEnds) {
  struct Case {
    peers::Snmpv3Agent *agent;
    const char *version;
    const char *hex;
  };
  // The agent with communities is found by the first attempt, as version 0. The SHA one is found
  // as version 1, whose four bytes, lowest first, read 01000000 in hexadecimal.
  const Case cases[] = {{s_both, "0", "00000000"}, {s_sha, "1", "01000000"}};
  for (const Case &c : cases) {
    std::string output;
    ASSERT_EQ(peers::RunCommand({WorkerPath(), "--device", c.agent->Address(), "--version", "probe"}, {},
                                output, milliseconds(20000)),
              0)
        << output;
    // Nothing else on the terminal: net-snmp logs nowhere by default.
    EXPECT_EQ(output, std::string("ok 1 of 1\nversion ") + c.version + "\n");
    // Asks the database file through a separate tool after the worker has ended, so a value that
    // lived only in the worker's memory would not be found.
    const std::string query = std::string("select type, hex(data) from entries where key = '") +
                              kRegistryKey + "' and name = '" + c.agent->Address() + "'";
    ASSERT_EQ(peers::RunCommand(
                  {peers::FindProgram("sqlite3"), s_places->Path("registry") + "/current_user.sqlite", query},
                  {}, output),
              0)
        << output;
    // sqlite3 puts a bar between columns. The 3 is the registry's type number for binary data, the
    // same type that StoredVersion insists on.
    EXPECT_EQ(output, std::string("3|") + c.hex + "\n");
  }
}

// The failures net-snmp reports (a list-form get is also logged through
// net-snmp's logging) reach no terminal.
TEST_F(SnmpV3PeerTest, FailingExchangePrintsNothing) {
  std::string output;
  const std::string user = "nobody" + RandomText(4);
  // Credential overrides exist only inside this process and cannot reach a worker. The unknown
  // user therefore goes into a settings file of its own, named through the worker's environment,
  // and the suite's file stays as it is.
  peers::WriteFileText(s_places->Path("unknown-user.conf"),
                       "snmpv3.user = " + user + "\nsnmpv3.auth_passphrase = " + s_places->strAuth +
                           "\nsnmpv3.priv_passphrase = " + s_places->strPriv + "\n",
                       0600);
  // Runs the single get and the list form, since they report failures by different ways.
  for (const char *multi : {"0", "1"}) {
    EXPECT_EQ(
        peers::RunCommand({WorkerPath(), "--device", s_sha->Address(), "--version", "1", "--multi", multi},
                          {{"V2COMS_SETTINGS", s_places->Path("unknown-user.conf")}}, output),
        1);
    // The whole output is compared, so one additional line from net-snmp is enough to fail the
    // test.
    EXPECT_EQ(output, "ok 0 of 1\n");
  }
}

}  // namespace
