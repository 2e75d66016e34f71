// The user's login name through GetUserNameW.
#include <platform/user.h>

#include <windows.h>

#include <lmcons.h>

#include "wide_text.h"

namespace platform {

std::optional<std::string> CurrentUserName() {
  wchar_t name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  if (!GetUserNameW(name, &size) || size == 0) return std::nullopt;
  // size counts the terminating NUL.
  return win32::Narrow(std::wstring_view(name, size - 1));
}

}  // namespace platform
