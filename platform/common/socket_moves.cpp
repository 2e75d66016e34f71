// Moving and destroying a platform::Socket: its holder closes the handle,
// whichever system's it is.
#include <platform/socket.h>

#include <utility>

namespace platform {

Socket::~Socket() = default;

Socket::Socket(Socket &&other) noexcept
    : m_hFd(std::move(other.m_hFd)), m_receiveTimeout(std::exchange(other.m_receiveTimeout, {})) {}

Socket &Socket::operator=(Socket &&other) noexcept {
  if (this != &other) {
    m_hFd = std::move(other.m_hFd);
    m_receiveTimeout = std::exchange(other.m_receiveTimeout, {});
  }
  return *this;
}

}  // namespace platform
