// Environment variables through GetEnvironmentVariableW.
#include "environment.h"

#include <windows.h>

#include <vector>

#include "wide_text.h"

namespace platform::win32 {

std::string EnvironmentValue(const char *name) {
  const std::wstring wideName = Widen(name);
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed <= 1) return std::string();
  std::vector<wchar_t> buffer(needed);
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), needed);
  if (n == 0 || n >= needed) return std::string();
  return Narrow(std::wstring_view(buffer.data(), n));
}

}  // namespace platform::win32
