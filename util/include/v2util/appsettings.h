// AppSettings: the library's settings as programs over it see them. Values
// come from an in-process override, then the settings file
// (/etc/v2coms/settings.conf or $V2COMS_SETTINGS), then the documented
// defaults; secrets have no default. Nothing here logs a value.
#pragma once

#include <v2util/export.h>

#include <optional>
#include <string>
#include <string_view>

class V2UTIL_API AppSettings {
 public:
  // The value of key, or nothing when it is neither overridden, in the file
  // nor defaulted. Thread-safe.
  static std::optional<std::string> Get(std::string_view key);
  // Overrides key for this process (the command line's -u/-A/-X and
  // --setting key=value). Thread-safe.
  static void SetOverride(std::string_view key, std::string_view value);
  static void ClearOverrides();
  // Whether key names a secret (its value must never be shown).
  static bool IsSecret(std::string_view key);
  // The path of the settings file in use.
  static std::string FilePath();
};
