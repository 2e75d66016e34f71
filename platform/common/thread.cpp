// Thread records. The finished flag and exit code live in a state block
// shared with the running thread, so a record can move while its thread
// runs and a detached thread never writes into freed memory.
#include <platform/thread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform {

struct Thread::State {
  mutable std::mutex mutex;
  mutable std::condition_variable finished;
  bool bFinished = false;
  uint32_t uExitCode = kStillActive;
};

Thread::Thread() = default;

Thread::~Thread() {
  if (!m_thread.joinable()) return;
  if (m_thread.get_id() == std::this_thread::get_id()) {
    m_thread.detach();
  } else {
    m_thread.join();
  }
}

Thread::Thread(Thread &&other) noexcept
    : m_spState(std::move(other.m_spState)), m_thread(std::move(other.m_thread)) {}

Thread &Thread::operator=(Thread &&other) noexcept {
  if (this != &other) {
    Join();
    if (m_thread.joinable()) m_thread.detach();  // only when this is our own thread
    m_spState = std::move(other.m_spState);
    m_thread = std::move(other.m_thread);
  }
  return *this;
}

bool Thread::Start(std::function<uint32_t()> body) {
  if (m_spState || !body) return false;
  auto state = std::make_shared<State>();
  try {
    m_thread = std::thread([state, body = std::move(body)]() mutable {
      uint32_t code = kExitCodeException;
      try {
        code = body();
      } catch (...) {
      }
      // The callable's captures die before the record reports the end.
      body = nullptr;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->uExitCode = code;
        state->bFinished = true;
      }
      state->finished.notify_all();
    });
  } catch (const std::system_error &) {
    return false;
  }
  m_spState = std::move(state);
  return true;
}

bool Thread::IsStarted() const {
  return m_spState != nullptr;
}

bool Thread::IsFinished() const {
  if (!m_spState) return false;
  std::lock_guard<std::mutex> lock(m_spState->mutex);
  return m_spState->bFinished;
}

uint32_t Thread::ExitCode() const {
  if (!m_spState) return kStillActive;
  std::lock_guard<std::mutex> lock(m_spState->mutex);
  return m_spState->uExitCode;
}

bool Thread::WaitFinished(uint32_t timeoutMs) const {
  if (!m_spState) return false;
  std::unique_lock<std::mutex> lock(m_spState->mutex);
  const auto done = [this] { return m_spState->bFinished; };
  if (timeoutMs == kInfinite) {
    m_spState->finished.wait(lock, done);
    return true;
  }
  return m_spState->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

void Thread::Join() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

}  // namespace platform
