// ScopedSigpipeBlock: writes of this thread to a pipe or node whose reader
// went away fail with EPIPE instead of ending the process with SIGPIPE.
// Shared by the backend files that write to what a caller names (a USB
// node, a download target); not part of the platform interface.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace platform {

// Blocks SIGPIPE for the calling thread while it lives; a SIGPIPE that a
// write raised meanwhile (NoteBrokenPipe) is taken back before the
// thread's signal mask is restored, unless one was pending already.
class ScopedSigpipeBlock {
 public:
  ScopedSigpipeBlock() {
    sigemptyset(&m_Pipe);
    sigaddset(&m_Pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
    m_bBlocked = pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_OldMask) == 0;
  }
  ~ScopedSigpipeBlock() {
    if (!m_bBlocked) return;
    if (m_bRaised && !m_bWasPending) {
      const timespec none{0, 0};
      while (sigtimedwait(&m_Pipe, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_OldMask, nullptr);
  }
  ScopedSigpipeBlock(const ScopedSigpipeBlock &) = delete;
  ScopedSigpipeBlock &operator=(const ScopedSigpipeBlock &) = delete;
  // A write failed with EPIPE: its SIGPIPE is pending.
  void NoteBrokenPipe() { m_bRaised = true; }

 private:
  sigset_t m_Pipe;
  sigset_t m_OldMask;
  bool m_bWasPending = false;
  bool m_bBlocked = false;
  bool m_bRaised = false;
};

}  // namespace platform
