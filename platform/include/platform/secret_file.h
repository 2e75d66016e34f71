// Small secret files of the current user (key material): read only when
// private to the user, created atomically so that racing processes agree
// on one content.
#pragma once

#include <platform/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class SecretFileStatus {
  Ok,
  Missing,     // no file at the path
  Exists,      // CreateSecretFile: another file is already at the path
  NotPrivate,  // not a regular file, not owned by the effective user, or
               // readable/writable by group or others, or a symbolic link
  WrongSize,   // larger than the caller's limit
  IoError,     // any other failure of the system calls
};

// Reads the file at path into content when it is a regular file (not a
// symbolic link), owned by the effective user, with no permission bits for
// group or others, and at most maxSize bytes long. On any other status
// content is empty. The caller should wipe content after use.
V2PLATFORM_API SecretFileStatus ReadSecretFile(const std::string &path, size_t maxSize,
                                               std::vector<uint8_t> &content);

// Publishes size bytes at path with mode 0600, unless a file is already
// there: the bytes are written and flushed to a temporary file in the same
// directory, which is then linked to path without replacing anything, so a
// reader never sees a partial file and of two racing creators exactly one
// wins (the other gets Exists). The directory must exist.
V2PLATFORM_API SecretFileStatus CreateSecretFile(const std::string &path, const uint8_t *data, size_t size);

}  // namespace platform
