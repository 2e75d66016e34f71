// Protection for the current user on Windows: DPAPI, with the key place as
// the optional entropy. The blob is the DPAPI blob after its length (4
// bytes, little-endian), because CryptUnprotectData reads a blob with bytes
// added at its end as if they were not there.
#include <platform/user_protection.h>

#include <windows.h>

#include <dpapi.h>

#include <climits>

namespace platform {

namespace {

constexpr size_t kLengthBytes = 4;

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
  // Empty input is handed over with a pointer to a byte that is not read:
  // CryptProtectData refuses a blob whose data pointer is null.
  const uint8_t none = 0;
  DATA_BLOB plain = In(size == 0 ? &none : data, size);
  DATA_BLOB entropy = In(keyPlace.data(), keyPlace.size());
  LocalBlob out;
  if (!CryptProtectData(&plain, L"v2coms", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        out.Out(false))) {
    return false;
  }
  const DWORD length = out.Get().cbData;
  blob.reserve(kLengthBytes + length);
  for (size_t i = 0; i < kLengthBytes; ++i) blob.push_back(static_cast<uint8_t>(length >> (8 * i)));
  blob.insert(blob.end(), out.Get().pbData, out.Get().pbData + length);
  return true;
}

bool UnprotectForUser(const std::string &keyPlace, const uint8_t *blob, size_t size,
                      std::vector<uint8_t> &plain) {
  plain.clear();
  if (blob == nullptr || size <= kLengthBytes || size > static_cast<size_t>(INT_MAX)) return false;
  size_t length = 0;
  for (size_t i = 0; i < kLengthBytes; ++i) length |= static_cast<size_t>(blob[i]) << (8 * i);
  if (length != size - kLengthBytes) return false;
  DATA_BLOB in = In(blob + kLengthBytes, length);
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
