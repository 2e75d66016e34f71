// platform::PollSet: one wait over several sockets and events together
// (what WSAWaitForMultipleEvents does for overlapped sockets and their
// events), the non-blocking switch of a socket, and the process's limit on
// open descriptors, which bounds how many sockets a caller may hold at once.
#pragma once

#include <platform/export.h>
#include <platform/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class Event;

// A list of sockets (waited on for readability) and events (waited on for
// their signal), rebuilt by its owner as often as it likes. Entries are
// referred to by the index Add* returned. The sockets and events are not
// owned; they must stay open while the set is waited on. Used by one
// thread at a time.
class V2PLATFORM_API PollSet {
 public:
  PollSet() = default;

  void Reserve(size_t count) { m_vEntries.reserve(count); }
  // Forgets every entry; indexes start again at 0.
  void Clear() { m_vEntries.clear(); }
  size_t Size() const { return m_vEntries.size(); }

  // A socket without a descriptor is added as an entry that is never ready.
  size_t AddSocket(const Socket &socket);
  // An invalid event is added as an entry that is never ready.
  size_t AddEvent(const Event &event);

  // Waits up to timeout (nullopt: for ever) until an entry is ready:
  // value = how many entries are ready, 0 when the time-out passed. An
  // interrupted wait resumes with the time left. A socket is ready when a
  // datagram waits or an error is pending on it (a read then reports the
  // error); an event when it is set (an auto-reset event is not consumed:
  // call Event::ConsumeSignal). Fails with the Winsock number of the
  // system's failure (10022 for more entries than the system allows).
  SocketResult Wait(WaitTimeout timeout);

  // Whether entry index was ready after the last Wait (false for an index
  // out of range, and before the first Wait).
  bool IsReady(size_t index) const;

 private:
  // Laid out as the system's pollfd (checked in the backend), so the
  // vector is handed to poll() as it is.
  struct Entry {
    NativeHandle fd;
    short events;
    short revents;
  };
  std::vector<Entry> m_vEntries;
};

// Makes socket non-blocking (true) or blocking again (false): a read with
// nothing waiting and a send with a full buffer then fail with 10035
// (WSAEWOULDBLOCK) instead of waiting. 0 or the Winsock number; 10038
// when the socket has no descriptor.
[[nodiscard]] V2PLATFORM_API uint32_t SetNonBlocking(Socket &socket, bool nonBlocking);

// The process's soft limit on open descriptors (RLIMIT_NOFILE); 1024 when
// the system does not say, and at most 1 << 20.
V2PLATFORM_API size_t DescriptorLimit();

}  // namespace platform
