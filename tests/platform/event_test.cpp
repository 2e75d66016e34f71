// Events: manual and auto reset, waits with time-outs, waiting for any of
// several, and use of the descriptor in a caller's own poll().
#include <platform/event.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::Event;
using platform::EventReset;
using Clock = std::chrono::steady_clock;

// Checks how an Event hands on its signal through its three routes: Wait, WaitForAnyEvent, and a
// caller's poll() on PollFd followed by ConsumeSignal. The reset mode decides what happens next: a
// manual event stays set until Reset, an auto one is used up by the wait or ConsumeSignal that
// takes it. IsSet and a poll on the descriptor only look, and the tests use them to see the state
// without changing it.
bool Readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN);
}

long long MsSince(Clock::time_point start) {
  // The cast drops fractions, so 119.9 ms counts as 119 and a check for at least 120 fails when a
  // wait ends even slightly early.
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
  Event event(EventReset::Manual);
  ASSERT_TRUE(event.IsValid());
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  // Signals are not counted: the single Reset below undoes both calls.
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, AutoResetGivesOneWaitPerSignal) {
  Event event(EventReset::Auto);
  event.Set();
  event.Set();  // setting a set event adds nothing
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.IsSet());  // looking does not consume
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, InitialStateIsHonoured) {
  for (EventReset reset : {EventReset::Manual, EventReset::Auto}) {
    Event set(reset, true), clear(reset, false);
    EXPECT_TRUE(set.IsSet());
    EXPECT_FALSE(clear.IsSet());
  }
}

TEST(EventTest, WaitTimesOutAfterItsLimit) {
  Event event;
  const auto start = Clock::now();
  EXPECT_FALSE(event.Wait(120));
  const auto elapsed = MsSince(start);
  EXPECT_GE(elapsed, 120);
  // The lower bound is the strict one; the upper bound is loose, to leave room for a busy machine.
  EXPECT_LT(elapsed, 1000);
}

TEST(EventTest, SetFromAnotherThreadWakesTheWaiter) {
  Event event(EventReset::Auto);
  std::thread setter([&] {
    // The pause lets the main thread block in Wait first. If Set came earlier the wait would still
    // succeed, as the signal stays until it is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event.Set();
  });
  const auto start = Clock::now();
  EXPECT_TRUE(event.Wait(Event::kInfinite));
  EXPECT_LT(MsSince(start), 2000);
  setter.join();
  EXPECT_FALSE(event.IsSet());
}

TEST(EventTest, AutoResetReleasesExactlyOneOfSeveralWaiters) {
  Event event(EventReset::Auto);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      // Each waiter adds itself only on success. One takes the signal and the other two run into
      // their 400 ms limit, so the count is 1 of 3.
      if (event.Wait(400)) ++woken;
    });
  }
  // Gives all three threads time to block before the one signal arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  event.Set();
  for (auto &t : waiters) t.join();
  EXPECT_EQ(woken.load(), 1);
}

TEST(EventTest, WaitForAnyGivesLowestSignalledIndex) {
  Event first(EventReset::Manual), second(EventReset::Auto), third(EventReset::Manual);
  second.Set();
  third.Set();
  // Index 0 is not set, and 1 comes before 2, so the wait returns 1 and takes only that signal.
  EXPECT_EQ(platform::WaitForAnyEvent({&first, &second, &third}, 0), 1);
  // The auto-reset event was taken by that wait; the manual one stays.
  EXPECT_EQ(platform::WaitForAnyEvent({&first, &second, &third}, 0), 2);
  EXPECT_EQ(platform::WaitForAnyEvent({&first, &second, &third}, 0), 2);
  third.Reset();
  EXPECT_EQ(platform::WaitForAnyEvent({&first, &second, &third}, 30), platform::kWaitAnyTimeout);
}

TEST(EventTest, WaitForAnyWakesOnALaterSet) {
  Event stop, work(EventReset::Auto);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    work.Set();
  });
  EXPECT_EQ(platform::WaitForAnyEvent({&stop, &work}, 5000), 1);
  setter.join();
}

TEST(EventTest, WaitForAnyRefusesBadLists) {
  Event valid, moved;
  // Moving from the event is what makes it invalid; the pointer to it in the last list is not
  // null, so it is a different bad entry from the nullptr one.
  Event taken(std::move(moved));
  EXPECT_EQ(platform::WaitForAnyEvent({}, 0), platform::kWaitAnyFailed);
  // One bad entry is enough to refuse the whole list, even next to a valid event.
  EXPECT_EQ(platform::WaitForAnyEvent({&valid, nullptr}, 0), platform::kWaitAnyFailed);
  EXPECT_EQ(platform::WaitForAnyEvent({&valid, &moved}, 0), platform::kWaitAnyFailed);
}

TEST(EventTest, PollFdIsReadableWhileSet) {
  for (EventReset reset : {EventReset::Manual, EventReset::Auto}) {
    Event event(reset);
    EXPECT_FALSE(Readable(event.PollFd()));
    event.Set();
    EXPECT_TRUE(Readable(event.PollFd()));
    EXPECT_TRUE(event.ConsumeSignal());
    // Taking an auto-reset signal clears it; a manual one stays.
    EXPECT_EQ(Readable(event.PollFd()), reset == EventReset::Manual);
    // A second take tells the modes apart: manual succeeds again, auto has nothing left.
    EXPECT_EQ(event.ConsumeSignal(), reset == EventReset::Manual);
  }
}

TEST(EventTest, OnePollWaitsForAnEventAndADescriptor) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Event stop(EventReset::Auto);
  pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {stop.PollFd(), POLLIN, 0}};
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  // poll returns the number of ready descriptors: 1 here is the pipe alone, as the event is not
  // set yet.
  ASSERT_EQ(poll(fds, 2, 1000), 1);
  EXPECT_TRUE(fds[0].revents & POLLIN);
  char byte;
  // The byte has to be read out, or the pipe would stay readable and end the second poll before
  // the event is set.
  ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);

  std::thread setter([&] { stop.Set(); });
  fds[0].revents = fds[1].revents = 0;
  ASSERT_EQ(poll(fds, 2, 5000), 1);
  EXPECT_TRUE(fds[1].revents & POLLIN);
  // poll only reports the auto-reset event; taking the signal is a separate step, and without it
  // the event would stay set.
  EXPECT_TRUE(stop.ConsumeSignal());
  EXPECT_FALSE(stop.IsSet());
  setter.join();
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(EventTest, MoveTransfersTheSignal) {
  Event source(EventReset::Manual, true);
  Event target(std::move(source));
  EXPECT_FALSE(source.IsValid());
  // A moved-from event can still be called; each call reports failure.
  EXPECT_FALSE(source.Set());
  EXPECT_FALSE(source.Wait(0));
  EXPECT_TRUE(target.IsSet());
  Event assigned;
  assigned = std::move(target);
  EXPECT_TRUE(assigned.IsSet());
  EXPECT_FALSE(target.IsValid());
}

}  // namespace
