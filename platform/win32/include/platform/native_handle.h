// The system handle of an open socket, event, mutex, file or device on
// Windows, pointer-wide (a SOCKET or a kernel HANDLE), and
// UniqueNativeHandle, the one holder that owns it and closes it with the
// call its kind needs: closesocket for a socket, CloseHandle for a kernel
// object, IcmpCloseHandle for an ICMP handle.
#pragma once

#include <platform/export.h>

#include <cstdint>

namespace platform {

using NativeHandle = std::uintptr_t;
// INVALID_SOCKET, and INVALID_HANDLE_VALUE seen as a number.
inline constexpr NativeHandle kInvalidNativeHandle = ~NativeHandle{0};

// How a held handle is closed.
enum class NativeHandleKind : uint8_t {
  Kernel,  // CloseHandle: events, mutexes, files, devices
  Socket,  // closesocket
  Icmp,    // IcmpCloseHandle
};

// Owns one handle (or none) and closes it when destroyed or reset.
// Move-only; not thread-safe (one owner at a time).
class V2PLATFORM_API UniqueNativeHandle {
 public:
  UniqueNativeHandle() = default;
  // Takes handle of kind; kInvalidNativeHandle and 0 (the null HANDLE the
  // kernel-object calls fail with) both mean none.
  UniqueNativeHandle(NativeHandle handle, NativeHandleKind kind) { Reset(handle, kind); }
  ~UniqueNativeHandle() { Reset(); }
  UniqueNativeHandle(UniqueNativeHandle &&other) noexcept : m_eKind(other.m_eKind) { m_h = other.Release(); }
  UniqueNativeHandle &operator=(UniqueNativeHandle &&other) noexcept {
    if (this != &other) {
      const NativeHandleKind kind = other.m_eKind;
      Reset(other.Release(), kind);
    }
    return *this;
  }
  UniqueNativeHandle(const UniqueNativeHandle &) = delete;
  UniqueNativeHandle &operator=(const UniqueNativeHandle &) = delete;

  NativeHandle Get() const { return m_h; }
  NativeHandleKind Kind() const { return m_eKind; }
  bool IsValid() const { return m_h != kInvalidNativeHandle; }

  // Closes the held handle (if any) and takes handle of kind. Returns 0,
  // or the system's error number of a close that failed (the handle is
  // given up either way).
  uint32_t Reset(NativeHandle handle = kInvalidNativeHandle,
                 NativeHandleKind kind = NativeHandleKind::Kernel);

  // Gives the handle up without closing it; the holder is empty after.
  NativeHandle Release() {
    const NativeHandle handle = m_h;
    m_h = kInvalidNativeHandle;
    return handle;
  }

 private:
  NativeHandle m_h = kInvalidNativeHandle;
  NativeHandleKind m_eKind = NativeHandleKind::Kernel;
};

}  // namespace platform
