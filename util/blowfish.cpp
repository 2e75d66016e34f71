// BlowFish: ECB Blowfish over OpenSSL's block functions.
//
// OpenSSL 3 marks the Blowfish low-level interface deprecated in favour of
// the EVP provider, whose Blowfish lives in the optional legacy provider;
// the low-level functions are always present in libcrypto, so they are used
// here (through the platform's libcrypto table, opened on first use).
#include <v2util/blowfish.h>

#include <platform/crypto_api.h>

struct BlowFish::Schedule {
  BF_KEY key{};
  Schedule() = default;
  Schedule(const Schedule &) = default;
  Schedule &operator=(const Schedule &) = default;
  ~Schedule() { platform::WipeMemory(&key, sizeof key); }
};

BlowFish::BlowFish() = default;
BlowFish::~BlowFish() = default;

BlowFish::BlowFish(const BlowFish &other) {
  if (other.m_upSchedule) m_upSchedule = std::make_unique<Schedule>(*other.m_upSchedule);
}

BlowFish &BlowFish::operator=(const BlowFish &other) {
  if (this == &other) return *this;
  if (!other.m_upSchedule) {
    m_upSchedule.reset();
  } else if (m_upSchedule) {
    *m_upSchedule = *other.m_upSchedule;
  } else {
    m_upSchedule = std::make_unique<Schedule>(*other.m_upSchedule);
  }
  return *this;
}

BlowFish::BlowFish(BlowFish &&other) noexcept = default;
BlowFish &BlowFish::operator=(BlowFish &&other) noexcept = default;

bool BlowFish::SetPassword(const uint8_t *key, size_t size) {
  m_upSchedule.reset();
  if (key == nullptr || size < kMinKeySize || size > kMaxKeySize) return false;
  // Without libcrypto there is no cipher: no key is set, and every
  // encryption and decryption fails.
  const platform::CryptoApi *crypto = platform::CryptoOrNull();
  if (crypto == nullptr) return false;
  auto schedule = std::make_unique<Schedule>();
  crypto->BF_set_key(&schedule->key, static_cast<int>(size), key);
  m_upSchedule = std::move(schedule);
  return true;
}

bool BlowFish::SetPassword(const std::vector<uint8_t> &key) {
  return SetPassword(key.data(), key.size());
}

bool BlowFish::EncryptData(uint8_t *data, size_t size) const {
  return Process(data, size, true);
}

bool BlowFish::DecryptData(uint8_t *data, size_t size) const {
  return Process(data, size, false);
}

bool BlowFish::Process(uint8_t *data, size_t size, bool encrypt) const {
  if (!m_upSchedule || (data == nullptr && size > 0)) return false;
  const int mode = encrypt ? BF_ENCRYPT : BF_DECRYPT;
  // A schedule exists only once SetPassword found libcrypto.
  const platform::CryptoApi &crypto = *platform::CryptoOrNull();
  const size_t blocks = size / kBlockSize;
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t *const block = data + i * kBlockSize;
    crypto.BF_ecb_encrypt(block, block, &m_upSchedule->key, mode);
  }
  return size % kBlockSize == 0;
}

// The class constants are defined here too, so that v2utilZY.dll exports
// them: MinGW imports a constant of an imported class as data whenever a
// caller binds it to a reference.
constexpr size_t BlowFish::kBlockSize;
constexpr size_t BlowFish::kMinKeySize;
constexpr size_t BlowFish::kMaxKeySize;
