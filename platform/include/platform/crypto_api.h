// The libcrypto functions of the libraries (AES-GCM and random bytes for
// the data encrypter, Blowfish for the address book's packets, the version
// for the SNMPv3 check), found in libcrypto.so.3 on first use, so processes
// that never encrypt do not load libcrypto. Also a wipe of secrets that
// needs no libcrypto.
#pragma once

#include <platform/export.h>

#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstddef>

namespace platform {

// The soname of the OpenSSL ABI these declarations describe. There is no
// fallback to the unversioned name: that is a development link, which may
// point at a library of another ABI.
inline constexpr const char *kCryptoLibraryName = "libcrypto.so.3";

// One pointer per function, named as the function, typed by OpenSSL's own
// declaration (qualified, as the member of the same name hides it).
struct CryptoApi {
  decltype(&::OpenSSL_version_num) OpenSSL_version_num = nullptr;
  decltype(&::RAND_bytes) RAND_bytes = nullptr;
  decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm = nullptr;
  decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new = nullptr;
  decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free = nullptr;
  decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl = nullptr;
  decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex = nullptr;
  decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate = nullptr;
  decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex = nullptr;
  decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex = nullptr;
  decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate = nullptr;
  decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex = nullptr;
  // Blowfish's low-level functions are deprecated in OpenSSL 3 in favour
  // of the optional legacy provider, but always present in libcrypto.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  decltype(&::BF_set_key) BF_set_key = nullptr;
  decltype(&::BF_ecb_encrypt) BF_ecb_encrypt = nullptr;
#pragma GCC diagnostic pop
};

// The process's libcrypto: opened on the first call, once, whichever
// threads call; it then stays loaded until the process ends. Null when it
// cannot be opened or lacks one of the functions; every later call answers
// the same.
V2PLATFORM_API const CryptoApi *CryptoOrNull();

// Overwrites size bytes at data with zeros, in a way the compiler may not
// leave out as a dead store. Null or empty does nothing.
V2PLATFORM_API void WipeMemory(void *data, size_t size);

}  // namespace platform
