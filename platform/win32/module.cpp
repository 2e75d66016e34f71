// Module paths through GetModuleHandleExW and GetModuleFileNameW.
#include <platform/module.h>

#include <windows.h>

#include <vector>

#include "wide_text.h"

namespace platform {
namespace {

// An address inside this library, for ModulePathOf(nullptr).
void Anchor() {}

// Long paths can pass MAX_PATH; the buffer doubles up to this many units.
constexpr DWORD kMaxPathUnits = 32768;

}  // namespace

std::string ModulePathOf(const void *address) {
  if (!address) address = reinterpret_cast<const void *>(&Anchor);
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return std::string();
  }
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= kMaxPathUnits) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
