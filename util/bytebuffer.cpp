// ByteBuffer: growth under a ceiling, and readings of the content.
#include <v2util/bytebuffer.h>

#include <cstring>

// Holds bytes under the ceiling m_uMaxBytes and reads them back as text or a number. The append
// forms all end in appendLpbyte, which adds everything or nothing and reports which. Constructors
// cannot report, so content over the ceiling leaves the buffer empty.
ByteBuffer::ByteBuffer(uint32_t size) {
  if (size <= m_uMaxBytes) m_vBytes.resize(size);
}

ByteBuffer::ByteBuffer(const void *bytes, size_t count) {
  appendLpbyte(bytes, count);
}

bool ByteBuffer::CanGrowBy(size_t count) const {
  // Subtracting instead of adding avoids overflow, and the first test keeps the subtraction from
  // wrapping. With a ceiling of 100 and 90 bytes held, 20 more fail because 90 > 80.
  return count <= m_uMaxBytes && m_vBytes.size() <= m_uMaxBytes - count;
}

bool ByteBuffer::setSize(uint32_t size) {
  // A size over the ceiling is refused only when it would enlarge the content.
  if (size > m_uMaxBytes && size > m_vBytes.size()) return false;
  m_vBytes.resize(size);
  return true;
}

bool ByteBuffer::reserve(uint32_t capacity) {
  if (capacity > m_uMaxBytes) return false;
  m_vBytes.reserve(capacity);
  return true;
}

bool ByteBuffer::appendLpbyte(const void *bytes, size_t count) {
  // Adding nothing succeeds even with a null pointer.
  if (count == 0) return true;
  if (!bytes || !CanGrowBy(count)) return false;
  const auto *p = static_cast<const uint8_t *>(bytes);
  m_vBytes.insert(m_vBytes.end(), p, p + count);
  return true;
}

bool ByteBuffer::append(const ByteBuffer &other) {
  if (&other == this) {
    // Inserting a vector's own range into it is undefined; go through a copy.
    const std::vector<uint8_t> copy = m_vBytes;
    return appendLpbyte(copy.data(), copy.size());
  }
  return appendLpbyte(other.m_vBytes.data(), other.m_vBytes.size());
}

bool ByteBuffer::append(std::string_view bytes) {
  return appendLpbyte(bytes.data(), bytes.size());
}

bool ByteBuffer::append(uint8_t byte) {
  return appendLpbyte(&byte, 1);
}

bool ByteBuffer::appendNullChar() {
  // Two zero bytes make one UTF-16 NUL, where getAsStringValue stops.
  constexpr uint8_t kZeros[2] = {0, 0};
  return appendLpbyte(kZeros, sizeof kZeros);
}

bool ByteBuffer::setWithLpbyte(const void *bytes, size_t count) {
  // Checked before anything changes, so a refused call keeps the old content.
  if (count > 0 && (!bytes || count > m_uMaxBytes)) return false;
  if (count == 0) {
    m_vBytes.clear();
    return true;
  }
  const auto *p = static_cast<const uint8_t *>(bytes);
  // bytes may point into this buffer: build the new content first.
  std::vector<uint8_t> fresh(p, p + count);
  m_vBytes.swap(fresh);
  return true;
}

CVString ByteBuffer::getAsStringValue() const {
  std::u16string text;
  const size_t units = m_vBytes.size() / 2;
  text.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    // Low byte first: 41 00 reads as 'A'. An odd last byte is ignored.
    const char16_t unit = static_cast<char16_t>(m_vBytes[2 * i] | (m_vBytes[2 * i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return CVString(std::move(text));
}

CVString ByteBuffer::getAsStringValueFromAnsiBuffer() const {
  const auto *begin = reinterpret_cast<const char *>(m_vBytes.data());
  // Without a NUL the whole content is the text.
  const void *nul = m_vBytes.empty() ? nullptr : std::memchr(begin, 0, m_vBytes.size());
  const size_t length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - begin) : m_vBytes.size();
  return CVString::FromAnsi(std::string_view(begin, length));
}

int32_t ByteBuffer::getAsLongValue() const {
  // Too few bytes give 0, the same as a stored zero.
  if (m_vBytes.size() < 4) return 0;
  const uint32_t value = static_cast<uint32_t>(m_vBytes[0]) | (static_cast<uint32_t>(m_vBytes[1]) << 8) |
                         (static_cast<uint32_t>(m_vBytes[2]) << 16) |
                         (static_cast<uint32_t>(m_vBytes[3]) << 24);
  return static_cast<int32_t>(value);
}

// The class constants are defined here too, so that v2utilZY.dll exports
// them: MinGW imports a constant of an imported class as data whenever a
// caller binds it to a reference.
constexpr uint32_t ByteBuffer::kDefaultMaxBytes;
