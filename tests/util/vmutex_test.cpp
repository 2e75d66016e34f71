// VMutex: the Windows wait numbers for acquired, timed out and failed.
#include <v2util/vmutex.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

class VMutexTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/v2vmutex-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_strDir = pattern;
    if (const char *old = std::getenv("V2COMS_RUN_DIR")) m_oldValue = old;
    setenv("V2COMS_RUN_DIR", (m_strDir + "/run").c_str(), 1);
  }
  void TearDown() override {
    if (m_oldValue) {
      setenv("V2COMS_RUN_DIR", m_oldValue->c_str(), 1);
    } else {
      unsetenv("V2COMS_RUN_DIR");
    }
    std::error_code ec;
    std::filesystem::remove_all(m_strDir, ec);
  }

  std::string m_strDir;
  std::optional<std::string> m_oldValue;
};

TEST_F(VMutexTest, WaitAnswersWithWindowsNumbers) {
  VMutex first(u"V_SNMPV3_MUTEX"), second(u"V_SNMPV3_MUTEX");
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(first.Wait(0), 0u);      // WAIT_OBJECT_0
  EXPECT_EQ(second.Wait(20), 258u);  // WAIT_TIMEOUT
  EXPECT_TRUE(first.Release());
  EXPECT_FALSE(first.Release());
  EXPECT_EQ(second.Wait(VMutex::kInfinite), VMutex::kWaitObject0);
  EXPECT_TRUE(second.Release());
}

TEST_F(VMutexTest, ThreadsWithTheirOwnObjectsExclude) {
  VMutex held(u"threads");
  ASSERT_EQ(held.Wait(0), VMutex::kWaitObject0);
  uint32_t other = 0;
  std::thread t([&] { other = VMutex(u"threads").Wait(20); });
  t.join();
  EXPECT_EQ(other, VMutex::kWaitTimeout);
}

TEST_F(VMutexTest, UnusableRunDirectoryGivesWaitFailed) {
  const std::string file = m_strDir + "/file";
  {
    std::FILE *f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  setenv("V2COMS_RUN_DIR", file.c_str(), 1);
  VMutex mutex(u"any");
  EXPECT_FALSE(mutex.IsValid());
  EXPECT_EQ(mutex.Wait(0), 0xFFFFFFFFu);  // WAIT_FAILED
}

}  // namespace
