// CSNMPWrapper: the SNMPv1 message codec's community names and builder. The
// builder writes a message from its last byte to its first and reverses it
// once. The parser is in snmpwrapper_parse.cpp.
#include <v2coms/snmpwrapper.h>

#include "snmpwrapper_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {

using detail::kMaxLengthBytes;
using detail::kTagSequence;

// Copies a NUL-terminated text into a field of capacity bytes, reading at
// most capacity - 1 bytes of it; null copies as the empty text.
void CopyName(char *field, size_t capacity, const char *text) {
  size_t n = 0;
  if (text) {
    while (n + 1 < capacity && text[n] != 0) ++n;
    std::memcpy(field, text, n);
  }
  field[n] = 0;
}

// ---------------------------------------------------------------------------
// Building

// One variable of a request: its OID text and, for set requests, its value.
struct Variable {
  const char *oid;
  uint8_t type;
  const void *value;
  int32_t length;
};

// Reverses bytes in place, eight, four and two at a time from both ends:
// the one reversal of a built message is a large part of its cost.
template <typename Word>
void ReverseWords(uint8_t *&first, uint8_t *&last, Word (*swap)(Word)) {
  while (last - first >= static_cast<std::ptrdiff_t>(2 * sizeof(Word))) {
    Word head, tail;
    std::memcpy(&head, first, sizeof(Word));
    std::memcpy(&tail, last - sizeof(Word), sizeof(Word));
    head = swap(head);
    tail = swap(tail);
    std::memcpy(first, &tail, sizeof(Word));
    std::memcpy(last - sizeof(Word), &head, sizeof(Word));
    first += sizeof(Word);
    last -= sizeof(Word);
  }
}

uint64_t Swap64(uint64_t word) {
  return __builtin_bswap64(word);
}
uint32_t Swap32(uint32_t word) {
  return __builtin_bswap32(word);
}
uint16_t Swap16(uint16_t word) {
  return __builtin_bswap16(word);
}

void ReverseBytes(uint8_t *first, uint8_t *last) {
  ReverseWords<uint64_t>(first, last, Swap64);
  ReverseWords<uint32_t>(first, last, Swap32);
  ReverseWords<uint16_t>(first, last, Swap16);
  if (last - first >= 2) std::swap(first[0], last[-1]);
}

// Copies count bytes to out in reverse order (out[i] = bytes[count - 1 -
// i]): eight at a time from both ends, four to eight with two overlapping
// four-byte words, fewer one by one.
void CopyReversed(const uint8_t *bytes, size_t count, uint8_t *out) {
  if (count < 4) {
    for (size_t i = 0; i < count; ++i) out[i] = bytes[count - 1 - i];
    return;
  }
  for (; count >= 8; count -= 8, out += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + count - 8, sizeof(word));
    word = __builtin_bswap64(word);
    std::memcpy(out, &word, sizeof(word));
  }
  if (count < 4) {
    for (size_t i = 0; i < count; ++i) out[i] = bytes[count - 1 - i];
    return;
  }
  uint32_t head, tail;
  std::memcpy(&head, bytes, sizeof(head));
  std::memcpy(&tail, bytes + count - 4, sizeof(tail));
  head = __builtin_bswap32(head);
  tail = __builtin_bswap32(tail);
  std::memcpy(out, &tail, sizeof(tail));
  std::memcpy(out + count - 4, &head, sizeof(head));
}

// Bytes of the shortest two's-complement form of value (1 to 4): four, less
// one for every whole byte of leading bits that only repeat the sign bit
// (__builtin_clrsb counts those bits).
size_t IntegerContentLength(int32_t value) {
  return 4 - static_cast<size_t>(__builtin_clrsb(value)) / 8;
}

// Writes bytes at increasing positions of the buffer while the message is
// produced from its end to its start, so every element goes in content
// first, then length, then tag, each in reverse byte order.
//
// Checked (kChecked true): every piece is checked against the room left
// before any of its bytes is written; a piece that does not fit marks the
// writer failed and writes nothing. Unchecked: the caller has made sure
// that the largest message its arguments can make fits (GetMessageFits),
// so that one test covers every byte and the pieces go in without more.
template <bool kChecked>
class BackwardWriter {
 public:
  BackwardWriter(uint8_t *buffer, size_t capacity)
      : m_pStart(buffer), m_pNext(buffer), m_pLimit(buffer + capacity) {}

  bool Failed() const { return m_bFailed; }
  size_t Mark() const { return static_cast<size_t>(m_pNext - m_pStart); }

  // Marks the writer failed for a value that cannot be encoded.
  void Fail() {
    m_bFailed = true;
    m_pLimit = m_pNext;
  }

  // Closes an element whose content was written since contentStart.
  void PutHeader(uint8_t tag, size_t contentStart) {
    size_t length = Mark() - contentStart;
    if (length < 0x80) [[likely]] {
      uint8_t *p = Reserve(2);
      if (kChecked && !p) return;
      p[0] = static_cast<uint8_t>(length);
      p[1] = tag;
      return;
    }
    // 0x80 + n, then the length in n bytes, most significant first.
    size_t count = 0;
    for (size_t rest = length; rest != 0; rest >>= 8) ++count;
    uint8_t *p = Reserve(count + 2);
    if (kChecked && !p) return;
    for (size_t i = 0; i < count; ++i, length >>= 8) p[i] = static_cast<uint8_t>(length & 0xFF);
    p[count] = static_cast<uint8_t>(0x80 | count);
    p[count + 1] = tag;
  }

  // An INTEGER: the shortest two's-complement form, least significant
  // byte first.
  void PutInteger(int32_t value) {
    const size_t count = IntegerContentLength(value);
    uint8_t *p = Reserve(count + 2);
    if (kChecked && !p) return;
    for (size_t i = 0; i < count; ++i, value >>= 8) p[i] = static_cast<uint8_t>(value & 0xFF);
    p[count] = static_cast<uint8_t>(count);
    p[count + 1] = kAsnInteger;
  }

  // Bytes written reversed, as they are read back after the reversal.
  void PutBytes(const uint8_t *bytes, size_t count) {
    uint8_t *p = Reserve(count);
    if (kChecked && !p) return;
    CopyReversed(bytes, count, p);
  }

  // Bytes written as they are: already in reverse order.
  void PutReversed(const uint8_t *bytes, size_t count) {
    uint8_t *p = Reserve(count);
    if (kChecked && !p) return;
    std::memcpy(p, bytes, count);
  }

  void PutOctets(const uint8_t *bytes, size_t count) {
    const size_t start = Mark();
    PutBytes(bytes, count);
    PutHeader(kAsnOctetString, start);
  }

  // 05 00.
  void PutNull() {
    static constexpr uint8_t kNullReversed[] = {0x00, kAsnNull};
    PutReversed(kNullReversed, sizeof(kNullReversed));
  }

  // error-status and error-index of a request, both 0: 02 01 00 02 01 00.
  void PutNoError() {
    static constexpr uint8_t kNoErrorReversed[] = {0x00, 0x01, kAsnInteger, 0x00, 0x01, kAsnInteger};
    PutReversed(kNoErrorReversed, sizeof(kNoErrorReversed));
  }

  void PutObjectId(const char *text) {
    const size_t start = Mark();
    PutObjectIdContent(text);
    PutHeader(kAsnObjectId, start);
  }

  // Reverses the bytes written into the message's normal order; returns
  // its length, or -1 when any piece failed.
  int Finish() {
    if (m_bFailed) return -1;
    ReverseBytes(m_pStart, m_pNext);
    return static_cast<int>(Mark());
  }

 private:
  // Room for count more bytes: their start, or null (and failed).
  uint8_t *Reserve(size_t count) {
    if constexpr (kChecked) {
      if (count > static_cast<size_t>(m_pLimit - m_pNext)) {
        // No room from here on: every later piece fails too.
        m_bFailed = true;
        m_pLimit = m_pNext;
        return nullptr;
      }
    }
    uint8_t *p = m_pNext;
    m_pNext += count;
    return p;
  }

  // One sub-identifier in base 128, bit 7 set on all bytes but the last;
  // written last group first.
  void PutSubIdentifier(uint32_t value) {
    size_t count = 1;
    for (uint32_t rest = value >> 7; rest != 0; rest >>= 7) ++count;
    uint8_t *p = Reserve(count);
    if (!kChecked || p) PutSubIdentifierAt(p, value);
  }

  // Writes the groups at p (room checked by the caller); returns the end.
  static uint8_t *PutSubIdentifierAt(uint8_t *p, uint32_t value) {
    *p++ = static_cast<uint8_t>(value & 0x7F);
    for (value >>= 7; value != 0; value >>= 7) *p++ = static_cast<uint8_t>((value & 0x7F) | 0x80);
    return p;
  }

  static constexpr size_t kFastArcs = 64;

 public:
  // An OBJECT IDENTIFIER's content from dotted text (see below); the
  // first is the one the builder uses, the second its plain form, which
  // the first falls back to for texts of many arcs.
  void PutObjectIdContent(const char *text);
  void PutLongObjectIdContent(const char *text);

 private:
  uint8_t *m_pStart;
  uint8_t *m_pNext;
  uint8_t *m_pLimit;
  bool m_bFailed = false;
};

constexpr size_t kMaxSubIdentifierBytes = 5;  // 32 bits in groups of 7

// True when the eight characters of word (first character lowest, as a
// little-endian load gives them) are "d.d.d.d": four one-digit arcs.
bool AreFourDigitArcs(uint64_t word) {
  constexpr uint64_t kDotLanes = 0xFF00FF00FF00FF00ull;
  constexpr uint64_t kDots = 0x2E002E002E002E00ull;
  if ((word & kDotLanes) != kDots) return false;
  // Each 16-bit lane holds one character c: bit 15 of c + 0x7FD0 is set
  // when c >= '0', that of c + 0x7FC6 when c > '9'.
  const uint64_t chars = word & ~kDotLanes;
  const uint64_t atLeastZero = chars + 0x7FD07FD07FD07FD0ull;
  const uint64_t aboveNine = chars + 0x7FC67FC67FC67FC6ull;
  constexpr uint64_t kLaneTops = 0x8000800080008000ull;
  return (atLeastZero & ~aboveNine & kLaneTops) == kLaneTops;
}

// Dotted text to sub-identifiers: every character other than '.' adds to
// its arc as arc * 10 + (character - '0'), unvalidated, modulo 2^32;
// characters are taken as signed, as the callers' ANSI texts are. Arcs are
// split at every '.', empty arcs counting 0; the first two are combined as
// 40 * first + second. The arcs of a text of up to kFastArcs arcs are read
// forward into a small array (runs of one-digit arcs four at a time) and
// written last first; a longer text is read from its last character back.
template <bool kChecked>
void BackwardWriter<kChecked>::PutObjectIdContent(const char *text) {
  uint32_t arcs[kFastArcs];
  size_t count = 0;
  uint32_t arc = 0;
  const char *end = text + std::strlen(text);
  for (const char *p = text; p < end;) {
    if constexpr (std::endian::native == std::endian::little) {
      // At the start of an arc, with room for four more before the limit
      // that sends a text to the long path.
      uint64_t word = 0;
      if (end - p >= 8 && count + 4 < kFastArcs && (p == text || p[-1] == '.')) {
        std::memcpy(&word, p, sizeof(word));
        if (AreFourDigitArcs(word)) {
          arcs[count] = static_cast<uint32_t>(word & 0xFF) - '0';
          arcs[count + 1] = static_cast<uint32_t>(word >> 16 & 0xFF) - '0';
          arcs[count + 2] = static_cast<uint32_t>(word >> 32 & 0xFF) - '0';
          arcs[count + 3] = static_cast<uint32_t>(word >> 48 & 0xFF) - '0';
          count += 4;
          p += sizeof(word);
          continue;
        }
      }
    }
    const char c = *p++;
    const uint32_t digit = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)) - '0');
    if (c != '.') {
      arc = arc * 10 + digit;  // digits, and any other character the same way
      continue;
    }
    if (count == kFastArcs - 1) {
      PutLongObjectIdContent(text);
      return;
    }
    arcs[count++] = arc;
    arc = 0;
  }
  arcs[count++] = arc;
  // The sub-identifiers: arcs[first..count), the first two arcs combined.
  size_t first = 0;
  if (count > 1) {
    arcs[1] += 40 * arcs[0];
    first = 1;
  }
  // A sub-identifier takes 1 to 5 bytes: with room for the longest form of
  // all of them, one check covers every byte; otherwise each is checked.
  if (!kChecked || kMaxSubIdentifierBytes * (count - first) <= static_cast<size_t>(m_pLimit - m_pNext)) {
    uint8_t *q = m_pNext;
    for (size_t i = count; i > first; --i) {
      const uint32_t value = arcs[i - 1];
      if (value < 0x80) [[likely]] {
        *q++ = static_cast<uint8_t>(value);
      } else {
        q = PutSubIdentifierAt(q, value);
      }
    }
    m_pNext = q;
    return;
  }
  for (size_t i = count; i > first; --i) PutSubIdentifier(arcs[i - 1]);
}

// The same for any number of arcs, reading the text from its end: summing
// digit * 10^k from the right gives the same arc value modulo 2^32.
template <bool kChecked>
void BackwardWriter<kChecked>::PutLongObjectIdContent(const char *text) {
  const size_t length = std::strlen(text);
  const auto *firstDot = static_cast<const char *>(std::memchr(text, '.', length));
  uint32_t arc = 0;
  uint32_t scale = 1;
  uint32_t second = 0;
  for (const char *p = text + length; p != text; --p) {
    const char c = p[-1];
    if (c != '.') {
      const int32_t digit = static_cast<int32_t>(static_cast<signed char>(c)) - '0';
      arc += static_cast<uint32_t>(digit) * scale;
      scale *= 10;
      continue;
    }
    if (p - 1 == firstDot) {
      second = arc;  // combined with the first arc below
    } else {
      PutSubIdentifier(arc);
    }
    arc = 0;
    scale = 1;
  }
  // arc is now the first arc; without any dot it is the only one.
  PutSubIdentifier(firstDot ? 40 * arc + second : arc);
}

// The value of one set variable, by its type byte.
template <bool kChecked>
void PutValue(BackwardWriter<kChecked> &writer, const Variable &variable) {
  switch (variable.type) {
    case kAsnInteger:
      writer.PutInteger(SNMPSlotInteger(variable.value));
      return;
    case kAsnOctetString: {
      const auto *bytes = static_cast<const uint8_t *>(variable.value);
      if (variable.length < -1 || (!bytes && variable.length != 0)) break;
      const size_t count = variable.length == -1 ? std::strlen(static_cast<const char *>(variable.value))
                                                 : static_cast<size_t>(variable.length);
      writer.PutOctets(bytes, count);
      return;
    }
    case kAsnNull:
      writer.PutNull();
      return;
    case kAsnObjectId:
      if (!variable.value) break;
      writer.PutObjectId(static_cast<const char *>(variable.value));
      return;
    default:
      break;
  }
  writer.Fail();
}

// Writes a whole message into writer; variableAt(i) gives variable i of
// count.
template <bool kChecked, typename VariableAt>
int WriteMessage(BackwardWriter<kChecked> &writer, const char *community, size_t communityLength,
                 uint8_t pduTag, size_t count, VariableAt variableAt, int32_t requestId) {
  // variable-bindings, last VarBind first: value, then name, then header.
  const size_t listStart = writer.Mark();
  for (size_t i = count; i > 0 && !writer.Failed(); --i) {
    const Variable variable = variableAt(i - 1);
    if (!variable.oid) return -1;
    const size_t varBindStart = writer.Mark();
    PutValue(writer, variable);
    writer.PutObjectId(variable.oid);
    writer.PutHeader(kTagSequence, varBindStart);
  }
  writer.PutHeader(kTagSequence, listStart);

  // The PDU header fields before the list: error-index, error-status, id.
  writer.PutNoError();
  writer.PutInteger(requestId);
  writer.PutHeader(pduTag, 0);

  writer.PutOctets(reinterpret_cast<const uint8_t *>(community), communityLength);
  writer.PutInteger(0);  // version: SNMPv1
  writer.PutHeader(kTagSequence, 0);
  return writer.Finish();
}

// Writes a message with every piece checked.
template <typename VariableAt>
int BuildMessage(uint8_t *buffer, int bufferSize, const char *community, uint8_t pduTag, size_t count,
                 VariableAt variableAt, int32_t requestId) {
  if (!buffer || bufferSize < 0 || !community) return -1;
  BackwardWriter<true> writer(buffer, static_cast<size_t>(bufferSize));
  return WriteMessage(writer, community, std::strlen(community), pduTag, count, variableAt, requestId);
}

// Number of entries of a null-terminated array, at most limit.
template <typename T>
size_t CountUntilNull(T *const *array, size_t limit) {
  size_t n = 0;
  while (n < limit && array[n] != nullptr) ++n;
  return n;
}

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// The most bytes a get message can take: every header at most
// kMaxHeaderBytes; the version, the two zero fields, a request-id of at
// most four bytes; per variable its NULL value and at most five bytes per
// arc of its OID, whose text of n characters has at most n + 1 arcs.
constexpr size_t kMaxHeaderBytes = 2 + kMaxLengthBytes;
constexpr size_t kMaxGetFixedBytes = 4 * kMaxHeaderBytes + 3 + 6 + (2 + 4);
constexpr size_t kMaxGetVariableBytes = 2 * kMaxHeaderBytes + 2;

// True when that bound is at most capacity. Stops adding (and so can never
// overflow) once it is above.
bool GetMessageFits(size_t communityLength, const char *const *oids, size_t count, size_t capacity) {
  if (communityLength > capacity) return false;
  size_t bound = kMaxGetFixedBytes + communityLength;
  for (size_t i = 0; i < count && bound <= capacity; ++i) {
    const size_t length = std::strlen(oids[i]);
    if (length > capacity) return false;
    bound += kMaxGetVariableBytes + kMaxSubIdentifierBytes * (length + 1);
  }
  return bound <= capacity;
}

int BuildGetMessage(uint8_t *buffer, int bufferSize, const char *community, uint8_t pduTag,
                    const char *const *oids, int32_t requestId) {
  if (!oids || !buffer || bufferSize < 0 || !community) return -1;
  const size_t count = CountUntilNull(oids, kNoLimit);
  auto variableAt = [oids](size_t i) { return Variable{oids[i], kAsnNull, nullptr, 0}; };
  const size_t communityLength = std::strlen(community);
  // Requests fit their buffers with room to spare: one test for the whole
  // message, then no test per piece.
  if (GetMessageFits(communityLength, oids, count, static_cast<size_t>(bufferSize))) {
    BackwardWriter<false> writer(buffer, static_cast<size_t>(bufferSize));
    return WriteMessage(writer, community, communityLength, pduTag, count, variableAt, requestId);
  }
  BackwardWriter<true> writer(buffer, static_cast<size_t>(bufferSize));
  return WriteMessage(writer, community, communityLength, pduTag, count, variableAt, requestId);
}

// A set request of the first count variables of parallel arrays.
int BuildSetMessage(uint8_t *buffer, int bufferSize, const char *community, const char *const *oids,
                    const uint8_t *types, void *const *values, const int32_t *lengths, size_t count,
                    int32_t requestId) {
  if (count > 0 && (!types || !values || !lengths)) return -1;
  auto variableAt = [&](size_t i) { return Variable{oids[i], types[i], values[i], lengths[i]}; };
  return BuildMessage(buffer, bufferSize, community, kSnmpSetRequest, count, variableAt, requestId);
}

// The content of one OBJECT IDENTIFIER alone, through one of the two
// writers, in message order.
int EncodeObjectIdWith(void (BackwardWriter<true>::*put)(const char *), const char *text, uint8_t *out,
                       size_t capacity) {
  if (!text || !out) return -1;
  BackwardWriter<true> writer(out, capacity);
  (writer.*put)(text);
  return writer.Finish();
}

}  // namespace

// ---------------------------------------------------------------------------
// The fast and plain OBJECT IDENTIFIER writers as entry points of their own

int detail::EncodeObjectIdFast(const char *text, uint8_t *out, size_t capacity) {
  return EncodeObjectIdWith(&BackwardWriter<true>::PutObjectIdContent, text, out, capacity);
}

int detail::EncodeObjectIdPlain(const char *text, uint8_t *out, size_t capacity) {
  return EncodeObjectIdWith(&BackwardWriter<true>::PutLongObjectIdContent, text, out, capacity);
}

// ---------------------------------------------------------------------------
// Community names

CSNMPWrapper::CSNMPWrapper() : publicCommunity{}, privateCommunity{}, namesGiven(0) {}

CSNMPWrapper::CSNMPWrapper(const char *publicName, const char *privateName) : namesGiven(1) {
  setCommunityNames(publicName, privateName);
}

CSNMPWrapper::CSNMPWrapper(const CSNMPWrapper &other) : namesGiven(0) {
  std::memcpy(publicCommunity, other.publicCommunity, sizeof(publicCommunity));
  std::memcpy(privateCommunity, other.privateCommunity, sizeof(privateCommunity));
}

CSNMPWrapper &CSNMPWrapper::operator=(const CSNMPWrapper &other) {
  if (this != &other) {
    std::memcpy(publicCommunity, other.publicCommunity, sizeof(publicCommunity));
    std::memcpy(privateCommunity, other.privateCommunity, sizeof(privateCommunity));
  }
  return *this;
}

void CSNMPWrapper::setPublicCommunityName(const char *name) {
  CopyName(publicCommunity, kCommunityChars, name);
}

void CSNMPWrapper::setPrivateCommunityName(const char *name) {
  CopyName(privateCommunity, kCommunityChars, name);
}

void CSNMPWrapper::setCommunityNames(const char *publicName, const char *privateName) {
  setPublicCommunityName(publicName);
  setPrivateCommunityName(privateName);
}

// ---------------------------------------------------------------------------
// Building

int CSNMPWrapper::BuildGetRequest(uint8_t *buffer, int bufferSize, const char *community, const char *oid,
                                  int32_t requestId) {
  if (!oid) return -1;
  const char *const oids[] = {oid, nullptr};
  return BuildGetMessage(buffer, bufferSize, community, kSnmpGetRequest, oids, requestId);
}

int CSNMPWrapper::BuildGetRequestMulti(uint8_t *buffer, int bufferSize, const char *community,
                                       const char *const *oids, int32_t requestId) {
  return BuildGetMessage(buffer, bufferSize, community, kSnmpGetRequest, oids, requestId);
}

int CSNMPWrapper::BuildGetNextRequest(uint8_t *buffer, int bufferSize, const char *community, const char *oid,
                                      int32_t requestId) {
  if (!oid) return -1;
  const char *const oids[] = {oid, nullptr};
  return BuildGetMessage(buffer, bufferSize, community, kSnmpGetNextRequest, oids, requestId);
}

int CSNMPWrapper::BuildGetNextRequestMulti(uint8_t *buffer, int bufferSize, const char *community,
                                           const char *const *oids, int32_t requestId) {
  return BuildGetMessage(buffer, bufferSize, community, kSnmpGetNextRequest, oids, requestId);
}

int CSNMPWrapper::BuildSetRequest(uint8_t *buffer, int bufferSize, const char *community, const char *oid,
                                  uint8_t type, void *value, int32_t length, int32_t requestId) {
  if (!oid) return -1;
  const Variable variable{oid, type, value, length};
  return BuildMessage(
      buffer, bufferSize, community, kSnmpSetRequest, 1, [&](size_t) { return variable; }, requestId);
}

int CSNMPWrapper::BuildSetRequestMulti(uint8_t *buffer, int bufferSize, const char *community,
                                       const char *const *oids, const uint8_t *types, void *const *values,
                                       const int32_t *lengths, int32_t requestId) {
  if (!oids) return -1;
  return BuildSetMessage(buffer, bufferSize, community, oids, types, values, lengths,
                         CountUntilNull(oids, kNoLimit), requestId);
}

int CSNMPWrapper::BuildSetRequestMulti(uint8_t *buffer, int bufferSize, const char *community,
                                       const CSNMPAttributesArray *attributes, int32_t requestId) {
  if (!attributes || !attributes->oids) return -1;
  // The arrays have count + 1 slots: never look past count.
  const size_t limit = static_cast<size_t>(std::max(attributes->count, 0));
  return BuildSetMessage(buffer, bufferSize, community, attributes->oids, attributes->types,
                         attributes->values, attributes->lengths, CountUntilNull(attributes->oids, limit),
                         requestId);
}
