// Host environment values, read by the platform layer.
#include <v2util/hostenvironment.h>

#include <platform/process_environment.h>

std::optional<std::string> HostEnvironmentValue(std::string_view name) {
  return platform::EnvironmentValue(name);
}

bool HostDescriptorIsOpen(int fd) {
  return platform::DescriptorIsOpen(fd);
}
