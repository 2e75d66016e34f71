// The spooler-context flag and the impersonation wrapper.
#include <v2util/drivercontext.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The spooler flag is process-wide, not per thread: the value set here is read from a second
// thread, joined before its result is checked.
TEST(DriverLoadedContextTest, OffUntilTheSpoolerSideTurnsItOn) {
  EXPECT_FALSE(DriverLoadedContext::IsSpoolerContext());
  DriverLoadedContext::SetSpoolerContext(true);
  bool seenByOtherThread = false;
  std::thread([&] { seenByOtherThread = DriverLoadedContext::IsSpoolerContext(); }).join();
  EXPECT_TRUE(seenByOtherThread);
  // Clears the shared flag so that it does not leak into later tests in this process.
  DriverLoadedContext::SetSpoolerContext(false);
  EXPECT_FALSE(DriverLoadedContext::IsSpoolerContext());
}

// IsReverted() starts false and turns true after a successful removal.
TEST(RevertToPrinterSelfWrapperTest, RemovingTheTokenSucceeds) {
  RevertToPrinterSelfWrapper wrapper;
  EXPECT_FALSE(wrapper.IsReverted());
  EXPECT_TRUE(wrapper.RemoveImpersonationToken());
  EXPECT_TRUE(wrapper.IsReverted());
}

}  // namespace
