// UniqueNativeHandle: closing the handle it holds with the call of its kind.
#include <platform/native_handle.h>

#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <icmpapi.h>

namespace platform {

// Closes the held handle by its stored kind, then stores the new handle and kind; an empty holder
// closes nothing.
uint32_t UniqueNativeHandle::Reset(NativeHandle handle, NativeHandleKind kind) {
  uint32_t error = 0;
  if (IsValid()) {
    // m_eKind still describes the old handle here, so it must not change before the close.
    switch (m_eKind) {
      case NativeHandleKind::Kernel:
        if (!CloseHandle(reinterpret_cast<HANDLE>(m_h))) error = GetLastError();
        break;
      case NativeHandleKind::Socket:
        if (closesocket(static_cast<SOCKET>(m_h)) != 0) error = static_cast<uint32_t>(WSAGetLastError());
        break;
      case NativeHandleKind::Icmp:
        if (!IcmpCloseHandle(reinterpret_cast<HANDLE>(m_h))) error = GetLastError();
        break;
    }
  }
  // A null HANDLE, as from a failed CreateMutexW, becomes kInvalidNativeHandle, so IsValid() needs
  // one comparison.
  m_h = handle == 0 ? kInvalidNativeHandle : handle;
  m_eKind = kind;
  return error;
}

}  // namespace platform
