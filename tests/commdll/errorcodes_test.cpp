// The per-thread error store: consume on read, per thread, texts, clearing.
#include <v2coms/errorcodes.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::u16string MessageOf(const SVError &error) {
  return std::u16string(error.message);
}

// Reads the calling thread's pending code and thereby clears it: a second call without a new
// SetErrorCode returns code 0. Tests that need both code and text must keep the returned object.
SVError Take() {
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
  return error;
}

TEST(CErrorMapTest, LibraryCodeIsConsumedByTheFirstRead) {
  CErrorMap::GetInstance()->SetErrorCode(14005);
  const SVError first = Take();
  EXPECT_EQ(first.code, 14005u);
  EXPECT_EQ(
      MessageOf(first),
      u"No data available on the receive socket, printer did not respond or packet got lost on the network");
  const SVError second = Take();
  EXPECT_EQ(second.code, 0u);
}

TEST(CErrorMapTest, EveryLibraryCodeHasItsText) {
  struct Case {
    uint32_t code;
    const char16_t *text;
  };
  const Case cases[] = {
      {14000, u"Parse method failed to recognize SNMP response stream"},
      {14001, u"Parse method failed to recognize data in the SNMP response stream"},
      {14002, u"Format method failed on SNMP data"},
      {14003, u"Invalid IP address passed to socket"},
      {14004, u"Socket has invalid address, invalid socket"},
  };
  // Each round sets a code and takes it again, so nothing is left over for the next row. Code
  // 14005 is missing from the table because the test above checks its text.
  for (const auto &c : cases) {
    CErrorMap::GetInstance()->SetErrorCode(c.code);
    const SVError error = Take();
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(MessageOf(error), c.text);
  }
}

TEST(CErrorMapTest, CodeSetOnOneThreadIsNotSeenOnAnother) {
  CErrorMap::GetInstance()->SetErrorCode(14000);
  SVError seenElsewhere{};
  // The read on the new thread must neither see the code nor consume it, as the Take on the first
  // thread afterwards still expects 14000.
  std::thread other([&] { CErrorMap::GetInstance()->GetErrorObj(seenElsewhere); });
  // Joining first makes the other thread's write to seenElsewhere visible before it is compared.
  other.join();
  EXPECT_EQ(seenElsewhere.code, 0u);
  EXPECT_EQ(Take().code, 14000u);
}

TEST(CErrorMapTest, WinsockNumberGetsTheSystemText) {
  // 10047 is the Winsock number for an unsupported address family. It lies outside the library's
  // own 14000 range, and its text comes from the system wording.
  CErrorMap::GetInstance()->SetErrorCode(10047);
  const SVError error = Take();
  EXPECT_EQ(error.code, 10047u);
  EXPECT_EQ(MessageOf(error), u"An address incompatible with the requested protocol was used.");
}

TEST(CErrorMapTest, NothingPendingGivesCodeZeroWithItsText) {
  // Drains whatever is pending on this thread, so the next read is certain to find nothing.
  Take();
  const SVError error = Take();
  EXPECT_EQ(error.code, 0u);
  EXPECT_EQ(MessageOf(error), u"The operation completed successfully.");
}

TEST(CErrorMapTest, ZeroClearsAPendingCode) {
  CErrorMap::GetInstance()->SetErrorCode(14000);
  // Zero replaces the pending 14000 like any other code, and a later read cannot tell it from an
  // empty store.
  CErrorMap::GetInstance()->SetErrorCode(0);
  EXPECT_EQ(Take().code, 0u);
}

TEST(CErrorMapTest, LaterCodeWins) {
  CErrorMap::GetInstance()->SetErrorCode(14003);
  // The store holds one code per thread and is no queue: 10054 overwrites 14003, which is never
  // reported.
  CErrorMap::GetInstance()->SetErrorCode(10054);
  EXPECT_EQ(Take().code, 10054u);
}

TEST(CErrorMapTest, UnknownNumberKeepsItsCodeWithAnEmptyText) {
  CErrorMap::GetInstance()->SetErrorCode(987654);
  const SVError error = Take();
  EXPECT_EQ(error.code, 987654u);
  // An unknown number is no failure of the read. The caller still gets the code and must cope with
  // an empty message.
  EXPECT_EQ(error.message[0], u'\0');
}

TEST(CErrorMapTest, ManyThreadsKeepTheirOwnCodes) {
  constexpr int kThreads = 8;
  bool ok[kThreads] = {};
  std::thread threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while the threads run. Each
    // thread writes only its own element of ok, so the array needs no lock.
    threads[i] = std::thread([i, &ok] {
      bool good = true;
      for (int round = 0; round < 200; ++round) {
        // The threads use 10000 to 10007, one code each. If the store were shared, a thread could
        // read a neighbour's code or a zero left by a neighbour's read.
        const uint32_t code = 10000u + static_cast<uint32_t>(i);
        CErrorMap::GetInstance()->SetErrorCode(code);
        SVError error{};
        CErrorMap::GetInstance()->GetErrorObj(error);
        good = good && error.code == code;
      }
      ok[i] = good;
    });
  }
  // All threads must have finished before the results are read and the array goes out of scope.
  for (auto &t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

TEST(CVimorMapTest, InsertKeepsTheFirstValueAndPositionLookupFollowsKeyOrder) {
  CVimorMap<int32_t, SVError> map;
  auto *a = new SVError{2, {}};
  auto *b = new SVError{1, {}};
  auto *c = new SVError{3, {}};
  EXPECT_TRUE(map.InsertItem(20, a));
  EXPECT_TRUE(map.InsertItem(10, b));
  // Key 20 is taken, so the insert is refused and c stays with the caller, who has to delete it.
  // The accepted objects a and b are left to the map.
  EXPECT_FALSE(map.InsertItem(20, c));
  delete c;
  EXPECT_EQ(map.GetItem(20), a);
  EXPECT_EQ(map.GetItem(30), nullptr);
  // Positions follow the keys, not the order of insertion: key 10 was added second but comes
  // first. A position past the end gives null.
  EXPECT_EQ(map.GetItemAt(0), b);
  EXPECT_EQ(map.GetItemAt(1), a);
  EXPECT_EQ(map.GetItemAt(2), nullptr);
  map.RemoveAll();
  EXPECT_EQ(map.GetCount(), 0u);
}

TEST(CompareTCHARTest, OrdersCodeUnitByCodeUnit) {
  CompareTCHAR less;
  EXPECT_TRUE(less(u"abc", u"abd"));
  EXPECT_TRUE(less(u"ab", u"abc"));
  // Equal strings must compare as not less, otherwise an ordered map using this comparison could
  // not recognise equal keys.
  EXPECT_FALSE(less(u"abc", u"abc"));
  EXPECT_FALSE(less(u"b", u"a"));
}

}  // namespace
