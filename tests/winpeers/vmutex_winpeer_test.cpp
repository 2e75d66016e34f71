// VMutex as the kernel's named mutex across processes: mutex_holder.exe
// (tests/helpers/mutex_holder.cpp) takes it in a process of its own while
// the test waits, and the other way round; a holder that is killed leaves
// the mutex abandoned, which the next waiter takes as its own; and
// v2coms.exe names a held machine-wide SNMPv3 lock as the cause of its
// failure.
#include <v2util/vmutex.h>

#include "common/scoped_library_directories.h"
#include "winpeers/support/child_process.h"
#include "winpeers/support/peer_values.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char16_t kSnmpV3Mutex[] = u"V_SNMPV3_MUTEX";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class VMutexWinPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_places.Root().empty()); }

  // Starts mutex_holder on the mutex name, holding it holdMs once taken.
  bool StartHolder(winpeer::ChildProcess &holder, const std::string &name, int holdMs, std::string &why) {
    return holder.Start(
        {winpeer::ProgramDirectory() + "mutex_holder.exe", name, Marker(), std::to_string(holdMs)},
        m_places.Root() + "/holder.txt", why);
  }
  // Waits up to limitMs for the holder's sign that it holds the mutex.
  bool HolderHolds(int limitMs) const {
    for (int waited = 0; waited < limitMs; waited += 10) {
      if (std::filesystem::exists(Marker())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::string Marker() const { return m_places.Root() + "/held"; }

  // V2COMS_RUN_DIR keeps the kernel names of this test apart from every
  // other run's; the child processes inherit it.
  test_support::ScopedLibraryDirectories m_places{"v2coms-winpeer-mutex-"};
};

TEST_F(VMutexWinPeerTest, EachProcessWaitsWhileTheOtherHoldsTheMutex) {
  VMutex mutex{CVString(kSnmpV3Mutex)};
  ASSERT_TRUE(mutex.IsValid());
  EXPECT_EQ(mutex.LockFilePath().rfind("Global\\", 0), 0u) << mutex.LockFilePath();

  // Another process holds it for 1.5 s: this one waits until it lets go.
  winpeer::ChildProcess holder;
  std::string why;
  ASSERT_TRUE(StartHolder(holder, "V_SNMPV3_MUTEX", 1500, why)) << why;
  ASSERT_TRUE(HolderHolds(10000)) << winpeer::ReadText(m_places.Root() + "/holder.txt");
  const auto heldAt = Clock::now();
  EXPECT_EQ(mutex.TryWait(), VMutex::kWaitTimeout);
  EXPECT_EQ(mutex.Wait(10000), VMutex::kWaitObject0);
  EXPECT_GE(MsSince(heldAt), 1000);
  EXPECT_EQ(holder.Wait(5000), 0u);

  // This process holds it: the other one waits until it is released.
  std::filesystem::remove(Marker());
  winpeer::ChildProcess waiter;
  ASSERT_TRUE(StartHolder(waiter, "V_SNMPV3_MUTEX", 0, why)) << why;
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(std::filesystem::exists(Marker())) << "the other process took a held mutex";
  EXPECT_TRUE(waiter.IsRunning());
  EXPECT_TRUE(mutex.Release());
  EXPECT_TRUE(HolderHolds(5000));
  EXPECT_EQ(waiter.Wait(5000), 0u);
}

TEST_F(VMutexWinPeerTest, AKilledHoldersMutexIsAbandonedAndTheWaiterGetsIt) {
  winpeer::ChildProcess holder;
  std::string why;
  ASSERT_TRUE(StartHolder(holder, "V_SNMPV3_MUTEX", 60000, why)) << why;
  ASSERT_TRUE(HolderHolds(10000)) << winpeer::ReadText(m_places.Root() + "/holder.txt");
  // The holder dies without releasing while this process waits: the wait
  // ends with WAIT_ABANDONED, which VMutex answers as acquired.
  VMutex mutex{CVString(kSnmpV3Mutex)};
  std::thread killer([&holder] {
    std::this_thread::sleep_for(300ms);
    holder.Kill();
  });
  const auto start = Clock::now();
  const uint32_t status = mutex.Wait(10000);
  killer.join();
  EXPECT_EQ(status, VMutex::kWaitObject0);
  EXPECT_GE(MsSince(start), 250);
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_TRUE(mutex.Release());
  // Released, it is free for the next process again.
  std::filesystem::remove(Marker());
  winpeer::ChildProcess next;
  ASSERT_TRUE(StartHolder(next, "V_SNMPV3_MUTEX", 0, why)) << why;
  EXPECT_EQ(next.Wait(5000), 0u);

  // Killed while nobody waits: the next one-try takes the abandoned mutex.
  std::filesystem::remove(Marker());
  winpeer::ChildProcess again;
  ASSERT_TRUE(StartHolder(again, "V_SNMPV3_MUTEX", 60000, why)) << why;
  ASSERT_TRUE(HolderHolds(10000));
  again.Kill();
  EXPECT_EQ(mutex.TryWait(), VMutex::kWaitObject0);
  EXPECT_TRUE(mutex.Release());
}

// As on Linux: the failure names the lock and its holder's wait, never
// the credentials, which are right.
TEST_F(VMutexWinPeerTest, TheProgramNamesAHeldSnmpV3LockAsTheCause) {
  if (!winpeer::PeersGiven()) GTEST_SKIP() << winpeer::kRunByScript;
  const std::vector<std::string> command = {winpeer::ProgramDirectory() + "v2coms.exe",
                                            "snmp",
                                            "get",
                                            "-v",
                                            "3",
                                            "-u",
                                            winpeer::PeerValue("SNMP_USER"),
                                            "-l",
                                            "authPriv",
                                            "-a",
                                            "SHA",
                                            "-A",
                                            winpeer::PeerValue("SNMP_AUTH"),
                                            "-x",
                                            "DES",
                                            "-X",
                                            winpeer::PeerValue("SNMP_PRIV"),
                                            winpeer::PeerValue("SNMP_ADDRESS"),
                                            "1.3.6.1.2.1.1.5.0"};
  winpeer::ChildProcess holder;
  std::string why;
  ASSERT_TRUE(StartHolder(holder, "V_SNMPV3_MUTEX", 60000, why)) << why;
  ASSERT_TRUE(HolderHolds(10000));

  const winpeer::RunResult held = winpeer::RunProgram(command, m_places.Root(), 60000);
  EXPECT_EQ(held.exitCode, 1u) << held.output;
  const std::string kernelName = VMutex(CVString(kSnmpV3Mutex)).LockFilePath();
  EXPECT_NE(held.output.find("another process held the machine-wide SNMPv3 lock (" + kernelName +
                             ") past the 10 s wait"),
            std::string::npos)
      << held.output;
  // The hint names a Windows tool and the mutex's name, not the Linux tool.
  const std::string bareName = kernelName.substr(kernelName.rfind('\\') + 1);
  EXPECT_NE(held.output.find("(Sysinternals' handle.exe -a " + bareName +
                             " shows the processes that have it open)"),
            std::string::npos)
      << held.output;
  EXPECT_EQ(held.output.find("lslocks"), std::string::npos) << held.output;
  EXPECT_EQ(held.output.find("pass phrase"), std::string::npos) << held.output;
  EXPECT_GE(held.ms, 9000u);

  holder.Kill();
  const winpeer::RunResult free = winpeer::RunProgram(command, m_places.Root(), 60000);
  EXPECT_EQ(free.exitCode, 0u) << free.output;
  EXPECT_NE(free.output.find(winpeer::PeerValue("SNMP_SYSNAME")), std::string::npos) << free.output;
}

}  // namespace
