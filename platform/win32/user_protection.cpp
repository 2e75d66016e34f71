// Protection for the current user on Windows: DPAPI, with the key place as
// the optional entropy.
#include <platform/user_protection.h>

#include <windows.h>

#include <dpapi.h>

#include <climits>

namespace platform {

namespace {

// Frees what DPAPI allocated (after wiping it when it held plain text).
class LocalBlob {
 public:
  LocalBlob() = default;
  ~LocalBlob() {
    if (m_blob.pbData) {
      if (m_bSecret) SecureZeroMemory(m_blob.pbData, m_blob.cbData);
      LocalFree(m_blob.pbData);
    }
  }
  LocalBlob(const LocalBlob &) = delete;
  LocalBlob &operator=(const LocalBlob &) = delete;
  DATA_BLOB *Out(bool secret) {
    m_bSecret = secret;
    return &m_blob;
  }
  const DATA_BLOB &Get() const { return m_blob; }

 private:
  DATA_BLOB m_blob{};
  bool m_bSecret = false;
};

DATA_BLOB In(const void *data, size_t size) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(size);
  blob.pbData = static_cast<BYTE *>(const_cast<void *>(data));
  return blob;
}

}  // namespace

bool ProtectForUser(const std::string &keyPlace, const uint8_t *data, size_t size,
                    std::vector<uint8_t> &blob) {
  blob.clear();
  if (size > static_cast<size_t>(INT_MAX) || (size > 0 && data == nullptr)) return false;
  DATA_BLOB plain = In(data, size);
  DATA_BLOB entropy = In(keyPlace.data(), keyPlace.size());
  LocalBlob out;
  if (!CryptProtectData(&plain, L"v2coms", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        out.Out(false))) {
    return false;
  }
  blob.assign(out.Get().pbData, out.Get().pbData + out.Get().cbData);
  return true;
}

bool UnprotectForUser(const std::string &keyPlace, const uint8_t *blob, size_t size,
                      std::vector<uint8_t> &plain) {
  plain.clear();
  if (blob == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
  DATA_BLOB in = In(blob, size);
  DATA_BLOB entropy = In(keyPlace.data(), keyPlace.size());
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          out.Out(true))) {
    return false;
  }
  plain.assign(out.Get().pbData, out.Get().pbData + out.Get().cbData);
  return true;
}

}  // namespace platform
