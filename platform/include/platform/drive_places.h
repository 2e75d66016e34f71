// Where removable drives are mounted: the ordered list of directories in
// which the library looks for files that a user brings on a drive.
#pragma once

#include <platform/export.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The directories named by the setting discovery.drive_paths, in order.
// The value is a ':'-separated list; empty entries are skipped. In an
// entry, "$USER" stands for the effective user's name, and a last path
// element "*" stands for every directory inside the one before it, in name
// order (hidden ones left out). While the setting has its built-in value,
// the list is kDefaultDrivePlaces: the mount points desktop systems give
// removable drives (udisks: /media/$USER/<label>, /run/media/$USER/<label>;
// usbmount and hand mounts: /media/<name>) and /mnt itself. At most
// kMaxDrivePlaces directories are returned.
inline constexpr char kDefaultDrivePlaces[] = "/media/$USER/*:/run/media/$USER/*:/media/*:/mnt";
inline constexpr size_t kMaxDrivePlaces = 256;
V2PLATFORM_API std::vector<std::string> RemovableDrivePlaces();

// The expansion above of one setting value (exposed for tests).
V2PLATFORM_API std::vector<std::string> ExpandDrivePlaces(std::string_view value);

}  // namespace platform
