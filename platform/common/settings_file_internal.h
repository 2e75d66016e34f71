// The settings file as each backend's file system shows it: what is at the
// path and what identifies its version (so the cache is re-read when the
// file is replaced or changed), and reading its text. stat and an ifstream
// on Linux, the file's information and ReadFile on Windows.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class SettingsFileKind {
  Missing,       // nothing at the path: the defaults
  Unexaminable,  // the path could not be examined (strError says why)
  Directory,
  Other,  // a device, pipe or socket
  Regular,
};

struct SettingsFileIdentity {
  SettingsFileKind eKind = SettingsFileKind::Missing;
  std::string strError;  // the system's text of why it could not be examined
  uint64_t volume = 0;   // device / volume serial number
  uint64_t fileId = 0;   // inode / file index
  int64_t size = 0;
  int64_t modifiedNs = 0;  // last modification, ns since the system's epoch

  bool operator==(const SettingsFileIdentity &) const = default;
};

// What is at path (links followed).
SettingsFileIdentity IdentifySettingsFile(const std::string &path);

// Reads at most limit bytes of the file into text. False with the system's
// text of the failure in error.
bool ReadSettingsFileText(const std::string &path, size_t limit, std::string &text, std::string &error);

}  // namespace platform
