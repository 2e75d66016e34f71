// CriticalResource: re-entrancy, exclusion across threads, the recorded lock
// site, and the scoped owner.
#include <v2util/criticalresource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Checks a lock that its owning thread may take repeatedly and that records where it was first
// taken. Enter and Leave count levels, and other threads get in only when the last level is left.
// OwnedCriticalResource takes a level when constructed and gives it back in its destructor or
// earlier through Release. The threaded tests join their threads before reading the final result.
TEST(CriticalResourceTest, OwningThreadMayEnterAgain) {
  CriticalResource resource(u"Test");
  EXPECT_EQ(resource.GetName().Str(), u"Test");
  {
    OwnedCriticalResource outer(resource, "outer.cpp", 10);
    OwnedCriticalResource inner(resource, "inner.cpp", 20);
    EXPECT_TRUE(resource.IsOwnedByCurrentThread());
    // The site of the outermost lock is kept.
    EXPECT_STREQ(resource.GetOwnerFile(), "outer.cpp");
    EXPECT_EQ(resource.GetOwnerLine(), 10);
  }
  EXPECT_FALSE(resource.IsOwnedByCurrentThread());
  EXPECT_EQ(resource.GetOwnerFile(), nullptr);
  EXPECT_EQ(resource.GetOwnerLine(), 0);
}

TEST(CriticalResourceTest, ExcludesOtherThreadsUntilTheLastLevelIsLeft) {
  CriticalResource resource(u"Test");
  resource.Enter(__FILE__, __LINE__);
  // A second level on the same thread, so two calls of Leave are needed below.
  resource.Enter(__FILE__, __LINE__);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    OwnedCriticalResource owner(resource, __FILE__, __LINE__);
    entered = true;
  });
  // Gives the other thread time to get in wrongly. If it starts late, the check below still holds,
  // so slow machines cause no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered);
  resource.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered) << "one level is still held";
  resource.Leave();
  other.join();
  EXPECT_TRUE(entered);
}

TEST(CriticalResourceTest, CountsUnderContentionStayExact) {
  CriticalResource resource(u"Counter");
  int counter = 0;  // guarded by resource
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        V2UTIL_OWN_RESOURCE(resource);
        // Splitting the increment into a read and a later write makes a lost update likely if two
        // threads ever got in together. With exclusion intact the total is 8 * 2000 = 16000.
        const int seen = counter;
        V2UTIL_OWN_RESOURCE(resource);  // re-entered on the same thread
        counter = seen + 1;
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(CriticalResourceTest, LeaveFromAThreadThatDoesNotOwnItDoesNothing) {
  CriticalResource resource(u"Test");
  resource.Enter(__FILE__, __LINE__);
  // Leave must check the calling thread; otherwise any thread could release a lock that another
  // one relies on.
  std::thread stranger([&] { resource.Leave(); });
  stranger.join();
  EXPECT_TRUE(resource.IsOwnedByCurrentThread());
  resource.Leave();
  EXPECT_FALSE(resource.IsOwnedByCurrentThread());
  resource.Leave();  // not held: nothing happens
  // Shows that the surplus Leave did not push the level count below zero: the lock can still be
  // taken normally.
  OwnedCriticalResource again(resource, __FILE__, __LINE__);
  EXPECT_TRUE(resource.IsOwnedByCurrentThread());
}

TEST(OwnedCriticalResourceTest, ReleaseEndsOwnershipOnceAndLockNowFalseTakesNothing) {
  CriticalResource resource(u"Test");
  {
    OwnedCriticalResource owner(resource, __FILE__, __LINE__);
    owner.Release();
    EXPECT_FALSE(resource.IsOwnedByCurrentThread());
    // A second Release, and after it the destructor, must not give back a level that is no longer
    // held.
    owner.Release();
  }
  {
    OwnedCriticalResource notTaken(resource, __FILE__, __LINE__, false);
    EXPECT_FALSE(resource.IsOwnedByCurrentThread());
    std::atomic<bool> entered{false};
    // Runs while notTaken is still alive. Had that object taken the lock, this thread would wait
    // for it and the join below would never return.
    std::thread other([&] {
      OwnedCriticalResource owner(resource, __FILE__, __LINE__);
      entered = true;
    });
    other.join();
    EXPECT_TRUE(entered);
  }
}

}  // namespace
