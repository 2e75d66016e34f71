// PollSet over poll(2), the O_NONBLOCK switch and the descriptor limit.
#include <platform/poll_set.h>

#include <platform/errno_map.h>
#include <platform/event.h>

#include "../common/wait_milliseconds_internal.h"
#include "socket_access.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

namespace platform {

namespace {

// Used when the limit cannot be read; the next constant, 1048576, caps an unlimited or very large
// one.
constexpr size_t kFallbackDescriptorLimit = 1024;
constexpr size_t kMaxDescriptorLimit = size_t{1} << 20;

}  // namespace

// The returned index is the entry's position, to be passed to IsReady after Wait. The entry holds
// just the descriptor's number, so it does not keep the socket open.
size_t PollSet::AddSocket(const Socket &socket) {
  m_vEntries.push_back(Entry{SocketAccess::Fd(socket), POLLIN, 0});
  return m_vEntries.size() - 1;
}

size_t PollSet::AddEvent(const Event &event) {
  // poll() skips negative descriptors, so an invalid event never wakes it.
  m_vEntries.push_back(Entry{event.IsValid() ? event.PollFd() : -1, POLLIN, 0});
  return m_vEntries.size() - 1;
}

SocketResult PollSet::Wait(WaitTimeout timeout) {
  // The entries are handed to poll() as a pollfd array by a cast, so size and field offsets must
  // match exactly.
  static_assert(sizeof(Entry) == sizeof(pollfd));
  static_assert(offsetof(Entry, fd) == offsetof(pollfd, fd));
  static_assert(offsetof(Entry, events) == offsetof(pollfd, events));
  static_assert(offsetof(Entry, revents) == offsetof(pollfd, revents));
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, before the loop, so a wait resumed after a signal does not start
  // its full time again. An empty timeout has no deadline.
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  // A poll() that fails may leave revents as it was; clearing it keeps IsReady from reporting the
  // result of an earlier Wait.
  for (Entry &entry : m_vEntries) entry.revents = 0;
  for (;;) {
    const int ready = poll(reinterpret_cast<pollfd *>(m_vEntries.data()), m_vEntries.size(),
                           WaitMilliseconds(timeout, deadline));
    // Zero means that the time ran out; a positive number counts the entries with events.
    if (ready >= 0) return {ready, 0};
    if (errno != EINTR) return {-1, WinsockErrorFromErrno(errno, SocketKind::Datagram)};
    for (Entry &entry : m_vEntries) entry.revents = 0;
  }
}

bool PollSet::IsReady(size_t index) const {
  if (index >= m_vEntries.size()) return false;
  // poll() reports errors, hang-ups and invalid descriptors without being asked. They count as
  // ready, so the caller goes on to the socket and meets the failure there instead of waiting on.
  return (m_vEntries[index].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

uint32_t SetNonBlocking(Socket &socket, bool nonBlocking) {
  const int fd = SocketAccess::Fd(socket);
  if (fd < 0) return kWsaEnotsock;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return WinsockErrorFromErrno(errno, SocketKind::Datagram);
  // F_SETFL replaces the whole set of status flags, so the new value is built from the current
  // one, and the call is skipped when nothing changes.
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && fcntl(fd, F_SETFL, wanted) != 0)
    return WinsockErrorFromErrno(errno, SocketKind::Datagram);
  return 0;
}

size_t DescriptorLimit() {
  rlimit limit{};
  // If getrlimit fails, limit keeps its zeros, so the inner test picks the fallback. A soft limit
  // of 4096 is returned as it is.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return limit.rlim_cur == RLIM_INFINITY ? kMaxDescriptorLimit : kFallbackDescriptorLimit;
  }
  return std::min<size_t>(static_cast<size_t>(limit.rlim_cur), kMaxDescriptorLimit);
}

}  // namespace platform
