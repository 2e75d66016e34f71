// The messages locale from the environment, in POSIX precedence.
#include <platform/locale.h>

#include <cstdlib>

namespace platform {

std::string MessagesLocaleName() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(name);
    if (value && *value) return value;
  }
  return std::string();
}

}  // namespace platform
