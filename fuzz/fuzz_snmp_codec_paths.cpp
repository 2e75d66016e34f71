// Differential libFuzzer target of the SNMPv1 codec: each fast path and the
// plain path it stands in for get the same bytes and must give the same
// answer. The bytes are read as a GetResponse (both header readers), as an
// OBJECT IDENTIFIER's content (both text writers, both checks) and, up to
// the first zero byte, as dotted text (both name builders). A difference
// stops the run.
#include "snmpwrapper_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The fast header reader takes only the usual form; whatever it reads,
// the plain one must read alike.
void CompareHeaderReaders(const uint8_t *bytes, size_t size) {
  const detail::ResponseHeader fast = detail::ReadResponseHeaderFast(bytes, size);
  const detail::ResponseHeader plain = detail::ReadResponseHeaderPlain(bytes, size);
  if (!fast.bRead) return;
  if (!plain.bRead || fast.nRequestId != plain.nRequestId || fast.pList != plain.pList ||
      fast.nListBytes != plain.nListBytes) {
    __builtin_trap();
  }
  if (plain.pList < bytes || plain.pList + plain.nListBytes > bytes + size) __builtin_trap();
}

void CompareObjectIdText(const uint8_t *content, size_t size) {
  if (size == 0) return;
  const bool valid = detail::ValidObjectIdPlain(content, size);
  if (detail::ValidObjectIdFast(content, size) != valid) __builtin_trap();
  // Exact-size text buffers, so a write past either is caught.
  const size_t plainRoom = 11 * size + 1;
  auto plain = std::make_unique<char[]>(plainRoom);
  const int plainChars = detail::ObjectIdToTextPlain(content, size, plain.get(), plainRoom);
  if ((plainChars >= 0) != valid) __builtin_trap();
  if (size > detail::kFastObjectIdBytes) return;
  const size_t fastRoom = detail::kMaxOidCharsPerByte * size + 1;
  auto fast = std::make_unique<char[]>(fastRoom);
  const int fastChars = detail::ObjectIdToTextFast(content, size, fast.get());
  if (fastChars != plainChars) __builtin_trap();
  if (fastChars >= 0 && std::strcmp(fast.get(), plain.get()) != 0) __builtin_trap();
}

void CompareObjectIdBuilders(const uint8_t *bytes, size_t size) {
  // The text: the bytes up to the first zero byte, at most 400 of them.
  size_t length = 0;
  while (length < size && length < 400 && bytes[length] != 0) ++length;
  const std::string text(reinterpret_cast<const char *>(bytes), length);
  // At most five bytes per arc and at most one arc per character.
  const size_t room = 5 * (length + 1);
  auto fast = std::make_unique<uint8_t[]>(room);
  auto plain = std::make_unique<uint8_t[]>(room);
  const int fastBytes = detail::EncodeObjectIdFast(text.c_str(), fast.get(), room);
  const int plainBytes = detail::EncodeObjectIdPlain(text.c_str(), plain.get(), room);
  if (plainBytes <= 0 || fastBytes != plainBytes) __builtin_trap();
  if (std::memcmp(fast.get(), plain.get(), static_cast<size_t>(plainBytes)) != 0) __builtin_trap();
  // One byte too few: both refuse.
  const size_t shortRoom = static_cast<size_t>(plainBytes) - 1;
  if (detail::EncodeObjectIdFast(text.c_str(), fast.get(), shortRoom) != -1 ||
      detail::EncodeObjectIdPlain(text.c_str(), plain.get(), shortRoom) != -1) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy, so reading one byte too far is caught.
  auto bytes = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  CompareHeaderReaders(bytes.get(), size);
  CompareObjectIdText(bytes.get(), size);
  CompareObjectIdBuilders(bytes.get(), size);
  return 0;
}
