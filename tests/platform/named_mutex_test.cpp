// Named mutexes: exclusion between objects, threads and processes, time-
// outs, release by the kernel when a holder dies, and lock-file names that
// stay inside the run directory.
#include <platform/named_mutex.h>

#include <platform/event.h>

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::MutexWaitStatus;
using platform::NamedMutex;
using platform_test::ChildProcess;
using platform_test::ScopedEnv;
using platform_test::TempDir;
using Clock = std::chrono::steady_clock;

// The cast cuts off fractions, so 149.9 ms counts as 149. A lower bound checked with this is never
// met too early.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class NamedMutexTest : public testing::Test {
 protected:
  TempDir m_dir;
  // Members are initialised in the order they are declared, so m_dir must stay above this line,
  // which uses its path. Mutexes made in a test body come later still and find the variable
  // already set.
  ScopedEnv m_runDir{"V2COMS_RUN_DIR", m_dir / "run"};
};

// Both objects are used by the same thread, so holding belongs to the object and not just to the
// thread: b is refused although its caller already holds the name through a.
TEST_F(NamedMutexTest, TwoObjectsOfOneProcessExclude) {
  NamedMutex a("V_SNMPV3_MUTEX"), b("V_SNMPV3_MUTEX");
  ASSERT_TRUE(a.IsValid());
  ASSERT_EQ(a.Wait(0), MutexWaitStatus::Acquired);
  EXPECT_EQ(b.Wait(0), MutexWaitStatus::Timeout);
  EXPECT_EQ(b.Wait(30), MutexWaitStatus::Timeout);
  EXPECT_TRUE(a.Release());
  EXPECT_EQ(b.Wait(0), MutexWaitStatus::Acquired);
  EXPECT_TRUE(b.Release());
}

TEST_F(NamedMutexTest, AWaiterIsNotStarvedByAHolderThatTakesItBackAtOnce) {
  // The holder releases and takes the mutex again straight away, the way
  // back-to-back SNMPv3 exchanges do; the waiter still gets its turn.
  NamedMutex busy("V_SNMPV3_MUTEX"), waiter("V_SNMPV3_MUTEX");
  // Both are shared between the two threads without any lock, so they have to be atomic.
  std::atomic<bool> done{false};
  std::atomic<int> holds{0};
  std::thread holder([&] {
    while (!done.load()) {
      // The time limit brings the holder back to the check of done even if it does not get the
      // mutex.
      if (busy.Wait(2000) != MutexWaitStatus::Acquired) continue;
      ++holds;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      busy.Release();
    }
  });
  while (holds.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int acquired = 0;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    // A failed wait is only counted, not asserted: leaving the test here would destroy a thread
    // that is still joinable, and that ends the program.
    if (waiter.Wait(1000) == MutexWaitStatus::Acquired) {
      ++acquired;
      EXPECT_LT(MsSince(start), 500);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      waiter.Release();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // This must come before the join, because the holder loops until it sees it.
  done = true;
  holder.join();
  EXPECT_EQ(acquired, 5);
  EXPECT_GT(holds.load(), 5);  // and the holder went on meanwhile
}

TEST_F(NamedMutexTest, NamesDifferingInCaseAreDistinct) {
  NamedMutex upper("Lock"), lower("lock");
  ASSERT_EQ(upper.Wait(0), MutexWaitStatus::Acquired);
  EXPECT_EQ(lower.Wait(0), MutexWaitStatus::Acquired);
}

// Re-entry is counted per object: two waits on a need two releases before b gets in, and a third
// release reports false.
TEST_F(NamedMutexTest, HolderThreadReentersAndReleasesPerWait) {
  NamedMutex a("reentrant"), b("reentrant");
  ASSERT_EQ(a.Wait(0), MutexWaitStatus::Acquired);
  ASSERT_EQ(a.Wait(0), MutexWaitStatus::Acquired);
  EXPECT_TRUE(a.Release());
  EXPECT_EQ(b.Wait(0), MutexWaitStatus::Timeout);  // one level still held
  EXPECT_TRUE(a.Release());
  EXPECT_FALSE(a.Release());
  EXPECT_EQ(b.Wait(0), MutexWaitStatus::Acquired);
}

TEST_F(NamedMutexTest, AnotherThreadOnTheSameObjectWaits) {
  NamedMutex shared("shared-object");
  ASSERT_EQ(shared.Wait(0), MutexWaitStatus::Acquired);
  // Both start with the opposite of what is expected, so a thread that never wrote them would fail
  // the checks.
  MutexWaitStatus whileHeld = MutexWaitStatus::Failed;
  bool releasedByOther = true;
  std::thread other([&] {
    whileHeld = shared.Wait(30);
    releasedByOther = shared.Release();
  });
  // Joining first makes it sound to read the two plain variables that the thread wrote.
  other.join();
  EXPECT_EQ(whileHeld, MutexWaitStatus::Timeout);
  EXPECT_FALSE(releasedByOther);  // not the owner
  EXPECT_TRUE(shared.IsHeldByCurrentThread());
  EXPECT_TRUE(shared.Release());

  // After the owner's release, a thread that never held the object can take it; the object is not
  // tied to its first owner.
  std::thread later([&] {
    whileHeld = shared.Wait(0);
    shared.Release();
  });
  later.join();
  EXPECT_EQ(whileHeld, MutexWaitStatus::Acquired);
}

TEST_F(NamedMutexTest, WaitHonoursItsTimeOut) {
  NamedMutex holder("timeout"), waiter("timeout");
  ASSERT_EQ(holder.Wait(0), MutexWaitStatus::Acquired);
  const auto start = Clock::now();
  EXPECT_EQ(waiter.Wait(150), MutexWaitStatus::Timeout);
  const auto elapsed = MsSince(start);
  EXPECT_GE(elapsed, 150);
  // The upper bound is generous, so a busy machine does not fail the test; the lower one is exact.
  EXPECT_LT(elapsed, 1000);
}

TEST_F(NamedMutexTest, WaiterGetsTheMutexWhenReleased) {
  NamedMutex holder("handover"), waiter("handover");
  platform::Event held;
  std::thread owner([&] {
    ASSERT_EQ(holder.Wait(0), MutexWaitStatus::Acquired);
    // Signals only once the mutex is held; otherwise the waiter's first try could find it free.
    held.Set();
    // Leaves the main thread time for its Wait(0) while the mutex is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.Release();
  });
  ASSERT_TRUE(held.Wait(5000));
  EXPECT_EQ(waiter.Wait(0), MutexWaitStatus::Timeout);
  EXPECT_EQ(waiter.Wait(NamedMutex::kInfinite), MutexWaitStatus::Acquired);
  owner.join();
}

TEST_F(NamedMutexTest, DestroyingTheHolderReleases) {
  // Made before the holder and kept after it, so the release must work while another object for
  // the same name still exists.
  NamedMutex waiter("scoped");
  {
    NamedMutex holder("scoped");
    ASSERT_EQ(holder.Wait(0), MutexWaitStatus::Acquired);
    EXPECT_EQ(waiter.Wait(0), MutexWaitStatus::Timeout);
  }
  EXPECT_EQ(waiter.Wait(0), MutexWaitStatus::Acquired);
}

TEST_F(NamedMutexTest, CreatesASharedRunDirectoryAndLockFile) {
  NamedMutex mutex("V_SNMPV3_MUTEX");
  ASSERT_TRUE(mutex.IsValid());
  EXPECT_EQ(mutex.LockFilePath(), m_dir / "run/V_SNMPV3_MUTEX.lock");
  struct stat st {};
  ASSERT_EQ(stat((m_dir / "run").c_str(), &st), 0);
  // The mask 07777 takes in the sticky bit: everyone may create lock files here, but not remove
  // those of other users.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  ASSERT_EQ(stat(mutex.LockFilePath().c_str(), &st), 0);
  // Every user must be able to open the file. Under a umask of 022, plain creation with 0666 would
  // leave only 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  ASSERT_EQ(stat((m_dir / "run/V_SNMPV3_MUTEX.turn").c_str(), &st), 0);  // the turnstile
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(NamedMutexTest, UnusableRunDirectoryFails) {
  platform_test::WriteFile(m_dir / "file", "not a directory");
  // Overrides the fixture's directory for this test. The path exists but is a regular file, so no
  // lock file can be made below it.
  ScopedEnv runDir("V2COMS_RUN_DIR", m_dir / "file");
  NamedMutex mutex("any");
  EXPECT_FALSE(mutex.IsValid());
  EXPECT_EQ(mutex.Wait(0), MutexWaitStatus::Failed);
  EXPECT_FALSE(mutex.Release());
}

TEST(NamedMutexNameTest, LockFileNamesStayInsideTheRunDirectory) {
  struct Case {
    const char *name;
    const char *file;
  };
  // Dots, slashes and backslashes become "%" and two hex digits, so a name cannot climb out of the
  // directory. The empty name becomes a lone "%", which no other name gives, since an encoded "%"
  // is always followed by digits.
  constexpr Case kCases[] = {
      {"V_SNMPV3_MUTEX", "V_SNMPV3_MUTEX.lock"},
      {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.lock"},
      {"Global\\name", "Global%5Cname.lock"},
      {".", "%2E.lock"},
      {"a%2Fb", "a%252Fb.lock"},  // '%' itself is encoded, so names never collide
      {"", "%.lock"},
  };
  for (const Case &c : kCases) EXPECT_EQ(NamedMutex::LockFileName(c.name), c.file) << c.name;
}

TEST(NamedMutexNameTest, LongNamesAreCutButStayDistinct) {
  // Both names have 301 characters and differ only in the last one, so simply cutting them would
  // make them equal. The bound of 205 stays below the usual 255-byte limit for file names.
  const std::string base(300, 'x');
  const std::string a = NamedMutex::LockFileName(base + "a");
  const std::string b = NamedMutex::LockFileName(base + "b");
  EXPECT_LE(a.size(), 205u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find('/'), std::string::npos);
}

TEST_F(NamedMutexTest, ExcludesAnotherProcessUntilItReleases) {
  const std::string marker = m_dir / "held";
  ChildProcess holder;
  ASSERT_TRUE(holder.Start({"mutex_holder", "cross-process", marker, "300"}));
  // The marker file tells that the child has the mutex. Without this wait, the try below could
  // come before the child has taken it.
  ASSERT_TRUE(platform_test::WaitForFile(marker, std::chrono::seconds(5)));
  NamedMutex mutex("cross-process");
  EXPECT_EQ(mutex.Wait(0), MutexWaitStatus::Timeout);
  const auto start = Clock::now();
  EXPECT_EQ(mutex.Wait(5000), MutexWaitStatus::Acquired);
  EXPECT_LT(MsSince(start), 2000);
  // The holder could not finish before we were let in; it exits cleanly.
  EXPECT_EQ(holder.WaitFor(std::chrono::seconds(5)), 0);
}

TEST_F(NamedMutexTest, KilledHolderFreesTheMutex) {
  const std::string marker = m_dir / "held";
  ChildProcess holder;
  // The hold time is far longer than the test, so only the kill can free the mutex.
  ASSERT_TRUE(holder.Start({"mutex_holder", "V_SNMPV3_MUTEX", marker, "60000"}));
  ASSERT_TRUE(platform_test::WaitForFile(marker, std::chrono::seconds(5)));
  NamedMutex mutex("V_SNMPV3_MUTEX");
  EXPECT_EQ(mutex.Wait(50), MutexWaitStatus::Timeout);
  ASSERT_TRUE(holder.Kill(SIGKILL));
  // A death by signal is reported the way shells do it, as 128 plus the signal number: 137 for
  // SIGKILL. Waiting for it also makes sure the child is gone before the mutex is tried.
  EXPECT_EQ(holder.WaitFor(std::chrono::seconds(5)), 128 + SIGKILL);
  const auto start = Clock::now();
  EXPECT_EQ(mutex.Wait(200), MutexWaitStatus::Acquired);
  EXPECT_LT(MsSince(start), 100);
}

TEST_F(NamedMutexTest, TryWaitTellsAHeldMutexWithoutWaitingOrQueueing) {
  const std::string marker = m_dir / "held";
  ChildProcess holder;
  ASSERT_TRUE(holder.Start({"mutex_holder", "V_SNMPV3_MUTEX", marker, "60000"}));
  ASSERT_TRUE(platform_test::WaitForFile(marker, std::chrono::seconds(5)));
  NamedMutex probe("V_SNMPV3_MUTEX"), waiter("V_SNMPV3_MUTEX");
  // A waiter of this process sits in the turnstile; the try goes past it.
  std::thread waiting([&] { EXPECT_EQ(waiter.Wait(300), MutexWaitStatus::Timeout); });
  // Gives the thread time to start waiting. Its wait lasts 300 ms, so the try should fall well
  // inside it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  EXPECT_EQ(probe.TryWait(), MutexWaitStatus::Timeout);
  EXPECT_LT(MsSince(start), 20);
  // The waiter must run into its time-out while the child still holds the mutex, so the join has
  // to come before the kill.
  waiting.join();
  ASSERT_TRUE(holder.Kill(SIGKILL));
  EXPECT_EQ(holder.WaitFor(std::chrono::seconds(5)), 128 + SIGKILL);

  // Free: taken, re-entrant like Wait, and released as after Wait.
  ASSERT_EQ(probe.TryWait(), MutexWaitStatus::Acquired);
  EXPECT_EQ(probe.TryWait(), MutexWaitStatus::Acquired);
  // Same thread but another object: TryWait re-enters only through the object that holds the
  // mutex.
  EXPECT_EQ(waiter.TryWait(), MutexWaitStatus::Timeout);
  EXPECT_TRUE(probe.Release());
  EXPECT_TRUE(probe.Release());
  EXPECT_FALSE(probe.Release());
  // Both levels taken by TryWait are given back by now, so the other object gets in at once.
  EXPECT_EQ(waiter.Wait(0), MutexWaitStatus::Acquired);
  EXPECT_TRUE(waiter.Release());
}

}  // namespace
