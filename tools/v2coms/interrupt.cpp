// SIGINT turned into a flag. The flag is the one piece of process-wide
// state of the program: a signal handler can reach nothing else.
#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace v2coms_tool {

namespace {

std::atomic<bool> g_bInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int) {
  g_bInterrupted.store(true);
  // The second Ctrl-C is not caught.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  g_bInterrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
}

InterruptCatcher::~InterruptCatcher() {
  std::signal(SIGINT, SIG_DFL);
}

bool InterruptCatcher::Interrupted() const {
  return g_bInterrupted.load();
}

}  // namespace v2coms_tool
