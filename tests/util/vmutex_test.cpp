// VMutex: the Windows wait numbers for acquired, timed out and failed.
#include <v2util/vmutex.h>

#include "common/scoped_environment.h"
#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class VMutexTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.Path().empty());
    // Set before a test creates its mutex, which keeps the test's run files inside the temporary
    // directory.
    m_env.Set("V2COMS_RUN_DIR", m_dir.Path() + "/run");
  }

  test_support::TemporaryDirectory m_dir{"v2vmutex-"};
  test_support::ScopedEnvironment m_env;
};

TEST_F(VMutexTest, WaitAnswersWithWindowsNumbers) {
  // Two objects with one name stand for the same mutex, so holding first blocks second.
  VMutex first(u"V_SNMPV3_MUTEX"), second(u"V_SNMPV3_MUTEX");
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(first.Wait(0), 0u);  // WAIT_OBJECT_0
  // Another thread, as a Windows mutex lets its holding thread in again
  // through any handle.
  uint32_t timedOut = 0;
  // The join comes before timedOut is read, so the two threads never touch it at once.
  std::thread([&] { timedOut = second.Wait(20); }).join();
  EXPECT_EQ(timedOut, 258u);  // WAIT_TIMEOUT
  EXPECT_TRUE(first.Release());
  // Nothing is held any more, so a second release reports false.
  EXPECT_FALSE(first.Release());
  EXPECT_EQ(second.Wait(VMutex::kInfinite), VMutex::kWaitObject0);
  EXPECT_TRUE(second.Release());
}

TEST_F(VMutexTest, ThreadsWithTheirOwnObjectsExclude) {
  VMutex held(u"threads");
  ASSERT_EQ(held.Wait(0), VMutex::kWaitObject0);
  uint32_t other = 0;
  // The temporary mutex object lives until the end of the statement, long enough for its wait.
  std::thread t([&] { other = VMutex(u"threads").Wait(20); });
  t.join();
  EXPECT_EQ(other, VMutex::kWaitTimeout);
}

TEST_F(VMutexTest, UnusableRunDirectoryGivesWaitFailed) {
  const std::string file = m_dir.Path() + "/file";
  {
    // An ordinary file takes the place of the run directory, so nothing can be created below it.
    std::FILE *f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  m_env.Set("V2COMS_RUN_DIR", file);
  VMutex mutex(u"any");
  EXPECT_FALSE(mutex.IsValid());
  EXPECT_EQ(mutex.Wait(0), 0xFFFFFFFFu);  // WAIT_FAILED
}

}  // namespace
