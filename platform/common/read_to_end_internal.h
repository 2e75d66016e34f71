// The bounded read of a whole file, the same on every backend over the
// backend's read (read, ReadFile).
#pragma once

#include <platform/file.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr size_t kReadChunk = 64 * 1024;

// Appends what readSome(buffer, size, got) gives until it reads nothing:
// to the end rather than trusting a file's size (files of /proc and /sys
// report 0, and a file may grow while it is read), and one byte past
// maxBytes tells that the file is too large. readSome answers 0 with got
// set, or the Windows number of its failure (it retries interrupted reads
// itself). Returns 0, kErrorFileTooLarge or that failure; out is cleared
// on failure.
template <typename ReadSome>
uint32_t ReadToEnd(size_t maxBytes, std::vector<uint8_t> &out, ReadSome readSome) {
  for (;;) {
    const size_t room = maxBytes - out.size();
    const size_t want = room < kReadChunk ? room + 1 : kReadChunk;
    const size_t at = out.size();
    out.resize(at + want);
    size_t got = 0;
    if (const uint32_t error = readSome(out.data() + at, want, got); error != 0) {
      out.clear();
      return error;
    }
    out.resize(at + got);
    if (got == 0) return 0;
    if (out.size() > maxBytes) {
      out.clear();
      return kErrorFileTooLarge;
    }
  }
}

}  // namespace platform
