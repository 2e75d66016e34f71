// DataEncrypter: per-user protection of small blobs, through the platform
// (AES-256-GCM under a per-user key file, or DPAPI on Windows).
#include <v2util/dataencrypter.h>

#include <platform/crypto_api.h>
#include <platform/paths.h>
#include <platform/user_protection.h>

namespace {

constexpr const char *kKeyFileName = "/datakey";

// Overwrites and empties bytes that held plain text.
void Wipe(std::vector<uint8_t> &bytes) {
  if (!bytes.empty()) platform::WipeMemory(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace

static_assert(DataEncrypter::kHeaderSize == platform::kProtectedHeaderSize &&
              DataEncrypter::kNonceSize == platform::kProtectedNonceSize &&
              DataEncrypter::kTagSize == platform::kProtectedTagSize &&
              DataEncrypter::kKeySize == platform::kProtectionKeySize);

DataEncrypter::DataEncrypter() : m_strKeyFilePath(platform::UserDataDirectory() + kKeyFileName) {}

DataEncrypter::DataEncrypter(std::string keyFilePath) : m_strKeyFilePath(std::move(keyFilePath)) {}

bool DataEncrypter::EncryptBytes(const uint8_t *data, size_t size, std::vector<uint8_t> &blob) const {
  blob.clear();
  if (size > kMaxPlainSize || (size > 0 && data == nullptr)) return false;
  return platform::ProtectForUser(m_strKeyFilePath, data, size, blob);
}

bool DataEncrypter::EncryptBytes(const std::vector<uint8_t> &plain, std::vector<uint8_t> &blob) const {
  return EncryptBytes(plain.data(), plain.size(), blob);
}

std::vector<uint8_t> DataEncrypter::EncryptBytes(const std::vector<uint8_t> &plain) const {
  std::vector<uint8_t> blob;
  EncryptBytes(plain.data(), plain.size(), blob);
  return blob;
}

std::vector<uint8_t> DataEncrypter::EncryptBytes(const std::string &plain) const {
  std::vector<uint8_t> blob;
  EncryptBytes(reinterpret_cast<const uint8_t *>(plain.data()), plain.size(), blob);
  return blob;
}

bool DataEncrypter::DecryptBytes(const uint8_t *blob, size_t size, std::vector<uint8_t> &plain) const {
  plain.clear();
  if (blob == nullptr || size > kMaxPlainSize + kOverhead) return false;
  return platform::UnprotectForUser(m_strKeyFilePath, blob, size, plain);
}

bool DataEncrypter::DecryptBytes(const std::vector<uint8_t> &blob, std::vector<uint8_t> &plain) const {
  return DecryptBytes(blob.data(), blob.size(), plain);
}

std::vector<uint8_t> DataEncrypter::DecryptBytes(const std::vector<uint8_t> &blob) const {
  std::vector<uint8_t> plain;
  DecryptBytes(blob.data(), blob.size(), plain);
  return plain;
}

// ---- ByteBuffer forms ----------------------------------------------------

bool DataEncrypter::EncryptBytes(const ByteBuffer &plain, ByteBuffer &blob) const {
  std::vector<uint8_t> out;
  blob.Empty();
  return EncryptBytes(plain.getLpbyte(), plain.getDword(), out) && blob.appendLpbyte(out.data(), out.size());
}

ByteBuffer DataEncrypter::EncryptBytes(const ByteBuffer &plain) const {
  ByteBuffer blob;
  EncryptBytes(plain, blob);
  return blob;
}

bool DataEncrypter::DecryptBytes(const ByteBuffer &blob, ByteBuffer &plain) const {
  std::vector<uint8_t> out;
  plain.Empty();
  const bool ok =
      DecryptBytes(blob.getLpbyte(), blob.getDword(), out) && plain.appendLpbyte(out.data(), out.size());
  Wipe(out);
  return ok;
}

ByteBuffer DataEncrypter::DecryptBytes(const ByteBuffer &blob) const {
  ByteBuffer plain;
  DecryptBytes(blob, plain);
  return plain;
}

// The class constants are defined here too, so that v2utilZY.dll exports
// them: MinGW imports a constant of an imported class as data whenever a
// caller binds it to a reference.
constexpr size_t DataEncrypter::kMaxPlainSize;
constexpr size_t DataEncrypter::kHeaderSize;
constexpr size_t DataEncrypter::kNonceSize;
constexpr size_t DataEncrypter::kTagSize;
constexpr size_t DataEncrypter::kOverhead;
constexpr size_t DataEncrypter::kKeySize;
