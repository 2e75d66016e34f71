// PollSet over WSAPoll and the event handles, the FIONBIO switch and the
// handle limit. WSAPoll cannot wait on events, so a set that holds both
// waits on its sockets in WSAPoll slices and looks at its events between
// them (their state read without taking a signal); a set of events only
// waits in WaitForMultipleObjects.
#include <platform/poll_set.h>

#include <platform/errno_map.h>
#include <platform/event.h>

#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "../common/wait_milliseconds_internal.h"
#include "event_state_internal.h"
#include "socket_access.h"

namespace platform {

namespace {

// An entry's events field: a socket waits for POLLRDNORM; an event entry
// carries this mark instead, which no WSAPoll request uses.
constexpr short kEventEntry = 0x4000;
constexpr short kReady = 1;
// How long a wait on sockets and events together leaves the events unseen.
constexpr int kEventSliceMs = 10;
// The open handles Windows allows a process are not a small fixed limit;
// this bounds what the sweep asks for at once.
constexpr size_t kHandleLimit = 16384;

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

size_t PollSet::AddSocket(const Socket &socket) {
  m_vEntries.push_back(Entry{static_cast<NativeHandle>(SocketAccess::Handle(socket)), POLLRDNORM, 0});
  return m_vEntries.size() - 1;
}

size_t PollSet::AddEvent(const Event &event) {
  m_vEntries.push_back(Entry{event.IsValid() ? event.PollFd() : kInvalidNativeHandle, kEventEntry, 0});
  return m_vEntries.size() - 1;
}

SocketResult PollSet::Wait(WaitTimeout timeout) {
  static_assert(sizeof(Entry) == sizeof(WSAPOLLFD));
  static_assert(offsetof(Entry, fd) == offsetof(WSAPOLLFD, fd));
  static_assert(offsetof(Entry, events) == offsetof(WSAPOLLFD, events));
  static_assert(offsetof(Entry, revents) == offsetof(WSAPOLLFD, revents));
  const auto deadline =
      std::chrono::steady_clock::now() + (timeout ? *timeout : std::chrono::microseconds{0});
  std::vector<WSAPOLLFD> sockets;
  std::vector<size_t> socketIndex;
  std::vector<HANDLE> events;
  std::vector<size_t> eventIndex;
  for (size_t i = 0; i < m_vEntries.size(); ++i) {
    Entry &entry = m_vEntries[i];
    entry.revents = 0;
    // Entries without a handle are never ready and are left out.
    if (entry.fd == kInvalidNativeHandle) continue;
    if (entry.events == kEventEntry) {
      events.push_back(AsHandle(entry.fd));
      eventIndex.push_back(i);
    } else {
      sockets.push_back(WSAPOLLFD{static_cast<SOCKET>(entry.fd), POLLRDNORM, 0});
      socketIndex.push_back(i);
    }
  }
  if (events.size() > MAXIMUM_WAIT_OBJECTS) return {-1, kWsaEinval};
  const auto markEvents = [&] {
    int64_t ready = 0;
    for (size_t k = 0; k < events.size(); ++k) {
      if (win32::QueryEventState(events[k]).bSet) {
        m_vEntries[eventIndex[k]].revents = kReady;
        ++ready;
      }
    }
    return ready;
  };
  if (sockets.empty()) {
    if (events.empty()) {
      Sleep(static_cast<DWORD>(std::max(WaitMilliseconds(timeout, deadline), 0)));
      return {0, 0};
    }
    for (;;) {
      const int ms = WaitMilliseconds(timeout, deadline);
      const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                                  ms < 0 ? INFINITE : static_cast<DWORD>(ms));
      if (result == WAIT_TIMEOUT) return {0, 0};
      if (result >= WAIT_OBJECT_0 + events.size()) return {-1, static_cast<uint32_t>(GetLastError())};
      // The wait took an auto-reset event's signal: give it back, as the
      // caller takes it with ConsumeSignal.
      const HANDLE woken = events[result - WAIT_OBJECT_0];
      if (win32::QueryEventState(woken).bAutoReset) SetEvent(woken);
      if (const int64_t ready = markEvents(); ready > 0) return {ready, 0};
    }
  }
  for (;;) {
    int64_t ready = markEvents();
    const int left = WaitMilliseconds(timeout, deadline);
    int slice = ready > 0 ? 0 : left;
    if (!events.empty() && (slice < 0 || slice > kEventSliceMs)) slice = kEventSliceMs;
    const int n = WSAPoll(sockets.data(), static_cast<ULONG>(sockets.size()), slice);
    if (n < 0) return {-1, static_cast<uint32_t>(WSAGetLastError())};
    for (size_t k = 0; k < sockets.size(); ++k) {
      if (sockets[k].revents != 0) {
        m_vEntries[socketIndex[k]].revents = kReady;
        ++ready;
      }
    }
    if (ready > 0 || left == 0) return {ready, 0};
  }
}

bool PollSet::IsReady(size_t index) const {
  if (index >= m_vEntries.size()) return false;
  return m_vEntries[index].revents != 0;
}

uint32_t SetNonBlocking(Socket &socket, bool nonBlocking) {
  const SOCKET s = SocketAccess::Handle(socket);
  if (s == INVALID_SOCKET) return kWsaEnotsock;
  u_long value = nonBlocking ? 1 : 0;
  return ioctlsocket(s, FIONBIO, &value) == 0 ? 0 : static_cast<uint32_t>(WSAGetLastError());
}

size_t DescriptorLimit() {
  return kHandleLimit;
}

}  // namespace platform
