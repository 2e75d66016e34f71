// AppSettings: the library's settings as programs over it see them. Values
// come from an in-process override, then the settings file
// (/etc/v2coms/settings.conf or $V2COMS_SETTINGS), then the documented
// defaults; secrets have no default. Nothing here logs a value.
#pragma once

#include <v2util/export.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // Why the settings file in use (its path into path), or one of its
  // lines, was not used: a directory or another non-file, a file over
  // 1 MiB or one that cannot be read (uLine 0), a line without '=' or
  // without a key, or with a key not among KnownKeys (uLine from 1). The
  // text never holds a line's text, which may hold a secret. Empty when
  // the file was used whole or there is none. Thread-safe.
  struct Problem {
    size_t uLine = 0;
    std::string strProblem;
  };
  static std::vector<Problem> FileProblems(std::string &path);
};
