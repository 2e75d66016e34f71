// platform::NamedMutex: a machine-wide mutex known by name. On Windows it
// is the kernel's named mutex "Global\<name>". On Linux it stands in for
// one as an flock() on the lock file <RunDirectory()>/<encoded name>.lock,
// so the kernel releases it when the holding process dies, and every object
// opens its own file description, so two objects of one process exclude
// each other as two processes do.
#pragma once

#include <platform/export.h>
#include <platform/native_handle.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

enum class MutexWaitStatus {
  Acquired,  // the calling thread holds the mutex
  Timeout,   // another holder kept it for the whole time-out
  Failed,    // the lock file could not be opened or locked
};

class V2PLATFORM_API NamedMutex {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  // Opens (creating when missing) the lock file of name in the run
  // directory; the directory is created world-writable with the sticky bit
  // (like /tmp) and lock files are made 0666, so the processes of every
  // user share one mutex. Names are case-sensitive; any name is accepted
  // (see LockFileName). Failures show in IsValid and make Wait fail.
  // Beside the lock file a turnstile file (".turn" for ".lock") orders the
  // waiters, so that a holder that releases and takes the mutex again at
  // once cannot keep the others out.
  explicit NamedMutex(std::string_view name);
  ~NamedMutex();  // releases the hold, if any (no thread may wait on it then)
  NamedMutex(const NamedMutex &) = delete;
  NamedMutex &operator=(const NamedMutex &) = delete;

  bool IsValid() const { return m_fd.IsValid(); }
  // The lock file's path; on Windows the kernel object's name.
  const std::string &LockFilePath() const { return m_strPath; }
  // How a user finds the process that holds a named mutex on this system,
  // for messages about a held mutex.
  std::string HolderHint() const;

  // Waits up to timeoutMs (kInfinite: no limit; 0: one try) for the mutex.
  // Re-entrant for the holding thread, like a Windows mutex: each
  // successful Wait needs one Release. Another thread using the same
  // object waits as another process would. Thread-safe.
  MutexWaitStatus Wait(uint32_t timeoutMs);
  // One try for the mutex, without waiting and without the turnstile
  // (so it neither queues behind waiters nor waits for them): Acquired (to
  // be released as after Wait), Timeout when another holder has it, or
  // Failed. Re-entrant as Wait. For telling whether the mutex is held now.
  MutexWaitStatus TryWait();
  // Gives up one level of the calling thread's hold; the mutex is free for
  // others after the last one. False when the calling thread does not hold
  // it (ERROR_NOT_OWNER on Windows).
  bool Release();
  // Whether the calling thread holds the mutex.
  bool IsHeldByCurrentThread() const;

  // The file name used for a mutex name: letters, digits, '-' and '_' are
  // kept, every other byte becomes %XX (so '/', '\' and '.' cannot step out
  // of the run directory and distinct names never share a file); names
  // whose encoding is longer than 200 bytes are cut and given a hash of the
  // whole name. Ends in ".lock".
  static std::string LockFileName(std::string_view name);

 private:
  std::string m_strPath;
  UniqueNativeHandle m_fd;
  // The turnstile: held while taking the lock file; empty when it could
  // not be opened (then waits are not ordered, but still exclusive).
  // Windows has none: the kernel queues the waiters itself.
  UniqueNativeHandle m_fdTurn;
  // The threads of this process that share this object queue here; the
  // flock() serialises objects and processes.
  mutable std::mutex m_stateMutex;
  std::condition_variable m_released;
  bool m_bBusy = false;     // a thread holds the object or is taking the file lock
  std::thread::id m_owner;  // that thread
  unsigned m_nDepth = 0;    // its successful Waits not yet released
};

}  // namespace platform
