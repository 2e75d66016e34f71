// Whole-file reads and writes, and existence checks, with the failures
// given as the Windows error numbers the library reports.
#pragma once

#include <platform/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// ERROR_FILE_TOO_LARGE: the file holds more than the reader allows.
inline constexpr uint32_t kErrorFileTooLarge = 223;

// Reads the whole file into out (replacing its content) when it holds at
// most maxBytes. Returns 0, or a Windows error number: 2 (the file or a
// directory on its path is missing), 5 (access denied, also for a
// directory), 223 (more than maxBytes), or the mapping of another errno.
// out is empty on failure.
V2PLATFORM_API uint32_t ReadWholeFile(const std::string &path, size_t maxBytes, std::vector<uint8_t> &out);

// Creates or truncates the file and writes size bytes. makeWritable first
// gives the owner write permission on an existing file that lacks it (the
// Windows "normal attributes" of a read-only file). New files get mode 0666
// less the process's umask. Returns 0 or a Windows error number.
V2PLATFORM_API uint32_t WriteWholeFile(const std::string &path, const void *data, size_t size,
                                       bool makeWritable);

// Whether path names an existing regular file (links followed).
V2PLATFORM_API bool RegularFileExists(const std::string &path);

}  // namespace platform
