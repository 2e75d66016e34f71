// platform::Thread: a thread record that owns its std::thread, knows when
// the thread's body has returned (as GetExitCodeThread tells STILL_ACTIVE
// apart) and keeps its exit code. The thread is joined by the destructor.
#pragma once

#include <platform/export.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

class V2PLATFORM_API Thread {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  // ExitCode while the thread runs (or before it started): Windows'
  // STILL_ACTIVE.
  static constexpr uint32_t kStillActive = 259;
  // ExitCode of a body that ended by throwing; the exception is dropped.
  static constexpr uint32_t kExitCodeException = 0xFFFFFFFFu;

  Thread();
  ~Thread();  // joins (a thread destroying its own record detaches instead)
  Thread(Thread &&other) noexcept;
  Thread &operator=(Thread &&other) noexcept;  // joins the current thread first
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;

  // Starts body on a new thread. False when a thread was already started
  // on this record (joined or not) or the system refused a new thread.
  bool Start(std::function<uint32_t()> body);

  bool IsStarted() const;
  // True once the body has returned (false when no thread was started).
  // Does not join. Thread-safe.
  bool IsFinished() const;
  // The body's return value once finished, else kStillActive.
  uint32_t ExitCode() const;
  // Waits up to timeoutMs (kInfinite: no limit) for the body to return;
  // true when it has. Does not join. Thread-safe.
  bool WaitFinished(uint32_t timeoutMs) const;
  // Waits for the thread and releases it. Called from the thread itself
  // or on a record without a thread it does nothing.
  void Join();

 private:
  struct State;

  std::shared_ptr<State> m_spState;
  std::thread m_thread;
};

}  // namespace platform
