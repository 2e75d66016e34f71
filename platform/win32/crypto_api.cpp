// The libcrypto table bound to the copy of libcrypto linked into the
// library: Windows programs carry their own, so there is nothing to open.
#include <platform/crypto_api.h>

#include <windows.h>

namespace platform {
namespace {

CryptoApi LinkedCryptoApi() {
  CryptoApi api;
  api.OpenSSL_version_num = &::OpenSSL_version_num;
  api.RAND_bytes = &::RAND_bytes;
  api.EVP_aes_256_gcm = &::EVP_aes_256_gcm;
  api.EVP_CIPHER_CTX_new = &::EVP_CIPHER_CTX_new;
  api.EVP_CIPHER_CTX_free = &::EVP_CIPHER_CTX_free;
  api.EVP_CIPHER_CTX_ctrl = &::EVP_CIPHER_CTX_ctrl;
  api.EVP_EncryptInit_ex = &::EVP_EncryptInit_ex;
  api.EVP_EncryptUpdate = &::EVP_EncryptUpdate;
  api.EVP_EncryptFinal_ex = &::EVP_EncryptFinal_ex;
  api.EVP_DecryptInit_ex = &::EVP_DecryptInit_ex;
  api.EVP_DecryptUpdate = &::EVP_DecryptUpdate;
  api.EVP_DecryptFinal_ex = &::EVP_DecryptFinal_ex;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  api.BF_set_key = &::BF_set_key;
  api.BF_ecb_encrypt = &::BF_ecb_encrypt;
#pragma GCC diagnostic pop
  return api;
}

}  // namespace

const CryptoApi *CryptoOrNull() {
  static const CryptoApi api = LinkedCryptoApi();
  return &api;
}

void WipeMemory(void *data, size_t size) {
  if (data != nullptr && size > 0) SecureZeroMemory(data, size);
}

}  // namespace platform
