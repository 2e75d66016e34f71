// DataEncrypter: AES-256-GCM blobs under a per-user key file.
#include <v2util/dataencrypter.h>

#include <platform/crypto_api.h>
#include <platform/paths.h>
#include <platform/secret_file.h>

#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kBlobHeader[DataEncrypter::kHeaderSize] = {'V', '2', 'E', 1};
constexpr const char *kKeyFileName = "/datakey";

// Key bytes that are wiped when they go out of scope.
class KeyMaterial {
 public:
  KeyMaterial() = default;
  ~KeyMaterial() { Wipe(); }
  KeyMaterial(const KeyMaterial &) = delete;
  KeyMaterial &operator=(const KeyMaterial &) = delete;

  std::vector<uint8_t> &Bytes() { return m_vBytes; }
  const uint8_t *Data() const { return m_vBytes.data(); }
  size_t Size() const { return m_vBytes.size(); }
  void Wipe() {
    if (!m_vBytes.empty()) platform::WipeMemory(m_vBytes.data(), m_vBytes.size());
    m_vBytes.clear();
  }

 private:
  std::vector<uint8_t> m_vBytes;
};

struct CipherContextFree {
  const platform::CryptoApi *crypto;
  void operator()(EVP_CIPHER_CTX *ctx) const { crypto->EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::string ParentDirectory(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Reads the key at path into key. With create set, a missing key file is
// made first (a fresh random key); when another process creates it at the
// same moment, its key is the one read. A file of the wrong length or that
// is not private to the user is refused, never replaced.
bool LoadKey(const platform::CryptoApi &crypto, const std::string &path, bool create, KeyMaterial &key) {
  platform::SecretFileStatus status = platform::ReadSecretFile(path, DataEncrypter::kKeySize, key.Bytes());
  if (status == platform::SecretFileStatus::Missing && create) {
    const std::string dir = ParentDirectory(path);
    if (!dir.empty() && !platform::MakeDirectories(dir, 0700)) return false;
    KeyMaterial fresh;
    fresh.Bytes().resize(DataEncrypter::kKeySize);
    if (crypto.RAND_bytes(fresh.Bytes().data(), static_cast<int>(fresh.Size())) != 1) return false;
    status = platform::CreateSecretFile(path, fresh.Data(), fresh.Size());
    if (status != platform::SecretFileStatus::Ok && status != platform::SecretFileStatus::Exists) {
      return false;
    }
    status = platform::ReadSecretFile(path, DataEncrypter::kKeySize, key.Bytes());
  }
  if (status != platform::SecretFileStatus::Ok || key.Size() != DataEncrypter::kKeySize) {
    key.Wipe();
    return false;
  }
  return true;
}

// Overwrites and empties bytes that held key or plain text.
void Wipe(std::vector<uint8_t> &bytes) {
  if (!bytes.empty()) platform::WipeMemory(bytes.data(), bytes.size());
  bytes.clear();
}

// The common failure exit of both directions: wipes out, answers false.
bool Fail(std::vector<uint8_t> &out) {
  Wipe(out);
  return false;
}

}  // namespace

DataEncrypter::DataEncrypter() : m_strKeyFilePath(platform::UserDataDirectory() + kKeyFileName) {}

DataEncrypter::DataEncrypter(std::string keyFilePath) : m_strKeyFilePath(std::move(keyFilePath)) {}

bool DataEncrypter::EncryptBytes(const uint8_t *data, size_t size, std::vector<uint8_t> &blob) const {
  blob.clear();
  if (size > kMaxPlainSize || (size > 0 && data == nullptr)) return false;
  // Without libcrypto nothing can be encrypted (and no key is made).
  const platform::CryptoApi *crypto = platform::CryptoOrNull();
  if (crypto == nullptr) return false;
  KeyMaterial key;
  if (!LoadKey(*crypto, m_strKeyFilePath, true, key)) return false;

  // Header and fresh nonce first; the header is also the additional data.
  blob.resize(kOverhead + size);
  uint8_t *const nonce = blob.data() + kHeaderSize;
  uint8_t *const cipherText = nonce + kNonceSize;
  uint8_t *const tag = cipherText + size;
  std::memcpy(blob.data(), kBlobHeader, kHeaderSize);
  if (crypto->RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return Fail(blob);

  CipherContext ctx(crypto->EVP_CIPHER_CTX_new(), CipherContextFree{crypto});
  int len = 0;
  if (!ctx ||
      crypto->EVP_EncryptInit_ex(ctx.get(), crypto->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      crypto->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) !=
          1 ||
      crypto->EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.Data(), nonce) != 1 ||
      crypto->EVP_EncryptUpdate(ctx.get(), nullptr, &len, blob.data(), static_cast<int>(kHeaderSize)) != 1) {
    return Fail(blob);
  }
  if (size > 0 && crypto->EVP_EncryptUpdate(ctx.get(), cipherText, &len, data, static_cast<int>(size)) != 1) {
    return Fail(blob);
  }
  if (crypto->EVP_EncryptFinal_ex(ctx.get(), cipherText + size, &len) != 1 ||
      crypto->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return Fail(blob);
  }
  return true;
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
  if (blob == nullptr || size < kOverhead || size - kOverhead > kMaxPlainSize) return false;
  if (std::memcmp(blob, kBlobHeader, kHeaderSize) != 0) return false;
  const platform::CryptoApi *crypto = platform::CryptoOrNull();
  if (crypto == nullptr) return false;
  KeyMaterial key;
  if (!LoadKey(*crypto, m_strKeyFilePath, false, key)) return false;

  const uint8_t *const nonce = blob + kHeaderSize;
  const uint8_t *const cipherText = nonce + kNonceSize;
  const size_t textSize = size - kOverhead;
  // The tag is passed to OpenSSL through a non-const pointer.
  uint8_t tag[kTagSize];
  std::memcpy(tag, cipherText + textSize, kTagSize);

  plain.resize(textSize);
  CipherContext ctx(crypto->EVP_CIPHER_CTX_new(), CipherContextFree{crypto});
  int len = 0;
  if (!ctx ||
      crypto->EVP_DecryptInit_ex(ctx.get(), crypto->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      crypto->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) !=
          1 ||
      crypto->EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.Data(), nonce) != 1 ||
      crypto->EVP_DecryptUpdate(ctx.get(), nullptr, &len, blob, static_cast<int>(kHeaderSize)) != 1) {
    return Fail(plain);
  }
  if (textSize > 0 &&
      crypto->EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipherText, static_cast<int>(textSize)) != 1) {
    return Fail(plain);
  }
  // The tag check: any changed byte of header, nonce, text or tag, or
  // another key, fails here and the partial plain text is wiped.
  if (crypto->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      crypto->EVP_DecryptFinal_ex(ctx.get(), plain.data() + textSize, &len) != 1) {
    return Fail(plain);
  }
  return true;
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
