// BlowFish: the standard Blowfish block cipher in ECB mode, applied in place
// to whole 8-byte blocks (the address-book packet cipher).
#pragma once

#include <v2util/bytebuffer.h>
#include <v2util/export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Blocks are read and written big-endian, as in the published algorithm and
// its standard test vectors. Each 8-byte block is enciphered on its own
// (ECB): equal plain blocks give equal cipher blocks.
//
// An instance is keyed by SetPassword and keeps its key schedule until the
// next SetPassword or its destruction, when the schedule is wiped. A copy
// carries its own copy of the schedule, keyed as the source. One instance
// is used by one thread at a time; EncryptData and DecryptData do not
// change the instance, so a keyed instance may be shared for reading.
// No error-store code is set.
class V2UTIL_API BlowFish {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr size_t kMinKeySize = 4;   // 32 bits
  static constexpr size_t kMaxKeySize = 56;  // 448 bits

  BlowFish();
  ~BlowFish();
  BlowFish(const BlowFish &other);
  BlowFish &operator=(const BlowFish &other);
  BlowFish(BlowFish &&other) noexcept;
  BlowFish &operator=(BlowFish &&other) noexcept;

  // Keys the cipher with size key bytes (binary, not text). Returns false
  // and leaves the instance unkeyed when size is outside kMinKeySize to
  // kMaxKeySize or key is null.
  bool SetPassword(const uint8_t *key, size_t size);
  bool SetPassword(const std::vector<uint8_t> &key);

  // True once SetPassword succeeded.
  bool IsKeyed() const { return static_cast<bool>(m_upSchedule); }

  // Enciphers (deciphers) the floor(size / 8) whole blocks at data in
  // place; the bytes of a final partial block are left as they are.
  // Returns true when every byte was processed: false when the instance is
  // not keyed (nothing is changed), data is null with size > 0, or size is
  // not a multiple of 8 (the whole blocks are still processed). size 0
  // processes nothing and returns true on a keyed instance.
  bool EncryptData(uint8_t *data, size_t size) const;
  bool DecryptData(uint8_t *data, size_t size) const;
  bool EncryptData(std::vector<uint8_t> &data) const { return EncryptData(data.data(), data.size()); }
  bool DecryptData(std::vector<uint8_t> &data) const { return DecryptData(data.data(), data.size()); }
  bool EncryptData(ByteBuffer &data) const { return EncryptData(data.getLpbyte(), data.getDword()); }
  bool DecryptData(ByteBuffer &data) const { return DecryptData(data.getLpbyte(), data.getDword()); }

 private:
  struct Schedule;  // the key schedule, wiped when destroyed
  bool Process(uint8_t *data, size_t size, bool encrypt) const;

  std::unique_ptr<Schedule> m_upSchedule;
};
