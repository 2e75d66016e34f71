// DataEncrypter: reversible per-user protection of small blobs (stored
// sign-in data). On Linux AES-256-GCM with a random key private to the
// user; on Windows DPAPI, which keeps the key in the user's profile.
#pragma once

#include <v2util/bytebuffer.h>
#include <v2util/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Blob layout on Linux (version 1), all of it authenticated:
//   4 bytes  magic "V2E" and the version byte 1 (also the GCM additional data)
//  12 bytes  random nonce, fresh for every blob
//   n bytes  ciphertext, as long as the plain text
//  16 bytes  GCM tag
// The key is 32 random bytes in a file of mode 0600 (by default
// <user data directory>/datakey, directory mode 0700), created on the first
// encryption. A blob decrypts only with the key file it was made with, so
// only for the same user; any changed byte makes decryption fail. On
// Windows the blob is DPAPI's, and the key file's path is only its
// entropy: a blob made for one path does not decrypt for another.
//
// An instance holds only the key file's path; the key is read for each call
// and wiped from memory afterwards. Instances are independent and may be
// used from several threads at once; concurrent processes agree on one key
// (the first creator wins, the others read its file). Failures are return
// values only: no error-store code is set and nothing is logged.
class V2UTIL_API DataEncrypter {
 public:
  // Largest plain text accepted (the stored blobs are a few hundred bytes).
  static constexpr size_t kMaxPlainSize = 16u * 1024u * 1024u;
  static constexpr size_t kHeaderSize = 4;
  static constexpr size_t kNonceSize = 12;
  static constexpr size_t kTagSize = 16;
  static constexpr size_t kOverhead = kHeaderSize + kNonceSize + kTagSize;
  static constexpr size_t kKeySize = 32;

  // Uses the current user's key file in the user data directory.
  DataEncrypter();
  // Uses the key file at keyFilePath (its directory is created 0700 when
  // missing). For tests and for callers that keep keys elsewhere.
  explicit DataEncrypter(std::string keyFilePath);

  // The key file this instance uses.
  const std::string &GetKeyFilePath() const { return m_strKeyFilePath; }

  // Encrypts size bytes at data (data may be null when size is 0; empty
  // input gives a valid blob of kOverhead bytes). Creates the key file when
  // it does not exist yet. Fills blob and returns true; returns false with
  // blob empty when size exceeds kMaxPlainSize, the key file cannot be
  // created or is refused (readable or writable by group or others, owned
  // by another user, a symbolic link or not a regular file, not exactly
  // kKeySize bytes long; a refused file is never replaced), or the cipher
  // fails.
  bool EncryptBytes(const uint8_t *data, size_t size, std::vector<uint8_t> &blob) const;
  bool EncryptBytes(const std::vector<uint8_t> &plain, std::vector<uint8_t> &blob) const;
  // The blob, or an empty vector on failure.
  std::vector<uint8_t> EncryptBytes(const std::vector<uint8_t> &plain) const;
  std::vector<uint8_t> EncryptBytes(const std::string &plain) const;
  bool EncryptBytes(const ByteBuffer &plain, ByteBuffer &blob) const;
  ByteBuffer EncryptBytes(const ByteBuffer &plain) const;

  // Decrypts a blob made by EncryptBytes with the same key file. Fills plain
  // and returns true; returns false with plain empty when the blob is too
  // short or too long, has another magic or version, was changed in any
  // byte, was made with another key, or when the key file is missing or
  // not private. Never creates a key file.
  bool DecryptBytes(const uint8_t *blob, size_t size, std::vector<uint8_t> &plain) const;
  bool DecryptBytes(const std::vector<uint8_t> &blob, std::vector<uint8_t> &plain) const;
  // The plain text, or an empty vector on failure (so an empty plain text
  // cannot be told from a failure in this form; use the bool form for that).
  std::vector<uint8_t> DecryptBytes(const std::vector<uint8_t> &blob) const;
  bool DecryptBytes(const ByteBuffer &blob, ByteBuffer &plain) const;
  ByteBuffer DecryptBytes(const ByteBuffer &blob) const;

 private:
  std::string m_strKeyFilePath;
};
