// ByteBuffer: growable bytes with a ceiling on growth, and readings of the
// content as UTF-16 text, as 8-bit ANSI text and as a 32-bit number.
#pragma once

#include <v2util/cvstring.h>
#include <v2util/export.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A buffer is used by one thread at a time; const methods may run on
// several threads at once.
class V2UTIL_API ByteBuffer {
 public:
  // The ceiling of a new buffer: no buffer grows past it unless its owner
  // raises it with setMaxBytes. 1 GiB covers whole print files; anything
  // read from outside is bounded by this or by a lower ceiling of its own.
  static constexpr uint32_t kDefaultMaxBytes = 0x40000000u;

  ByteBuffer() = default;
  // size zero bytes (at most the ceiling).
  explicit ByteBuffer(uint32_t size);
  // A copy of count bytes (nothing when bytes is null or count exceeds the
  // ceiling).
  ByteBuffer(const void *bytes, size_t count);

  // The content, or null when the buffer is empty. The pointer is valid for
  // getDword() bytes until the next call that changes the size; the bytes
  // may be written through it (records are read and converted in place).
  uint8_t *getLpbyte() { return m_vBytes.empty() ? nullptr : m_vBytes.data(); }
  const uint8_t *getLpbyte() const { return m_vBytes.empty() ? nullptr : m_vBytes.data(); }
  // The length in bytes.
  uint32_t getDword() const { return static_cast<uint32_t>(m_vBytes.size()); }
  bool isEmpty() const { return m_vBytes.empty(); }
  // The byte at index, or 0 past the end.
  uint8_t getAt(size_t index) const { return index < m_vBytes.size() ? m_vBytes[index] : 0; }

  // Drops the content (the ceiling stays).
  void Empty() { m_vBytes.clear(); }
  // Grows with zero bytes or cuts to size; false (unchanged) above the
  // ceiling.
  bool setSize(uint32_t size);
  // Room for growth up to capacity bytes without a new allocation: the
  // size and content stay, nothing is zeroed. false (unchanged) above the
  // ceiling; never shrinks.
  bool reserve(uint32_t capacity);
  // The bytes the buffer holds room for (at least getDword(); at most
  // 0xFFFFFFFF is told).
  uint32_t getCapacity() const {
    return static_cast<uint32_t>(std::min<size_t>(m_vBytes.capacity(), UINT32_MAX));
  }

  // Appends count bytes; false, with the buffer unchanged, when bytes is
  // null with count > 0 or when the result would pass the ceiling.
  bool appendLpbyte(const void *bytes, size_t count);
  bool append(const ByteBuffer &other);  // other may be this buffer
  bool append(std::string_view bytes);
  bool append(uint8_t byte);
  bool appendNullByte() { return append(uint8_t{0}); }
  // The two zero bytes that end a UTF-16 text.
  bool appendNullChar();
  // Replaces the content with count bytes; false (unchanged) as for
  // appendLpbyte.
  bool setWithLpbyte(const void *bytes, size_t count);

  // The content as UTF-16LE text up to the first zero unit (so a list of
  // texts yields its first); an odd last byte is ignored.
  CVString getAsStringValue() const;
  // The content as 8-bit ANSI text (UTF-8, bytes that are not UTF-8 taken
  // as Latin-1) up to the first zero byte.
  CVString getAsStringValueFromAnsiBuffer() const;
  // The first four bytes as a little-endian signed 32-bit number; 0 when
  // the buffer holds fewer than four bytes.
  int32_t getAsLongValue() const;

  // The growth ceiling of this buffer (at most 0xFFFFFFFF, the range of
  // getDword). Lowering it below the current size keeps the content but
  // refuses any growth.
  void setMaxBytes(uint32_t maxBytes) { m_uMaxBytes = maxBytes; }
  uint32_t getMaxBytes() const { return m_uMaxBytes; }

  const std::vector<uint8_t> &Bytes() const { return m_vBytes; }

  friend bool operator==(const ByteBuffer &a, const ByteBuffer &b) { return a.m_vBytes == b.m_vBytes; }

 private:
  bool CanGrowBy(size_t count) const;

  std::vector<uint8_t> m_vBytes;
  uint32_t m_uMaxBytes = kDefaultMaxBytes;
};
