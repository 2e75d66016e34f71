// Moving and destroying a platform::Event: its holder closes the handle
// (the eventfd, the kernel event), whichever system's it is.
#include <platform/event.h>

#include <utility>

namespace platform {

Event::~Event() = default;

Event::Event(Event &&other) noexcept : m_hFd(std::move(other.m_hFd)), m_eReset(other.m_eReset) {}

Event &Event::operator=(Event &&other) noexcept {
  if (this != &other) {
    m_hFd = std::move(other.m_hFd);
    m_eReset = other.m_eReset;
  }
  return *this;
}

}  // namespace platform
