// The messages locale from the environment, in POSIX precedence.
#include <platform/locale.h>

#include <platform/process_environment.h>

namespace platform {

std::string MessagesLocaleName() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = EnvironmentValue(name).value_or(std::string());
    if (!value.empty()) return value;
  }
  return std::string();
}

}  // namespace platform
