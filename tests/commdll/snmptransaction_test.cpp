// CSNMPTransaction without agents: the probe order, refusals, the stop
// event, the registry cache and its hives, and the SNMPv3 mutex wait.
// Exchanges with agents are in the peer tests.
#include <v2coms/snmptransaction.h>

#include "communications/commdll/snmptransaction_internal.h"

#include <platform/event.h>
#include <platform/registry_store.h>
#include <platform/settings.h>
#include <v2util/drivercontext.h>
#include <v2util/vmutex.h>

#include "common/library_directories_suite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Drives CSNMPTransaction through calls that get no answer from a device, and judges them by
// return value, elapsed time and what the registry holds afterwards. The fixture resets
// process-wide state before a test: settings overrides, the spooler flag, the default SNMPv3
// protocol and this key in both hives. Store plants a cached version under the device's address
// and Stored reads one back, so the tests see what initialize takes from the cache and what
// ClearSnmpVersion puts there. Contention for the SNMPv3 mutex comes from a second thread, and an
// observer counts how often the mutex was held.
constexpr char kKey[] = "Software\\Vimor\\utility\\snmp";
constexpr char16_t kDevice[] = u"127.0.0.1";  // nothing listens for SNMP there in these tests

// The empty initialiser zeroes the type, value and numbers, so a test starts from a record that
// holds nothing but its OID.
SimpleOID Record(const char16_t *oid) {
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, oid);
  return record;
}

// Keeps three outcomes apart: nullopt when the value cannot be read, -1000 when it has the wrong
// type or size, and otherwise the version. The four bytes are read lowest first, so 02 01 00 00
// gives 258.
std::optional<int32_t> Stored(platform::Hive hive, const char *device) {
  platform::RegistryValue value;
  if (platform::RegistryStore(hive).GetValue(kKey, device, value) != platform::RegStatus::Ok)
    return std::nullopt;
  if (value.type != platform::kRegBinary || value.data.size() != 4) return -1000;
  return static_cast<int32_t>(value.data[0] | value.data[1] << 8 | value.data[2] << 16 | value.data[3] << 24);
}

// Writes the layout Stored reads, lowest byte first. The cast to unsigned keeps the shifts well
// defined for a negative version. A failed ASSERT_EQ returns from this helper only, and the
// calling test runs on.
void Store(platform::Hive hive, const char *device, int32_t version) {
  const auto v = static_cast<uint32_t>(version);
  const std::vector<uint8_t> bytes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                      static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  ASSERT_EQ(platform::RegistryStore(hive).SetValue(kKey, device, platform::kRegBinary, bytes),
            platform::RegStatus::Ok);
}

// The flags reset here are static and outlive a test, and cached versions would steer the next
// initialize, so SetUp clears them whatever ran before.
class CSNMPTransactionTest : public test_support::LibraryDirectoriesSuite {
 protected:
  void SetUp() override {
    platform::Settings::ClearOverrides();
    DriverLoadedContext::SetSpoolerContext(false);
    CSNMPTransaction::SetSNMPV3AuthProtocolDefault(SNMP_VERSION_3_SHA);
    for (platform::Hive hive : {platform::Hive::CurrentUser, platform::Hive::LocalMachine}) {
      platform::RegistryStore(hive).DeleteKey(kKey);
    }
  }
  void TearDown() override {
    DriverLoadedContext::SetSpoolerContext(false);
    CSNMPTransaction::SetSNMPV3AuthProtocolDefault(SNMP_VERSION_3_SHA);
    // The observer's context points at a counter on the test body's stack. Left installed, it
    // would write through a dangling pointer at the next SNMPv3 attempt.
    snmp_detail::SetSnmpV3MutexObserver(nullptr, nullptr);
  }
};

struct OrderCase {
  const char *name;
  // Applied in this order on top of the SHA default that SetUp sets.
  std::vector<SNMP_VERSION_SUPPORTED> calls;
  SNMP_VERSION_SUPPORTED expected[3];
};

class CSNMPTransactionOrderTest : public CSNMPTransactionTest,
                                  public ::testing::WithParamInterface<OrderCase> {};

// SNMPv1 stays first in each case, and the call decides which SNMPv3 variant comes second. In the
// last case MD5 is chosen first, then SNMP_VERSION_1 and SNMP_VERSION_UNKNOWN are passed, and the
// order is still SNMPv1, MD5, SHA.
TEST_P(CSNMPTransactionOrderTest, AuthProtocolDefaultSetsTheProbeOrder) {
  for (SNMP_VERSION_SUPPORTED version : GetParam().calls)
    CSNMPTransaction::SetSNMPV3AuthProtocolDefault(version);
  SNMP_VERSION_SUPPORTED order[3];
  CSNMPTransaction::GetProbeOrder(order);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(order[i], GetParam().expected[i]) << "position " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CSNMPTransactionOrderTest,
    ::testing::Values(
        OrderCase{"Sha", {SNMP_VERSION_3_SHA}, {SNMP_VERSION_1, SNMP_VERSION_3_SHA, SNMP_VERSION_3_MD5}},
        OrderCase{"Md5", {SNMP_VERSION_3_MD5}, {SNMP_VERSION_1, SNMP_VERSION_3_MD5, SNMP_VERSION_3_SHA}},
        OrderCase{"OtherValuesKeepTheVariants",
                  {SNMP_VERSION_3_MD5, SNMP_VERSION_1, SNMP_VERSION_UNKNOWN},
                  {SNMP_VERSION_1, SNMP_VERSION_3_MD5, SNMP_VERSION_3_SHA}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CSNMPTransactionTest, BlankDeviceOrNullRecordGivesZero) {
  CSNMPTransaction transaction;
  SimpleOID record = Record(u"1.3.6.1.2.1.1.2.0");
  CSimpleOIDList list(0);
  // A device of one space is refused just like the empty ones below.
  EXPECT_EQ(transaction.ExecuteOneOID(u" ", &record), 0);
  EXPECT_EQ(transaction.ExecuteOneOID(kDevice, nullptr), 0);
  EXPECT_EQ(transaction.ExecuteMultOID(u"", &list), 0);
  // The casts choose the overload: a bare nullptr would be ambiguous between the three pointer
  // types.
  EXPECT_EQ(transaction.ExecuteMultOID(kDevice, static_cast<CSimpleOIDList *>(nullptr)), 0);
  EXPECT_EQ(transaction.ExecuteMultOID(kDevice, static_cast<MultiSimpleObject *>(nullptr)), 0);
  EXPECT_EQ(transaction.ExecuteMultOID(kDevice, static_cast<OIDMultiValuePair *>(nullptr)), 0);
  EXPECT_EQ(transaction.ExecuteGetNextOID(u"", u"1.3.6.1", &record), 0);
  EXPECT_EQ(transaction.ExecuteGetNextOID(kDevice, u"1.3.6.1", nullptr), 0);
  EXPECT_EQ(transaction.ExecuteSetMultiOID(u"", &list), 0);
  EXPECT_EQ(transaction.ExecuteSetOneOID(kDevice, nullptr), 0);
  // Device and start OID are usable here, so it is the empty list that gives 0.
  EXPECT_EQ(transaction.ExecuteGetMultiNextOID(kDevice, u"1.3.6.1", &list), 0);
  // A refused call must not leave a version in the cache for the device.
  EXPECT_FALSE(Stored(platform::Hive::CurrentUser, "127.0.0.1").has_value());
}

// With an explicit version the calls report kSnmpTryAnother for an attempt that did not succeed,
// where the refused arguments of the test above give 0. The cast is needed because 7 has no
// enumerator.
TEST_F(CSNMPTransactionTest, VersionOutsideTheEnumerationIsNotTried) {
  CSNMPTransaction transaction;
  SimpleOID record = Record(u"1.3.6.1.2.1.1.2.0");
  CSimpleOIDList list(0);
  list.AddItem(&record);
  const auto other = static_cast<SNMP_VERSION_SUPPORTED>(7);
  EXPECT_EQ(transaction.ExecuteOneOID(kDevice, &record, other), CSNMPTransaction::kSnmpTryAnother);
  EXPECT_EQ(transaction.ExecuteMultOID(kDevice, &list, other), CSNMPTransaction::kSnmpTryAnother);
  EXPECT_EQ(transaction.ExecuteGetNextOID(kDevice, u"1.3", &record, other),
            CSNMPTransaction::kSnmpTryAnother);
  EXPECT_EQ(transaction.ExecuteSetMultiOID(kDevice, &list, other), CSNMPTransaction::kSnmpTryAnother);
}

TEST_F(CSNMPTransactionTest, SetStopEventEndsEveryExchangeBeforeItStarts) {
  // Manual reset keeps the event set through the three explicit attempts and the automatic one. An
  // auto-reset event would be used up by the first check.
  platform::Event stop(platform::EventReset::Manual, true);
  CSNMPTransaction transaction(static_cast<void *>(&stop));
  SimpleOID record = Record(u"1.3.6.1.2.1.1.2.0");
  const auto start = Clock::now();
  for (SNMP_VERSION_SUPPORTED version : {SNMP_VERSION_1, SNMP_VERSION_3_SHA, SNMP_VERSION_3_MD5}) {
    EXPECT_EQ(transaction.ExecuteOneOID(u"127.0.0.1", &record, version), CSNMPTransaction::kSnmpTryAnother);
  }
  // Without a version the call works through the probe order itself, so its failure is 0 and not
  // kSnmpTryAnother.
  EXPECT_EQ(transaction.ExecuteOneOID(u"127.0.0.1", &record), 0);
  EXPECT_LT(Clock::now() - start, milliseconds(500));  // no 2 s SNMPv1 wait
  EXPECT_FALSE(Stored(platform::Hive::CurrentUser, "127.0.0.1").has_value());
}

// Checking the stop event is a real wait: it consumes the signal of an auto-reset event. Whoever
// passes such an event cannot expect a second call to see the same signal.
TEST_F(CSNMPTransactionTest, AutoResetStopEventIsTakenByTheCheck) {
  platform::Event stop(platform::EventReset::Auto, true);
  CSNMPTransaction transaction(static_cast<void *>(&stop));
  SimpleOID record = Record(u"1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(transaction.ExecuteOneOID(kDevice, &record, SNMP_VERSION_3_SHA),
            CSNMPTransaction::kSnmpTryAnother);
  EXPECT_FALSE(stop.IsSet());
}

// A null or an empty text is refused, with and without a device. With a device, initialize also
// looks up the cached version, which the next tests rely on.
TEST_F(CSNMPTransactionTest, InitializeNeedsBothCommunityTexts) {
  CSNMPTransaction transaction;
  EXPECT_FALSE(transaction.initialize(nullptr, "private"));
  EXPECT_FALSE(transaction.initialize("public", ""));
  EXPECT_FALSE(transaction.initialize(kDevice, "", "private"));
  EXPECT_TRUE(transaction.initialize("public", "private"));
  EXPECT_TRUE(transaction.initialize(kDevice, "public", "private"));
}

// SetUp emptied both hives, so the first object finds a value in the machine hive alone and falls
// back to it. Once both hives hold one, the user's SNMPv1 wins over the machine's MD5, which
// proves the order of the lookup.
TEST_F(CSNMPTransactionTest, InitializeReadsTheUserHiveThenTheMachineHive) {
  Store(platform::Hive::LocalMachine, "127.0.0.1", SNMP_VERSION_3_MD5);
  CSNMPTransaction fromMachine;
  ASSERT_TRUE(fromMachine.initialize(kDevice, "public", "private"));
  EXPECT_EQ(fromMachine.GetSnmpVersion(), SNMP_VERSION_3_MD5);

  Store(platform::Hive::CurrentUser, "127.0.0.1", SNMP_VERSION_1);
  CSNMPTransaction fromUser;
  ASSERT_TRUE(fromUser.initialize(kDevice, "public", "private"));
  EXPECT_EQ(fromUser.GetSnmpVersion(), SNMP_VERSION_1);
}

TEST_F(CSNMPTransactionTest, ClearSnmpVersionWritesOnlyWhenAVersionIsKnown) {
  Store(platform::Hive::CurrentUser, "127.0.0.1", SNMP_VERSION_3_SHA);
  CSNMPTransaction fresh;
  // This object never ran initialize and so knows no version. Clearing must then leave the entry
  // alone, or it would wipe what another object had found.
  fresh.ClearSnmpVersion(kDevice);
  EXPECT_EQ(Stored(platform::Hive::CurrentUser, "127.0.0.1"), SNMP_VERSION_3_SHA);

  CSNMPTransaction known;
  ASSERT_TRUE(known.initialize(kDevice, "public", "private"));
  known.ClearSnmpVersion(kDevice);
  // Clearing overwrites the entry with SNMP_VERSION_UNKNOWN and does not delete it, so Stored
  // still finds a value.
  EXPECT_EQ(Stored(platform::Hive::CurrentUser, "127.0.0.1"), SNMP_VERSION_UNKNOWN);
  EXPECT_EQ(known.GetSnmpVersion(), SNMP_VERSION_UNKNOWN);
}

// The spooler flag must be set before initialize, which picks the hive. Reading and clearing both
// go to the machine hive, and the last check shows that nothing was written to the user's.
TEST_F(CSNMPTransactionTest, SpoolerUsesTheMachineHiveOnly) {
  DriverLoadedContext::SetSpoolerContext(true);
  Store(platform::Hive::LocalMachine, "127.0.0.1", SNMP_VERSION_3_MD5);
  CSNMPTransaction transaction;
  ASSERT_TRUE(transaction.initialize(kDevice, "public", "private"));
  EXPECT_EQ(transaction.GetSnmpVersion(), SNMP_VERSION_3_MD5);
  transaction.ClearSnmpVersion(kDevice);
  EXPECT_EQ(Stored(platform::Hive::LocalMachine, "127.0.0.1"), SNMP_VERSION_UNKNOWN);
  EXPECT_FALSE(Stored(platform::Hive::CurrentUser, "127.0.0.1").has_value());
}

// Reading the error also empties it: the first call returns 14005 and the second 0, so a caller
// has to keep the code if it needs it twice.
TEST_F(CSNMPTransactionTest, GetLastErrorTakesThePendingCode) {
  CSNMPTransaction transaction;
  CErrorMap::GetInstance()->SetErrorCode(static_cast<uint32_t>(V2Error::NoResponse));
  SVError error{};
  transaction.GetLastError(error);
  EXPECT_EQ(error.code, 14005u);
  transaction.GetLastError(error);
  EXPECT_EQ(error.code, 0u);
}

TEST_F(CSNMPTransactionTest, MissingCredentialsFailTheAttemptInsideTheMutex) {
  std::atomic<int> holds{0};
  // The callback is told of changes in both directions, and counting just those with held set
  // gives the number of times the mutex was obtained.
  snmp_detail::SetSnmpV3MutexObserver(
      [](void *context, bool held) {
        if (held) static_cast<std::atomic<int> *>(context)->fetch_add(1);
      },
      &holds);
  CSNMPTransaction transaction;
  SimpleOID record = Record(u"1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(transaction.ExecuteOneOID(u"127.0.0.1", &record, SNMP_VERSION_3_SHA),
            CSNMPTransaction::kSnmpTryAnother);
  // One hold shows that the attempt had already taken the mutex when the missing credentials ended
  // it.
  EXPECT_EQ(holds.load(), 1);
  EXPECT_FALSE(Stored(platform::Hive::CurrentUser, "127.0.0.1").has_value());
}

// A second thread owns the mutex, so the attempt has to wait for it. The held flag makes sure the
// mutex is taken before the clock starts.
TEST_F(CSNMPTransactionTest, WaitsForTheSnmpV3MutexOfAnotherHolder) {
  std::atomic<bool> held{false};
  std::thread holder([&] {
    VMutex mutex(kSnmpV3MutexName);
    ASSERT_EQ(mutex.Wait(0), VMutex::kWaitObject0);
    held = true;
    std::this_thread::sleep_for(milliseconds(400));
    mutex.Release();
  });
  while (!held) std::this_thread::sleep_for(milliseconds(1));
  CSNMPTransaction transaction;
  SimpleOID record = Record(u"1.3.6.1.2.1.1.2.0");
  const auto start = Clock::now();
  // No credentials: the attempt fails as soon as it has the mutex.
  EXPECT_EQ(transaction.ExecuteOneOID(u"127.0.0.1", &record, SNMP_VERSION_3_SHA),
            CSNMPTransaction::kSnmpTryAnother);
  const auto waited = Clock::now() - start;
  holder.join();
  // The lower bound is less than the 400 ms of the hold because the clock starts a little after
  // the holder took the mutex. The upper one shows that the attempt went on soon after the
  // release.
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(1500));
}

TEST_F(CSNMPTransactionTest, GivesUpOnTheSnmpV3MutexAfterAbout10Seconds) {
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  // This holder lets go only when done is set, so the attempt can end in no other way than by
  // giving up its wait.
  std::thread holder([&] {
    VMutex mutex(kSnmpV3MutexName);
    ASSERT_EQ(mutex.Wait(0), VMutex::kWaitObject0);
    held = true;
    while (!done) std::this_thread::sleep_for(milliseconds(5));
    mutex.Release();
  });
  while (!held) std::this_thread::sleep_for(milliseconds(1));
  std::atomic<int> holds{0};
  snmp_detail::SetSnmpV3MutexObserver(
      [](void *context, bool h) {
        if (h) static_cast<std::atomic<int> *>(context)->fetch_add(1);
      },
      &holds);
  CSNMPTransaction transaction;
  SimpleOID record = Record(u"1.3.6.1.2.1.1.2.0");
  const auto start = Clock::now();
  EXPECT_EQ(transaction.ExecuteOneOID(u"127.0.0.1", &record, SNMP_VERSION_3_MD5),
            CSNMPTransaction::kSnmpTryAnother);
  const auto waited = Clock::now() - start;
  // Must come before the join: the holder waits for this flag, and joining first would never
  // return.
  done = true;
  holder.join();
  EXPECT_GE(waited, milliseconds(10000));
  EXPECT_LT(waited, milliseconds(11500));
  // The observer saw no hold, so the attempt ended without ever owning the mutex.
  EXPECT_EQ(holds.load(), 0);
}

}  // namespace
