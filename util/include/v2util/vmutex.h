// VMutex: a named mutex shared by every process of the machine (the
// Windows named mutex, kept here as a lock file the kernel frees when its
// holder dies). Wait answers with the Windows wait numbers.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <cstdint>
#include <memory>
#include <string>

class V2UTIL_API VMutex {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  // Wait results.
  static constexpr uint32_t kWaitObject0 = 0;           // WAIT_OBJECT_0: acquired
  static constexpr uint32_t kWaitTimeout = 258;         // WAIT_TIMEOUT
  static constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;  // WAIT_FAILED

  // Opens the mutex of name (creating it for the machine when new). Names
  // are case-sensitive. A mutex that cannot be opened shows in IsValid and
  // makes Wait answer kWaitFailed.
  explicit VMutex(const CVString &name);
  ~VMutex();  // releases what the destroying thread still holds
  VMutex(const VMutex &) = delete;
  VMutex &operator=(const VMutex &) = delete;

  bool IsValid() const;
  // Waits up to milliseconds (kInfinite: no limit, 0: one try) for the
  // mutex: kWaitObject0 when the calling thread holds it (re-entrant: one
  // Release per successful Wait), kWaitTimeout, or kWaitFailed. Threads of
  // one process exclude each other too, whether they share this object or
  // each have their own.
  uint32_t Wait(uint32_t milliseconds);
  // One try for the mutex, without waiting and without queueing behind
  // other waiters: kWaitObject0 (to be released as after Wait),
  // kWaitTimeout when another holder has it, or kWaitFailed. For telling
  // whether the mutex is held now.
  uint32_t TryWait();
  // Gives up one level of the calling thread's hold; false when it holds
  // none.
  bool Release();
  // The lock file that stands for the mutex (UTF-8), for messages that
  // name it.
  std::string LockFilePath() const;
  // How a user finds the process that holds the mutex on this system, for
  // the same messages.
  std::string HolderHint() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_upImpl;
};
