// VEvent: manual and automatic reset, and waits from another thread.
#include <v2util/vevent.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A wait of 0 polls the event, so these tests can read its state without blocking; the constructor
// takes the manual-reset flag, then the starting state.
TEST(VEventTest, ManualResetStaysSetUntilReset) {
  VEvent event(true, false);
  EXPECT_FALSE(event.Wait(0));
  ASSERT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  ASSERT_TRUE(event.Reset());
  EXPECT_FALSE(event.Wait(0));
  EXPECT_NE(event.Handle(), nullptr);
}

TEST(VEventTest, AutoResetGivesTheSignalToOneWait) {
  VEvent event(false, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

TEST(VEventTest, SetFromAnotherThreadEndsAWait) {
  VEvent event;
  // Set may run before Wait begins, so the signal has to last until the wait sees it.
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(5000));
  setter.join();
}

}  // namespace
