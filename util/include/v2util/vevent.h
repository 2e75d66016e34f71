// VEvent: an event object that programs over the library create and pass
// as the "stop event" handle of CSNMPTransaction, VHttp and the discovery
// engine. Handle() is the opaque value those take.
#pragma once

#include <v2util/export.h>

#include <memory>

class V2UTIL_API VEvent {
 public:
  // manualReset: stays set until Reset (else one waiter takes the signal).
  explicit VEvent(bool manualReset = true, bool initiallySet = false);
  ~VEvent();
  VEvent(const VEvent &) = delete;
  VEvent &operator=(const VEvent &) = delete;

  // Signals the event; safe from any thread, also from a signal-free
  // context such as another thread's callback. False when the system
  // refused.
  bool Set();
  bool Reset();
  // Waits up to timeoutMs (0: just looks); true when the event was set.
  bool Wait(unsigned timeoutMs);

  // The handle the library's stop-event parameters take. Owned by this
  // object: valid while it lives.
  void *Handle() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_upImpl;
};
