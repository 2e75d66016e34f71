// Events over the kernel's own event objects (CreateEventW). The handle is
// what PollSet waits on beside the sockets, so events and sockets are
// waited on together.
#include <platform/event.h>

#include <windows.h>

#include <vector>

#include "event_state_internal.h"

// The state query of an event without taking its signal; ntdll exports it
// and the SDK headers do not declare it.
extern "C" {
struct V2EventBasicInformation {
  LONG eventType;  // 0 notification (manual reset), 1 synchronization (auto)
  LONG eventState;
};
LONG NTAPI NtQueryEvent(HANDLE event, int informationClass, void *information, ULONG length, ULONG *returned);
}

namespace platform {

namespace win32 {

EventState QueryEventState(HANDLE event) {
  constexpr int kEventBasicInformation = 0;
  V2EventBasicInformation info{};
  ULONG returned = 0;
  if (NtQueryEvent(event, kEventBasicInformation, &info, sizeof info, &returned) != 0) return {};
  return EventState{true, info.eventState != 0, info.eventType == 1};
}

}  // namespace win32

namespace {

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

NativeHandle MakeEvent(EventReset reset, bool initiallySet) {
  HANDLE event = CreateEventW(nullptr, reset == EventReset::Manual, initiallySet, nullptr);
  return event == nullptr ? kInvalidNativeHandle : reinterpret_cast<NativeHandle>(event);
}

}  // namespace

Event::Event(EventReset reset, bool initiallySet)
    : m_hFd(MakeEvent(reset, initiallySet), NativeHandleKind::Kernel), m_eReset(reset) {}

bool Event::Set() {
  return m_hFd.IsValid() && SetEvent(AsHandle(m_hFd.Get()));
}

bool Event::Reset() {
  return m_hFd.IsValid() && ResetEvent(AsHandle(m_hFd.Get()));
}

bool Event::IsSet() const {
  if (!m_hFd.IsValid()) return false;
  const win32::EventState state = win32::QueryEventState(AsHandle(m_hFd.Get()));
  if (state.bKnown) return state.bSet;
  // Without the query, a manual event's zero wait is the same answer.
  return m_eReset == EventReset::Manual && WaitForSingleObject(AsHandle(m_hFd.Get()), 0) == WAIT_OBJECT_0;
}

bool Event::ConsumeSignal() {
  if (!m_hFd.IsValid()) return false;
  if (m_eReset == EventReset::Manual) return IsSet();
  return WaitForSingleObject(AsHandle(m_hFd.Get()), 0) == WAIT_OBJECT_0;
}

bool Event::Wait(uint32_t timeoutMs) {
  return m_hFd.IsValid() && WaitForSingleObject(AsHandle(m_hFd.Get()), timeoutMs) == WAIT_OBJECT_0;
}

int WaitForAnyEvent(std::span<Event *const> events, uint32_t timeoutMs) {
  if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) return kWaitAnyFailed;
  std::vector<HANDLE> handles;
  handles.reserve(events.size());
  for (Event *event : events) {
    if (event == nullptr || !event->IsValid()) return kWaitAnyFailed;
    handles.push_back(AsHandle(event->PollFd()));
  }
  // The kernel reports the lowest signalled index and takes an auto-reset
  // event's signal as it reports it, as the interface promises.
  const DWORD result =
      WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeoutMs);
  if (result == WAIT_TIMEOUT) return kWaitAnyTimeout;
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) {
    return static_cast<int>(result - WAIT_OBJECT_0);
  }
  return kWaitAnyFailed;
}

}  // namespace platform
