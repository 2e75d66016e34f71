// Protection of small blobs for the current user: a protected blob can be
// read again only by the same user, with the same key place.
//
// POSIX: AES-256-GCM under a random 32-byte key kept in the file keyPlace,
// private to the user (mode 0600, made with its directory on the first
// protection; racing processes agree on one key). Blob: the 4 bytes "V2E"
// and version 1 (also the GCM additional data), a fresh 12-byte nonce, the
// ciphertext, the 16-byte tag. A key file that is not private or not 32
// bytes long is refused, never replaced.
// Windows: DPAPI (CryptProtectData) under the user's profile, with keyPlace
// as the optional entropy, so blobs of two places are not interchangeable.
// Blob: the DPAPI blob's length (4 bytes, little-endian), the DPAPI blob.
//
// Both fail (false, output empty and any partial plain text wiped) when
// the blob was changed in any byte, was made for another user or place,
// or the cipher cannot run (no libcrypto). Thread-safe; nothing is logged.
#pragma once

#include <platform/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The POSIX blob layout.
inline constexpr size_t kProtectedHeaderSize = 4;
inline constexpr size_t kProtectedNonceSize = 12;
inline constexpr size_t kProtectedTagSize = 16;
inline constexpr size_t kProtectedOverhead = kProtectedHeaderSize + kProtectedNonceSize + kProtectedTagSize;
inline constexpr size_t kProtectionKeySize = 32;

// Protects size bytes at data (null when size is 0) into blob.
V2PLATFORM_API bool ProtectForUser(const std::string &keyPlace, const uint8_t *data, size_t size,
                                   std::vector<uint8_t> &blob);
// Reads a blob made by ProtectForUser with the same key place back into
// plain. Never creates a key.
V2PLATFORM_API bool UnprotectForUser(const std::string &keyPlace, const uint8_t *blob, size_t size,
                                     std::vector<uint8_t> &plain);

}  // namespace platform
