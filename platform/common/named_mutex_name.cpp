// The lock-file name of a named mutex: the same encoding on every backend,
// so that a name can never step out of its directory or share a file with
// another name.
#include <platform/named_mutex.h>

#include <cstdint>

namespace platform {

namespace {

constexpr size_t kMaxEncodedName = 200;

// FNV-1a, to tell apart long names that share their first 184 bytes.
uint64_t NameHash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string NamedMutex::LockFileName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : name) {
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0x0F]);
    }
  }
  if (encoded.empty()) encoded.push_back('%');  // the empty name; no other name encodes to a lone '%'
  if (encoded.size() > kMaxEncodedName) {
    encoded.resize(kMaxEncodedName - 16);
    const uint64_t hash = NameHash(name);
    for (int shift = 60; shift >= 0; shift -= 4) encoded.push_back(kHex[(hash >> shift) & 0x0F]);
  }
  return encoded + ".lock";
}

}  // namespace platform
