// The messages locale: the environment's POSIX names when set (as under a
// POSIX shell or wine), else the user's default locale ("de-DE" given as
// "de_DE").
#include <platform/locale.h>

#include <windows.h>

#include <platform/process_environment.h>

#include "wide_text.h"

namespace platform {

std::string MessagesLocaleName() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = EnvironmentValue(name);
    if (value) return *value;
  }
  wchar_t buffer[LOCALE_NAME_MAX_LENGTH];
  const int n = GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH);
  if (n <= 1) return std::string();
  std::string text = win32::Narrow(std::wstring_view(buffer, static_cast<size_t>(n - 1)));
  for (char &c : text) {
    if (c == '-') c = '_';
  }
  return text;
}

}  // namespace platform
