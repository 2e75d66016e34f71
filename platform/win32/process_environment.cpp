// Environment values and inherited C runtime descriptors on Windows.
#include <platform/process_environment.h>

#include <platform/paths.h>

#include <io.h>

namespace platform {

std::optional<std::string> EnvironmentValue(std::string_view name) {
  std::string value = EnvironmentValue(std::string(name).c_str());
  if (value.empty()) return std::nullopt;
  return value;
}

// A descriptor of the C runtime is open when it has a system handle.
bool DescriptorIsOpen(int fd) {
  return fd >= 0 && _get_osfhandle(fd) != -1;
}

}  // namespace platform
