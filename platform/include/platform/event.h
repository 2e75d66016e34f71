// platform::Event: the Windows event (manual or auto reset); on Linux over
// an eventfd, so that one poll() can wait for events and sockets together.
#pragma once

#include <platform/export.h>
#include <platform/native_handle.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace platform {

enum class EventReset {
  Manual,  // stays set until Reset; every waiter sees it
  Auto,    // a successful wait takes the signal: one waiter per Set
};

// An event object. Set, Reset, IsSet and the waits may be called from any
// thread at the same time; moving or destroying it while another thread
// waits on it is the caller's error. Move-only.
class V2PLATFORM_API Event {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit Event(EventReset reset = EventReset::Manual, bool initiallySet = false);
  ~Event();
  Event(Event &&other) noexcept;
  Event &operator=(Event &&other) noexcept;
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;

  // False when the event could not be made (descriptor limit) or the
  // object was moved from; every other call then fails.
  bool IsValid() const { return m_hFd.IsValid(); }
  EventReset GetReset() const { return m_eReset; }

  // Signals the event. Setting a set event changes nothing (an auto-reset
  // event still releases one waiter). False only on an invalid object.
  bool Set();
  // Clears the signal. False only on an invalid object.
  bool Reset();
  // Whether the event is signalled now. Never consumes: for an auto-reset
  // event it is a snapshot that the next waiter may take.
  bool IsSet() const;

  // Waits up to timeoutMs (kInfinite: no limit) for the signal; an
  // auto-reset event is reset by the successful wait. True when signalled,
  // false on time-out or an invalid object.
  bool Wait(uint32_t timeoutMs);

  // The handle a PollSet waits on beside sockets: on Linux the descriptor
  // for poll() with POLLIN, readable while the event is set; on Windows
  // the event's HANDLE. After a wait reports it ready the caller must call
  // ConsumeSignal, which keeps the auto-reset contract.
  NativeHandle PollFd() const { return m_hFd.Get(); }
  // For an auto-reset event: takes the signal; true when this caller got
  // it, false when it was not set (another waiter was faster). For a
  // manual-reset event: IsSet(), nothing consumed.
  bool ConsumeSignal();

 private:
  UniqueNativeHandle m_hFd;
  EventReset m_eReset = EventReset::Manual;
};

// WaitForAnyEvent results besides an index.
inline constexpr int kWaitAnyTimeout = -1;
inline constexpr int kWaitAnyFailed = -2;

// Waits up to timeoutMs (Event::kInfinite: no limit) until one of the
// events is signalled, like WaitForMultipleObjects without bWaitAll.
// Returns the lowest index of a signalled event (an auto-reset event is
// reset by being reported), kWaitAnyTimeout on time-out, kWaitAnyFailed
// for an empty list, a null or invalid event, or a poll failure.
V2PLATFORM_API int WaitForAnyEvent(std::span<Event *const> events, uint32_t timeoutMs);
inline int WaitForAnyEvent(std::initializer_list<Event *> events, uint32_t timeoutMs) {
  return WaitForAnyEvent(std::span<Event *const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace platform
