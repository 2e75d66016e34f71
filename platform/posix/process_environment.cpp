// Environment values for the host programs' interfaces.
#include <platform/process_environment.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

// getenv needs a terminated string, which a string_view does not promise, hence the copy. A
// variable set to nothing counts as unset.
std::optional<std::string> EnvironmentValue(std::string_view name) {
  const std::string key(name);
  const char *value = std::getenv(key.c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool DescriptorIsOpen(int fd) {
  // Only EBADF proves the descriptor closed.
  return fd >= 0 && (fcntl(fd, F_GETFD) != -1 || errno != EBADF);
}

}  // namespace platform
