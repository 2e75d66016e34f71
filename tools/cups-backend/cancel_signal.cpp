// SIGTERM to stop event.
#include "cancel_signal.h"

#include <chrono>
#include <csignal>

namespace cups_backend {

namespace {

// The one process-wide flag: a signal handler can reach nothing else.
std::atomic<bool> g_bTerminateReceived{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnTerminate(int) {
  g_bTerminateReceived.store(true);
}

constexpr auto kRelayPoll = std::chrono::milliseconds(50);

}  // namespace

CancelOnTerminate::CancelOnTerminate() {
  std::signal(SIGTERM, OnTerminate);
  m_relay = std::thread([this] {
    while (!m_bDone.load()) {
      if (g_bTerminateReceived.load()) {
        m_stop.Set();
        return;
      }
      std::this_thread::sleep_for(kRelayPoll);
    }
  });
}

CancelOnTerminate::~CancelOnTerminate() {
  m_bDone.store(true);
  m_relay.join();
  std::signal(SIGTERM, SIG_DFL);
}

bool CancelOnTerminate::Cancelled() const {
  return g_bTerminateReceived.load();
}

}  // namespace cups_backend
