// What identifies one version of the settings file, so the cache is
// re-read when the file is replaced or changed: each backend reads it from
// its own file system (stat on Linux, the file's information on Windows).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct SettingsFileIdentity {
  bool bExists = false;  // a regular file (not a directory) is at the path
  uint64_t volume = 0;   // device / volume serial number
  uint64_t fileId = 0;   // inode / file index
  int64_t size = 0;
  int64_t modifiedNs = 0;  // last modification, ns since the system's epoch

  bool operator==(const SettingsFileIdentity &) const = default;
};

// The identity of the file at path (links followed); bExists false when
// there is none or it cannot be examined.
SettingsFileIdentity IdentifySettingsFile(const std::string &path);

}  // namespace platform
