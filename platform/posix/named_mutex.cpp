// Named mutexes as flock() on lock files in the run directory. The lock
// belongs to the open file description, which dies with the process, so a
// holder that is killed frees the mutex at once.
#include <platform/named_mutex.h>

#include <platform/paths.h>

#include "deadline_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

constexpr mode_t kRunDirectoryMode = 01777;  // shared by all users, like /tmp
constexpr mode_t kLockFileMode = 0666;
constexpr std::chrono::milliseconds kFirstRetry{1};
constexpr std::chrono::milliseconds kLongestRetry{10};

bool IsDirectory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the run directory when missing. Only a directory made here gets
// its mode set: an existing one (a test's, an administrator's) is left as
// it is.
bool EnsureRunDirectory(const std::string &dir) {
  if (IsDirectory(dir)) return true;
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(dir.substr(0, slash), 0755);
  if (mkdir(dir.c_str(), kRunDirectoryMode) == 0) {
    chmod(dir.c_str(), kRunDirectoryMode);  // mkdir's mode went through the umask
    return true;
  }
  return errno == EEXIST && IsDirectory(dir);
}

// Opens the lock file read-only (flock needs no more), creating it when
// missing. An existing file is opened without O_CREAT, because in a sticky
// world-writable directory the kernel (fs.protected_regular) refuses
// O_CREAT on another user's file. O_NOFOLLOW and O_NONBLOCK keep a planted
// symbolic link or FIFO from redirecting or blocking us.
int OpenLockFile(const std::string &path) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLockFileMode);
      if (fd >= 0) {
        fchmod(fd, kLockFileMode);  // past the umask, so other users can open it
      } else if (errno == EEXIST) {
        continue;  // another process created it first
      }
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

// Takes flock(fd) in exclusive mode, trying again with growing pauses
// until the deadline.
MutexWaitStatus PollLock(int fd, const detail::Deadline &deadline) {
  auto pause = kFirstRetry;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return MutexWaitStatus::Acquired;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return MutexWaitStatus::Failed;
    const int left = deadline.PollTimeout();
    if (left == 0) return MutexWaitStatus::Timeout;
    const auto sleepFor = left < 0 ? pause : std::min(pause, std::chrono::milliseconds(left));
    std::this_thread::sleep_for(sleepFor);
    pause = std::min(pause * 2, kLongestRetry);
  }
}

// Takes the mutex's lock file, through the turnstile when there is one.
// Waiters poll, so a holder that releases and at once locks again would
// nearly always win over them; instead every taker first holds the
// turnstile, and holds it until it has the lock: the holder coming back
// must then wait behind the one waiter already through the turnstile,
// which gets the lock at its next poll. The turnstile is held only while
// taking the lock, never while holding it, so it cannot deadlock.
MutexWaitStatus LockFile(int fd, int turnFd, const detail::Deadline &deadline) {
  if (turnFd < 0) return PollLock(fd, deadline);
  const MutexWaitStatus turn = PollLock(turnFd, deadline);
  if (turn != MutexWaitStatus::Acquired) return turn;
  const MutexWaitStatus status = PollLock(fd, deadline);
  flock(turnFd, LOCK_UN);
  return status;
}

}  // namespace

NamedMutex::NamedMutex(std::string_view name) {
  const std::string dir = RunDirectory();
  m_strPath = dir + "/" + LockFileName(name);
  if (EnsureRunDirectory(dir)) {
    m_fd.Reset(OpenLockFile(m_strPath));
    const std::string turnstile = m_strPath.substr(0, m_strPath.size() - std::strlen(".lock")) + ".turn";
    if (m_fd.IsValid()) m_fdTurn.Reset(OpenLockFile(turnstile));
  }
}

// Closing the lock file's description drops a hold.
NamedMutex::~NamedMutex() = default;

// The holder keeps an flock() on the lock file, which lslocks lists.
std::string NamedMutex::HolderHint() const {
  return "lslocks shows the holder";
}

MutexWaitStatus NamedMutex::Wait(uint32_t timeoutMs) {
  if (!m_fd.IsValid()) return MutexWaitStatus::Failed;
  const detail::Deadline deadline(timeoutMs);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if (m_nDepth > 0 && m_owner == self) {  // the calling thread already holds it
    ++m_nDepth;
    return MutexWaitStatus::Acquired;
  }
  // First the other threads using this object, then the file lock.
  const auto objectFree = [this] { return !m_bBusy; };
  if (timeoutMs == kInfinite) {
    m_released.wait(lock, objectFree);
  } else if (!m_released.wait_until(lock, end, objectFree)) {
    return MutexWaitStatus::Timeout;
  }
  m_bBusy = true;
  m_owner = self;
  lock.unlock();
  const MutexWaitStatus status = LockFile(m_fd.Get(), m_fdTurn.Get(), deadline);
  lock.lock();
  if (status == MutexWaitStatus::Acquired) {
    m_nDepth = 1;
  } else {
    m_bBusy = false;
    m_owner = std::thread::id();
    m_released.notify_one();
  }
  return status;
}

MutexWaitStatus NamedMutex::TryWait() {
  if (!m_fd.IsValid()) return MutexWaitStatus::Failed;
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if (m_nDepth > 0 && m_owner == self) {
    ++m_nDepth;
    return MutexWaitStatus::Acquired;
  }
  if (m_bBusy) return MutexWaitStatus::Timeout;  // another thread of this object has it
  for (;;) {
    if (flock(m_fd.Get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? MutexWaitStatus::Timeout : MutexWaitStatus::Failed;
  }
  m_bBusy = true;
  m_owner = self;
  m_nDepth = 1;
  return MutexWaitStatus::Acquired;
}

bool NamedMutex::Release() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (m_nDepth == 0 || m_owner != std::this_thread::get_id()) return false;
  if (--m_nDepth == 0) {
    flock(m_fd.Get(), LOCK_UN);
    m_bBusy = false;
    m_owner = std::thread::id();
    m_released.notify_one();
  }
  return true;
}

bool NamedMutex::IsHeldByCurrentThread() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_nDepth > 0 && m_owner == std::this_thread::get_id();
}

}  // namespace platform
