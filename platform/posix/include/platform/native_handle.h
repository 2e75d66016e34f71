// The system handle of an open file, socket, event or device on this
// platform, a file descriptor, and UniqueFd, the one holder that owns and
// closes it. The platform interfaces name NativeHandle and
// UniqueNativeHandle, so each backend (this folder, later platform/win32/
// with a SOCKET or a HANDLE) gives them its own width and closing call.
#pragma once

#include <platform/export.h>

namespace platform {

using NativeHandle = int;
inline constexpr NativeHandle kInvalidNativeHandle = -1;

// Owns one file descriptor (or none: -1) and closes it when destroyed or
// reset. Move-only; not thread-safe (one owner at a time).
class V2PLATFORM_API UniqueFd {
 public:
  UniqueFd() = default;
  // Takes fd (-1 for none).
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd &&other) noexcept : m_fd(other.Release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;

  int Get() const { return m_fd; }
  bool IsValid() const { return m_fd >= 0; }

  // Closes the held descriptor (if any) and takes fd. Returns 0, or the
  // errno of a close that failed (the descriptor is given up either way:
  // after close fails on Linux it is no longer the caller's).
  int Reset(int fd = -1);

  // Gives the descriptor up without closing it; the holder is empty after.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd = -1;
};

using UniqueNativeHandle = UniqueFd;

}  // namespace platform
