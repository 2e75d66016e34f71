// Finding libcrypto's functions, and the process's one copy of them.
#include "crypto_api_internal.h"

#include <string.h>

#include <optional>
#include <type_traits>

namespace platform {

bool LoadCryptoApi(const char *libraryName, SharedLibrary &library, CryptoApi &api) {
  api = CryptoApi{};
  if (!library.Open(libraryName)) return false;
  CryptoApi found;
  const bool complete = library.Find("OpenSSL_version_num", found.OpenSSL_version_num) &&
                        library.Find("RAND_bytes", found.RAND_bytes) &&
                        library.Find("EVP_aes_256_gcm", found.EVP_aes_256_gcm) &&
                        library.Find("EVP_CIPHER_CTX_new", found.EVP_CIPHER_CTX_new) &&
                        library.Find("EVP_CIPHER_CTX_free", found.EVP_CIPHER_CTX_free) &&
                        library.Find("EVP_CIPHER_CTX_ctrl", found.EVP_CIPHER_CTX_ctrl) &&
                        library.Find("EVP_EncryptInit_ex", found.EVP_EncryptInit_ex) &&
                        library.Find("EVP_EncryptUpdate", found.EVP_EncryptUpdate) &&
                        library.Find("EVP_EncryptFinal_ex", found.EVP_EncryptFinal_ex) &&
                        library.Find("EVP_DecryptInit_ex", found.EVP_DecryptInit_ex) &&
                        library.Find("EVP_DecryptUpdate", found.EVP_DecryptUpdate) &&
                        library.Find("EVP_DecryptFinal_ex", found.EVP_DecryptFinal_ex) &&
                        library.Find("BF_set_key", found.BF_set_key) &&
                        library.Find("BF_ecb_encrypt", found.BF_ecb_encrypt);
  if (!complete) return false;
  api = found;
  return true;
}

namespace {

std::optional<CryptoApi> OpenProcessCrypto() {
  SharedLibrary library;
  CryptoApi api;
  if (!LoadCryptoApi(kCryptoLibraryName, library, api)) return std::nullopt;
  // Never closed: libcrypto has exit handlers of its own, and libraries
  // opened later (net-snmp, libcurl) share this copy.
  library.Release();
  return api;
}

}  // namespace

const CryptoApi *CryptoOrNull() {
  // Built once, thread-safely; the table has no destructor, so it stays
  // usable from other static destructors.
  static const std::optional<CryptoApi> s_api = OpenProcessCrypto();
  static_assert(std::is_trivially_destructible_v<std::optional<CryptoApi>>);
  return s_api ? &*s_api : nullptr;
}

void WipeMemory(void *data, size_t size) {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

}  // namespace platform
