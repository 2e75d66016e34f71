// Finding libcrypto's functions, and the process's one copy of them.
#include "crypto_api_internal.h"

#include <string.h>

namespace platform {

// Fills the libcrypto table by symbol name and shares one copy across the process; a separate
// helper wipes memory and needs no libcrypto. One missing symbol fails the whole load, so the
// Blowfish functions are needed even by a caller that wants only AES-GCM.
bool LoadCryptoApi(const char *libraryName, SharedLibrary &library, CryptoApi &api) {
  return LoadApiTable(libraryName, library, api, [](SharedLibrary &l, CryptoApi &t) {
    return l.Find("OpenSSL_version_num", t.OpenSSL_version_num) && l.Find("RAND_bytes", t.RAND_bytes) &&
           l.Find("EVP_aes_256_gcm", t.EVP_aes_256_gcm) &&
           l.Find("EVP_CIPHER_CTX_new", t.EVP_CIPHER_CTX_new) &&
           l.Find("EVP_CIPHER_CTX_free", t.EVP_CIPHER_CTX_free) &&
           l.Find("EVP_CIPHER_CTX_ctrl", t.EVP_CIPHER_CTX_ctrl) &&
           l.Find("EVP_EncryptInit_ex", t.EVP_EncryptInit_ex) &&
           l.Find("EVP_EncryptUpdate", t.EVP_EncryptUpdate) &&
           l.Find("EVP_EncryptFinal_ex", t.EVP_EncryptFinal_ex) &&
           l.Find("EVP_DecryptInit_ex", t.EVP_DecryptInit_ex) &&
           l.Find("EVP_DecryptUpdate", t.EVP_DecryptUpdate) &&
           l.Find("EVP_DecryptFinal_ex", t.EVP_DecryptFinal_ex) && l.Find("BF_set_key", t.BF_set_key) &&
           l.Find("BF_ecb_encrypt", t.BF_ecb_encrypt);
  });
}

const CryptoApi *CryptoOrNull() {
  return ProcessApiTable(LoadCryptoApi, kCryptoLibraryName);
}

void WipeMemory(void *data, size_t size) {
  // A plain memset of a buffer that is not read again may be optimised away; explicit_bzero is
  // not. Null or zero size does nothing.
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

}  // namespace platform
