// Cancelling a job: CUPS sends the backend SIGTERM. While a CancelOnTerminate
// lives, SIGTERM sets a stop event (a VEvent every part of the job waits
// on) instead of ending the process, so the transfer stops cleanly.
#pragma once

#include <v2util/vevent.h>

#include <atomic>
#include <thread>

namespace cups_backend {

class CancelOnTerminate {
 public:
  CancelOnTerminate();
  ~CancelOnTerminate();
  CancelOnTerminate(const CancelOnTerminate &) = delete;
  CancelOnTerminate &operator=(const CancelOnTerminate &) = delete;

  // The stop event's handle, for the library's stop-event parameters.
  void *StopHandle() const { return m_stop.Handle(); }
  VEvent &StopEvent() { return m_stop; }
  // Whether SIGTERM came.
  bool Cancelled() const;

 private:
  VEvent m_stop;
  std::atomic<bool> m_bDone{false};
  // Carries the signal handler's flag to the event: a handler may only
  // touch a lock-free atomic.
  std::thread m_relay;
};

}  // namespace cups_backend
