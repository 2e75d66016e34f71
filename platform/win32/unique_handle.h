// platform::win32::UniqueHandle: owns a kernel HANDLE and closes it in its
// destructor; move-only. INVALID_HANDLE_VALUE and null both mean "none",
// as the functions that make handles use either.
#pragma once

#include <windows.h>

#include <utility>

namespace platform::win32 {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : m_h(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle &&other) noexcept : m_h(other.Release()) {}
  UniqueHandle &operator=(UniqueHandle &&other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle &) = delete;
  UniqueHandle &operator=(const UniqueHandle &) = delete;

  HANDLE Get() const { return m_h; }
  bool IsValid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
  // Closes the handle held and holds handle instead.
  void Reset(HANDLE handle = nullptr) {
    if (IsValid()) CloseHandle(m_h);
    m_h = handle;
  }
  // Gives the handle up without closing it.
  HANDLE Release() { return std::exchange(m_h, nullptr); }

 private:
  HANDLE m_h = nullptr;
};

}  // namespace platform::win32
