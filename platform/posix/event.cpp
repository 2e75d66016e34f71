// Events over eventfd. The counter is the signal: non-zero means set. A
// manual-reset event is cleared only by Reset (which drains the counter);
// an auto-reset waiter takes the signal by reading the counter, and a
// waiter whose read finds it empty lost the race and waits on.
#include <platform/event.h>

#include "deadline_internal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

namespace platform {

namespace {

// Reads (and so zeroes) the counter; true when it was non-zero.
bool Drain(int fd) {
  uint64_t count = 0;
  for (;;) {
    const ssize_t n = read(fd, &count, sizeof count);
    if (n == static_cast<ssize_t>(sizeof count)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;  // EAGAIN: the counter was already 0
  }
}

}  // namespace

Event::Event(EventReset reset, bool initiallySet)
    : m_hFd(eventfd(initiallySet ? 1u : 0u, EFD_CLOEXEC | EFD_NONBLOCK)), m_eReset(reset) {}

bool Event::Set() {
  if (!m_hFd.IsValid()) return false;
  const uint64_t one = 1;
  for (;;) {
    const ssize_t n = write(m_hFd.Get(), &one, sizeof one);
    if (n == static_cast<ssize_t>(sizeof one)) return true;
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: the counter is at its maximum, so the event is set anyway.
    return n < 0 && errno == EAGAIN;
  }
}

bool Event::Reset() {
  if (!m_hFd.IsValid()) return false;
  Drain(m_hFd.Get());
  return true;
}

bool Event::IsSet() const {
  if (!m_hFd.IsValid()) return false;
  pollfd pfd{m_hFd.Get(), POLLIN, 0};
  int n;
  do {
    n = poll(&pfd, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n == 1 && (pfd.revents & POLLIN) != 0;
}

bool Event::ConsumeSignal() {
  if (!m_hFd.IsValid()) return false;
  if (m_eReset == EventReset::Manual) return IsSet();
  return Drain(m_hFd.Get());
}

bool Event::Wait(uint32_t timeoutMs) {
  Event *self = this;
  return WaitForAnyEvent(std::span<Event *const>(&self, 1), timeoutMs) == 0;
}

int WaitForAnyEvent(std::span<Event *const> events, uint32_t timeoutMs) {
  if (events.empty()) return kWaitAnyFailed;
  std::vector<pollfd> fds;
  fds.reserve(events.size());
  for (Event *event : events) {
    if (event == nullptr || !event->IsValid()) return kWaitAnyFailed;
    fds.push_back(pollfd{event->PollFd(), POLLIN, 0});
  }
  const detail::Deadline deadline(timeoutMs);
  for (;;) {
    const int n = poll(fds.data(), fds.size(), deadline.PollTimeout());
    if (n < 0) {
      if (errno == EINTR) continue;
      return kWaitAnyFailed;
    }
    if (n == 0) {
      if (deadline.Expired()) return kWaitAnyTimeout;
      continue;
    }
    // The lowest readable index whose signal we get wins; a manual event
    // that poll saw readable counts as signalled at that moment.
    for (size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0) return kWaitAnyFailed;
      if ((fds[i].revents & POLLIN) == 0) continue;
      if (events[i]->GetReset() == EventReset::Manual || events[i]->ConsumeSignal()) {
        return static_cast<int>(i);
      }
    }
    // Every auto-reset signal went to another waiter: wait on.
  }
}

}  // namespace platform
