// Environment values and inherited C runtime descriptors on Windows.
#include <platform/process_environment.h>

#include <windows.h>

#include <io.h>

#include <vector>

#include "wide_text.h"

namespace platform {

// Through the wide-character API, so that non-ASCII values arrive whole.
std::optional<std::string> EnvironmentValue(std::string_view name) {
  const std::wstring wideName = win32::Widen(name);
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed <= 1) return std::nullopt;
  std::vector<wchar_t> buffer(needed);
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), needed);
  if (n == 0 || n >= needed) return std::nullopt;
  return win32::Narrow(std::wstring_view(buffer.data(), n));
}

// A descriptor of the C runtime is open when it has a system handle.
bool DescriptorIsOpen(int fd) {
  return fd >= 0 && _get_osfhandle(fd) != -1;
}

}  // namespace platform
