// libFuzzer target: the stored cloud sign-in. The first byte chooses what
// the rest is: a token blob "1.0" read by VCloudUserToken::ReconstructToken
// from a buffer of exactly its size; the plain text of a sign-in blob "1.1"
// (encrypted here with the test's own key, then restored); or a stored blob
// as it is (which must not decrypt unless it is one). Every accepted token
// must write a blob that reads back to the same token.
#include <v2coms/cloudrecords.h>
#include <v2coms/vcloudprintapi.h>
#include <v2util/dataencrypter.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::string g_strRunDirectory;

void RemoveRunDirectory() {
  std::error_code ignored;
  if (!g_strRunDirectory.empty()) std::filesystem::remove_all(g_strRunDirectory, ignored);
}

void CheckRoundTrip(const VCloudUserToken &token) {
  const ByteBuffer blob = token.GetUserTokenDataBlob();
  VCloudUserToken back;
  if (!back.ReconstructToken(blob)) std::abort();
  if (!(back.PrimaryURL == token.PrimaryURL) || !(back.SecondaryURL == token.SecondaryURL) ||
      !(back.UserTokenData == token.UserTokenData) || !(back.CreationTime == token.CreationTime) ||
      !(back.ExpirationTime == token.ExpirationTime)) {
    // Texts with a NUL character are cut when written; nothing else may
    // change.
    if (token.UserTokenData.Str().find(u'\0') == std::u16string::npos &&
        token.PrimaryURL.Str().find(u'\0') == std::u16string::npos &&
        token.SecondaryURL.Str().find(u'\0') == std::u16string::npos) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The key file and the registry of a directory of this run.
  char pattern[] = "/tmp/v2coms-fuzz-blob-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_strRunDirectory = pattern;
  std::atexit(RemoveRunDirectory);
  setenv("XDG_DATA_HOME", pattern, 1);
  setenv("V2COMS_REGISTRY_DIR", pattern, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  ++data;
  --size;
  // A copy of exactly the input's size, so a read past it is caught.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
  if (size) std::memcpy(exact.get(), data, size);

  if (mode == 0) {
    VCloudUserToken token;
    if (token.ReconstructToken(size ? exact.get() : nullptr, size)) {
      CheckRoundTrip(token);
      (void)token.IsTokenValid(true);
      (void)token.GetFriendlyExpirationTime();
    }
    return 0;
  }
  VCloudPrintAPI api(CVString(), 30);
  if (mode == 1) {
    static const DataEncrypter encrypter;
    ByteBuffer plain(exact.get(), size);
    const ByteBuffer blob = encrypter.EncryptBytes(plain);
    if (blob.isEmpty() && size > 0) std::abort();
    if (api.RestoreEncryptedUserTokenData(blob, false)) {
      if (!api.IsAuthenticated()) std::abort();
      const ByteBuffer again = api.GetEncryptedUserTokenData();
      (void)again;
    } else if (api.IsAuthenticated() || api.GetHttpStatus() != 401) {
      std::abort();
    }
    return 0;
  }
  ByteBuffer stored(exact.get(), size);
  if (api.RestoreEncryptedUserTokenData(stored, true) != api.IsAuthenticated()) std::abort();
  return 0;
}
