// Protection for the current user on POSIX: AES-256-GCM blobs under a
// random key in a file private to the user.
#include <platform/user_protection.h>

#include <platform/crypto_api.h>
#include <platform/paths.h>
#include <platform/secret_file.h>

#include <climits>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr uint8_t kBlobHeader[kProtectedHeaderSize] = {'V', '2', 'E', 1};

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
    if (!m_vBytes.empty()) WipeMemory(m_vBytes.data(), m_vBytes.size());
    m_vBytes.clear();
  }

 private:
  std::vector<uint8_t> m_vBytes;
};

struct CipherContextFree {
  const CryptoApi *crypto;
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
bool LoadKey(const CryptoApi &crypto, const std::string &path, bool create, KeyMaterial &key) {
  SecretFileStatus status = ReadSecretFile(path, kProtectionKeySize, key.Bytes());
  if (status == SecretFileStatus::Missing && create) {
    const std::string dir = ParentDirectory(path);
    if (!dir.empty() && !MakeDirectories(dir, 0700)) return false;
    KeyMaterial fresh;
    fresh.Bytes().resize(kProtectionKeySize);
    if (crypto.RAND_bytes(fresh.Bytes().data(), static_cast<int>(fresh.Size())) != 1) return false;
    status = CreateSecretFile(path, fresh.Data(), fresh.Size());
    if (status != SecretFileStatus::Ok && status != SecretFileStatus::Exists) {
      return false;
    }
    status = ReadSecretFile(path, kProtectionKeySize, key.Bytes());
  }
  if (status != SecretFileStatus::Ok || key.Size() != kProtectionKeySize) {
    key.Wipe();
    return false;
  }
  return true;
}

// Overwrites and empties bytes that held key or plain text.
void Wipe(std::vector<uint8_t> &bytes) {
  if (!bytes.empty()) WipeMemory(bytes.data(), bytes.size());
  bytes.clear();
}

// The common failure exit of both directions: wipes out, answers false.
bool Fail(std::vector<uint8_t> &out) {
  Wipe(out);
  return false;
}

}  // namespace

bool ProtectForUser(const std::string &keyPlace, const uint8_t *data, size_t size,
                    std::vector<uint8_t> &blob) {
  blob.clear();
  if (size > static_cast<size_t>(INT_MAX) - kProtectedOverhead || (size > 0 && data == nullptr)) return false;
  // Without libcrypto nothing can be encrypted (and no key is made).
  const CryptoApi *crypto = CryptoOrNull();
  if (crypto == nullptr) return false;
  KeyMaterial key;
  if (!LoadKey(*crypto, keyPlace, true, key)) return false;

  // Header and fresh nonce first; the header is also the additional data.
  blob.resize(kProtectedOverhead + size);
  uint8_t *const nonce = blob.data() + kProtectedHeaderSize;
  uint8_t *const cipherText = nonce + kProtectedNonceSize;
  uint8_t *const tag = cipherText + size;
  std::memcpy(blob.data(), kBlobHeader, kProtectedHeaderSize);
  if (crypto->RAND_bytes(nonce, static_cast<int>(kProtectedNonceSize)) != 1) return Fail(blob);

  CipherContext ctx(crypto->EVP_CIPHER_CTX_new(), CipherContextFree{crypto});
  int len = 0;
  if (!ctx ||
      crypto->EVP_EncryptInit_ex(ctx.get(), crypto->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      crypto->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kProtectedNonceSize),
                                  nullptr) != 1 ||
      crypto->EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.Data(), nonce) != 1 ||
      crypto->EVP_EncryptUpdate(ctx.get(), nullptr, &len, blob.data(),
                                static_cast<int>(kProtectedHeaderSize)) != 1) {
    return Fail(blob);
  }
  if (size > 0 && crypto->EVP_EncryptUpdate(ctx.get(), cipherText, &len, data, static_cast<int>(size)) != 1) {
    return Fail(blob);
  }
  if (crypto->EVP_EncryptFinal_ex(ctx.get(), cipherText + size, &len) != 1 ||
      crypto->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kProtectedTagSize),
                                  tag) != 1) {
    return Fail(blob);
  }
  return true;
}

bool UnprotectForUser(const std::string &keyPlace, const uint8_t *blob, size_t size,
                      std::vector<uint8_t> &plain) {
  plain.clear();
  if (blob == nullptr || size < kProtectedOverhead || size > static_cast<size_t>(INT_MAX)) return false;
  if (std::memcmp(blob, kBlobHeader, kProtectedHeaderSize) != 0) return false;
  const CryptoApi *crypto = CryptoOrNull();
  if (crypto == nullptr) return false;
  KeyMaterial key;
  if (!LoadKey(*crypto, keyPlace, false, key)) return false;

  const uint8_t *const nonce = blob + kProtectedHeaderSize;
  const uint8_t *const cipherText = nonce + kProtectedNonceSize;
  const size_t textSize = size - kProtectedOverhead;
  // The tag is passed to OpenSSL through a non-const pointer.
  uint8_t tag[kProtectedTagSize];
  std::memcpy(tag, cipherText + textSize, kProtectedTagSize);

  plain.resize(textSize);
  CipherContext ctx(crypto->EVP_CIPHER_CTX_new(), CipherContextFree{crypto});
  int len = 0;
  if (!ctx ||
      crypto->EVP_DecryptInit_ex(ctx.get(), crypto->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      crypto->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kProtectedNonceSize),
                                  nullptr) != 1 ||
      crypto->EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.Data(), nonce) != 1 ||
      crypto->EVP_DecryptUpdate(ctx.get(), nullptr, &len, blob, static_cast<int>(kProtectedHeaderSize)) !=
          1) {
    return Fail(plain);
  }
  if (textSize > 0 &&
      crypto->EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipherText, static_cast<int>(textSize)) != 1) {
    return Fail(plain);
  }
  // The tag check: any changed byte of header, nonce, text or tag, or
  // another key, fails here and the partial plain text is wiped.
  if (crypto->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kProtectedTagSize),
                                  tag) != 1 ||
      crypto->EVP_DecryptFinal_ex(ctx.get(), plain.data() + textSize, &len) != 1) {
    return Fail(plain);
  }
  return true;
}

}  // namespace platform
