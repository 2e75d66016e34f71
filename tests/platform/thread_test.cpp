// Thread records: finished flag and exit code without joining, and the
// record's ownership of its thread.
#include <platform/thread.h>

#include <platform/event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace {

using platform::Thread;

// Checks what a thread record reports before, during and after its body runs, and how it behaves
// on a repeated start, a throwing body, a move and destruction. Bodies that must be seen running
// block on an Event declared before the record, so the record is destroyed first and the captured
// reference stays valid. Exit codes of finished bodies are read after WaitFinished or Join.
TEST(ThreadTest, ReportsFinishedAndExitCodeBeforeJoin) {
  platform::Event gate;
  Thread thread;
  EXPECT_FALSE(thread.IsStarted());
  ASSERT_TRUE(thread.Start([&] {
    gate.Wait(platform::Event::kInfinite);
    return 42u;
  }));
  EXPECT_TRUE(thread.IsStarted());
  EXPECT_FALSE(thread.IsFinished());
  EXPECT_EQ(thread.ExitCode(), Thread::kStillActive);
  EXPECT_FALSE(thread.WaitFinished(20));
  gate.Set();
  ASSERT_TRUE(thread.WaitFinished(5000));
  EXPECT_TRUE(thread.IsFinished());
  EXPECT_EQ(thread.ExitCode(), 42u);
  thread.Join();
  EXPECT_EQ(thread.ExitCode(), 42u);
}

TEST(ThreadTest, RecordWithoutThreadIsNotFinished) {
  Thread thread;
  EXPECT_FALSE(thread.IsFinished());
  EXPECT_EQ(thread.ExitCode(), Thread::kStillActive);
  EXPECT_FALSE(thread.WaitFinished(0));
  thread.Join();  // nothing to join
  EXPECT_FALSE(thread.Start(nullptr));
}

TEST(ThreadTest, ThrowingBodyFinishesWithExceptionCode) {
  Thread thread;
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  ASSERT_TRUE(thread.Start([]() -> uint32_t { throw std::runtime_error("body failed"); }));
  ASSERT_TRUE(thread.WaitFinished(Thread::kInfinite));
  EXPECT_EQ(thread.ExitCode(), Thread::kExitCodeException);
}

TEST(ThreadTest, StartsOnlyOnce) {
  Thread thread;
  ASSERT_TRUE(thread.Start([] { return 1u; }));
  EXPECT_FALSE(thread.Start([] { return 2u; }));
  thread.Join();
  // Joining does not make the record reusable: the third body is refused and the code stays 1.
  EXPECT_FALSE(thread.Start([] { return 3u; }));
  EXPECT_EQ(thread.ExitCode(), 1u);
}

TEST(ThreadTest, DestructorJoins) {
  std::atomic<bool> done{false};
  {
    Thread thread;
    thread.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      done = true;
      return 0u;
    });
  }
  // The body sets the flag after 30 ms, so it is true here only if leaving the scope waited for
  // the thread.
  EXPECT_TRUE(done.load());
}

TEST(ThreadTest, MovedRecordKeepsTrackingItsThread) {
  platform::Event gate;
  Thread first;
  first.Start([&] {
    gate.Wait(platform::Event::kInfinite);
    return 7u;
  });
  // The move happens while the body still waits on the gate, so the running thread changes its
  // record.
  Thread second(std::move(first));
  EXPECT_FALSE(first.IsStarted());
  EXPECT_TRUE(second.IsStarted());
  gate.Set();
  ASSERT_TRUE(second.WaitFinished(5000));
  EXPECT_EQ(second.ExitCode(), 7u);

  Thread third;
  third = std::move(second);
  EXPECT_EQ(third.ExitCode(), 7u);
}

}  // namespace
