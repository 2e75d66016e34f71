// CSNMPWrapper: the SNMPv1 message codec. The builder writes a message from
// its last byte to its first and reverses it once; the parser walks a
// GetResponse with a cursor bounded by every enclosing element.
#include <v2coms/snmpwrapper.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace {

constexpr uint8_t kTagSequence = 0x30;
constexpr size_t kMaxTagNumberBytes = 4;  // a tag number of at most 28 bits
constexpr size_t kMaxLengthBytes = 4;     // lengths of 81 xx to 84 xx xx xx xx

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

// Bytes of the shortest two's-complement form of value (1 to 4): one, and
// one more for every byte of sign bits that cannot be dropped.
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
// that the largest message its arguments can make fits (GetMessageBound),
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
  void PutObjectIdContent(const char *text);
  void PutLongObjectIdContent(const char *text);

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
      if (end - p >= 8 && count + 4 < kFastArcs && (p == text || p[-1] == '.') &&
          (std::memcpy(&word, p, sizeof(word)), AreFourDigitArcs(word))) {
        arcs[count] = static_cast<uint32_t>(word & 0xFF) - '0';
        arcs[count + 1] = static_cast<uint32_t>(word >> 16 & 0xFF) - '0';
        arcs[count + 2] = static_cast<uint32_t>(word >> 32 & 0xFF) - '0';
        arcs[count + 3] = static_cast<uint32_t>(word >> 48 & 0xFF) - '0';
        count += 4;
        p += sizeof(word);
        continue;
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
int WriteMessage(BackwardWriter<kChecked> &writer, const char *community, size_t communityLength, uint8_t pduTag,
                 size_t count, VariableAt variableAt, int32_t requestId) {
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

size_t GetMessageBound(size_t communityLength, const char *const *oids, size_t count) {
  size_t bound = kMaxGetFixedBytes + communityLength;
  for (size_t i = 0; i < count; ++i)
    bound += kMaxGetVariableBytes + kMaxSubIdentifierBytes * (std::strlen(oids[i]) + 1);
  return bound;
}

int BuildGetMessage(uint8_t *buffer, int bufferSize, const char *community, uint8_t pduTag,
                    const char *const *oids, int32_t requestId) {
  if (!oids || !buffer || bufferSize < 0 || !community) return -1;
  const size_t count = CountUntilNull(oids, kNoLimit);
  auto variableAt = [oids](size_t i) { return Variable{oids[i], kAsnNull, nullptr, 0}; };
  const size_t communityLength = std::strlen(community);
  // Requests fit their buffers with room to spare: one test for the whole
  // message, then no test per piece.
  if (GetMessageBound(communityLength, oids, count) <= static_cast<size_t>(bufferSize)) {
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

// ---------------------------------------------------------------------------
// Parsing

// INTEGER content (length >= 1) as ParseBase256 decodes it: sign-extended
// from the first byte, the low 32 bits kept.
[[gnu::always_inline]] inline int32_t DecodeBase256(const uint8_t *content, size_t length) {
  uint32_t value = (content[0] & 0x80) != 0 ? 0xFFFFFFFFu : 0u;
  for (size_t i = 0; i < length; ++i) value = (value << 8) | content[i];
  return static_cast<int32_t>(value);
}

// A request-id: usually four bytes, read as one big-endian number.
[[gnu::always_inline]] inline int32_t DecodeRequestId(const uint8_t *content, size_t length) {
  if (length != 4) return DecodeBase256(content, length);
  return static_cast<int32_t>(uint32_t{content[0]} << 24 | uint32_t{content[1]} << 16 | uint32_t{content[2]} << 8 |
                              uint32_t{content[3]});
}

// The bytes of an element still to be read: [p, end). Every element read
// from a span lies inside it; its content becomes a span of its own.
struct Span {
  const uint8_t *p;
  const uint8_t *end;
  size_t Left() const { return static_cast<size_t>(end - p); }
  bool Empty() const { return p == end; }
};

// The content of the element at p, inside [p, end), whose tag is tagBytes
// long, from its length on: one byte below 0x80, or 0x80 + n followed by
// the length in n big-endian bytes (1 to 4; the indefinite form, n = 0,
// does not occur in SNMP and is refused). A span with a null start when
// the element does not fit. Out of line: the fast paths below read the
// one-byte form themselves.
[[nodiscard, gnu::noinline]] Span ContentAfterTag(const uint8_t *p, const uint8_t *end, size_t tagBytes) {
  p += tagBytes;
  if (p == end) return {};
  size_t length = *p++;
  if (length >= 0x80) {
    const size_t count = length & 0x7Fu;
    if (count == 0 || count > kMaxLengthBytes || count > static_cast<size_t>(end - p)) return {};
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | *p++;
  }
  if (length > static_cast<size_t>(end - p)) return {};
  return Span{p, p + length};
}

// The first two bytes of an element header as one native-order word, and
// the mask that keeps its tag and the bit that marks a long length.
constexpr uint16_t HeaderWord(uint8_t first, uint8_t second) {
  return std::bit_cast<uint16_t>(std::array<uint8_t, 2>{first, second});
}
constexpr uint16_t kShortHeaderMask = HeaderWord(0xFF, 0x80);

// Reads the element at the start of outer whose tag is the single byte
// tag (never a multi-byte tag form): its content goes to content and outer
// moves past it. False when the tag differs or the element does not fit.
// The usual header, the tag and a one-byte length, is tested in one step.
[[nodiscard, gnu::always_inline]] inline bool Enter(Span &outer, uint8_t tag, Span &content) {
  const uint8_t *p = outer.p;
  const size_t left = outer.Left();
  if (left < 2) return false;
  uint16_t head = 0;
  std::memcpy(&head, p, sizeof(head));
  if ((head & kShortHeaderMask) == HeaderWord(tag, 0)) [[likely]] {
    const size_t length = p[1];
    if (length > left - 2) return false;
    content = Span{p + 2, p + 2 + length};
  } else {
    if (p[0] != tag) return false;
    content = ContentAfterTag(p, outer.end, 1);
    if (!content.p) return false;
  }
  outer.p = content.end;
  return true;
}

// An element of a tag whose low five bits are all ones: the tag number
// continues in base 128 in the following bytes (at most 28 bits).
struct TaggedSpan {
  Span content;
  uint32_t tag;
};

[[nodiscard, gnu::noinline]] TaggedSpan LongTagElement(const uint8_t *p, const uint8_t *end) {
  uint32_t tag = 0;
  for (size_t i = 1; i <= kMaxTagNumberBytes && i < static_cast<size_t>(end - p); ++i) {
    const uint8_t byte = p[i];
    tag = (tag << 7) | (byte & 0x7Fu);
    if ((byte & 0x80) == 0) return TaggedSpan{ContentAfterTag(p, end, i + 1), tag};
  }
  return {};
}

// Reads the element at the start of outer whatever its tag.
[[nodiscard, gnu::always_inline]] inline bool EnterAny(Span &outer, uint32_t &tag, Span &content) {
  if (outer.Empty()) return false;
  const uint8_t first = outer.p[0];
  if ((first & 0x1F) != 0x1F) [[likely]] {
    tag = first;
    return Enter(outer, first, content);
  }
  const TaggedSpan element = LongTagElement(outer.p, outer.end);
  if (!element.content.p) return false;
  tag = element.tag;
  content = element.content;
  outer.p = content.end;
  return true;
}

// An INTEGER element; empty content does not parse.
[[nodiscard, gnu::always_inline]] inline bool ReadInteger(Span &outer, int32_t &value) {
  Span content;
  if (!Enter(outer, static_cast<uint8_t>(kAsnInteger), content) || content.Empty()) return false;
  value = DecodeBase256(content.p, content.Left());
  return true;
}

// An INTEGER of value 0 in any form at p: the position after it, or null.
[[nodiscard, gnu::noinline]] const uint8_t *SkipZeroSlow(const uint8_t *p, const uint8_t *end) {
  Span outer{p, end};
  int32_t value = -1;
  return ReadInteger(outer, value) && value == 0 ? outer.p : nullptr;
}

// Agents write the zero INTEGER as 02 01 00; version, error-status and
// error-index are matched as these bytes first (error-status and
// error-index together), in native-order words.
constexpr uint16_t kZeroIntegerHead = std::bit_cast<uint16_t>(std::array<uint8_t, 2>{0x02, 0x01});
constexpr uint32_t kNoErrorHead = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{0x02, 0x01, 0x00, 0x02});
constexpr uint16_t kNoErrorTail = std::bit_cast<uint16_t>(std::array<uint8_t, 2>{0x01, 0x00});

[[nodiscard, gnu::always_inline]] inline bool ReadZero(Span &outer) {
  uint16_t head = 0;
  if (outer.Left() >= 3 && (std::memcpy(&head, outer.p, sizeof(head)), head == kZeroIntegerHead) &&
      outer.p[2] == 0) [[likely]] {
    outer.p += 3;
    return true;
  }
  const uint8_t *next = SkipZeroSlow(outer.p, outer.end);
  if (!next) return false;
  outer.p = next;
  return true;
}

[[nodiscard, gnu::always_inline]] inline bool ReadNoError(Span &outer) {
  uint32_t head = 0;
  uint16_t tail = 0;
  if (outer.Left() >= 6) {
    std::memcpy(&head, outer.p, sizeof(head));
    std::memcpy(&tail, outer.p + sizeof(head), sizeof(tail));
    if (head == kNoErrorHead && tail == kNoErrorTail) [[likely]] {
      outer.p += 6;
      return true;
    }
  }
  return ReadZero(outer) && ReadZero(outer);
}

// The rest of a sub-identifier whose first byte (bit 7 set) was byte: the
// following bytes in base 128 until one below 0x80. False for a value
// above 32 bits or one that the content ends inside.
[[nodiscard]] bool ReadSubIdentifierTail(const uint8_t *&p, const uint8_t *end, uint8_t byte,
                                         uint32_t &value) {
  value = byte & 0x7Fu;
  while ((byte & 0x80) != 0) {
    if (p == end || (value >> 25) != 0) return false;
    byte = *p++;
    value = (value << 7) | (byte & 0x7Fu);
  }
  return true;
}

// True when every sub-identifier after the first content byte is whole and
// fits 32 bits: the check of a name whose text is not wanted.
bool ValidObjectIdContent(const uint8_t *content, size_t length) {
  if (length < 2) return true;
  // Usually every sub-identifier is one byte: four bytes without bit 7
  // are tested at a time, the last one to three as the last four bytes.
  const size_t rest = length - 1;
  if (rest >= 4) {
    uint32_t head = 0, tail = 0;
    size_t done = 0;
    for (; done + 4 <= rest; done += 4) {
      std::memcpy(&head, content + 1 + done, sizeof(head));
      if ((head & 0x80808080u) != 0) break;
    }
    std::memcpy(&tail, content + length - 4, sizeof(tail));
    if (done + 4 > rest && (tail & 0x80808080u) == 0) return true;
  }
  const uint8_t *end = content + length;
  for (const uint8_t *p = content + 1; p < end;) {
    const uint8_t byte = *p++;
    if (byte < 0x80) continue;
    uint32_t value = 0;
    if (!ReadSubIdentifierTail(p, end, byte, value)) return false;
  }
  return true;
}

// Compares only, no divisions: the text position after an arc depends on
// this count, so it should be ready early.
size_t DecimalDigits(uint32_t value) {
  return 1 + size_t{value >= 10} + size_t{value >= 100} + size_t{value >= 1000} + size_t{value >= 10000} +
         size_t{value >= 100000} + size_t{value >= 1000000} + size_t{value >= 10000000} +
         size_t{value >= 100000000} + size_t{value >= 1000000000};
}

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the decimal digits of value so that they end just before end, two
// at a time.
void PutDecimalBefore(char *end, uint32_t value) {
  for (; value >= 100; value /= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value % 100)], 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, &kDigitPairs[2 * value], 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// One piece of a dotted text, up to four characters: the first content
// byte's "first.second", or ".arc" of a one-byte sub-identifier (0-127).
struct TextPiece {
  char text[4];
  uint32_t length;
};

constexpr void AddDecimal(TextPiece &piece, uint32_t value) {  // value < 1000
  if (value >= 100) piece.text[piece.length++] = static_cast<char>('0' + value / 100);
  if (value >= 10) piece.text[piece.length++] = static_cast<char>('0' + value / 10 % 10);
  piece.text[piece.length++] = static_cast<char>('0' + value % 10);
}

constexpr std::array<TextPiece, 256> kFirstPieces = [] {
  std::array<TextPiece, 256> pieces{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    AddDecimal(pieces[byte], byte / 40);
    pieces[byte].text[pieces[byte].length++] = '.';
    AddDecimal(pieces[byte], byte % 40);
  }
  return pieces;
}();

constexpr std::array<TextPiece, 128> kArcPieces = [] {
  std::array<TextPiece, 128> pieces{};
  for (uint32_t arc = 0; arc < 128; ++arc) {
    pieces[arc].text[pieces[arc].length++] = '.';
    AddDecimal(pieces[arc], arc);
  }
  return pieces;
}();

// No content byte adds more than four characters to the text: a one-byte
// piece is at most 4 ("6.15", ".127"), a sub-identifier of n > 1 bytes at
// most 1 + 10 < 4n.
constexpr size_t kMaxCharsPerByte = 4;
// The longest content converted at full speed (longer names take the
// piece-by-piece path).
constexpr size_t kFastObjectIdBytes = 64;

// Writes one piece at q and returns its end: two characters, and the other
// two only when the piece has them, so nothing is written past the piece
// but the one byte after it, where the next piece or the NUL goes.
char *PutPiece(char *q, const TextPiece &piece) {
  std::memcpy(q, piece.text, 2);
  if (piece.length > 2) std::memcpy(q + 2, piece.text + 2, 2);
  return q + piece.length;
}

// Most arcs of real OIDs are below 10. Four such bytes (first byte lowest,
// as a little-endian load gives them) become ".a.b.c.d" in one step.
bool AreFourSmallArcs(uint32_t word) {
  // Adding 0x76 sets bit 7 of a byte of 10 or more; bytes of 0x80 or more
  // have it already (and only they can carry into the next byte).
  return (((word + 0x76767676u) | word) & 0x80808080u) == 0;
}

uint64_t FourSmallArcsText(uint32_t word) {
  uint64_t spread = word;
  spread = (spread | spread << 16) & 0x0000FFFF0000FFFFull;
  spread = (spread | spread << 8) & 0x00FF00FF00FF00FFull;
  return (spread << 8) + 0x302E302E302E302Eull;  // '0' + arc after each '.'
}

// OBJECT IDENTIFIER content (length >= 1) to dotted text when the whole
// text is known to fit out with its NUL; nothing past the NUL is written.
// Returns the characters written, or -1 (with the text of the arcs before
// the fault in out) for a faulty sub-identifier.
int ObjectIdToTextFast(const uint8_t *content, size_t length, char *out) {
  char *q = PutPiece(out, kFirstPieces[content[0]]);
  const uint8_t *end = content + length;
  // Bytes from smallFrom up to p all went out as ".d", two characters each.
  const uint8_t *smallFrom = content + 1;
  for (const uint8_t *p = content + 1; p < end;) {
    if constexpr (std::endian::native == std::endian::little) {
      const size_t left = static_cast<size_t>(end - p);
      uint32_t word = 0;
      if (left >= sizeof(word)) {
        std::memcpy(&word, p, sizeof(word));
        if (AreFourSmallArcs(word)) {
          const uint64_t text = FourSmallArcsText(word);
          std::memcpy(q, &text, sizeof(text));
          q += sizeof(text);
          p += sizeof(word);
          continue;
        }
      } else if (end - smallFrom >= static_cast<std::ptrdiff_t>(sizeof(word))) {
        // A tail of one to three small arcs: the last four bytes are
        // written over the text of the one to three before them, which
        // is the same.
        std::memcpy(&word, end - sizeof(word), sizeof(word));
        if (AreFourSmallArcs(word)) {
          const uint64_t text = FourSmallArcsText(word);
          std::memcpy(q - 2 * (sizeof(word) - left), &text, sizeof(text));
          q += 2 * left;
          break;
        }
      }
    }
    // The text position depends on each arc's length: computed from the
    // byte, not loaded with the piece, so that it does not wait for loads.
    const uint8_t byte = *p++;
    if (byte < 10) {
      q[0] = '.';
      q[1] = static_cast<char>('0' + byte);
      q += 2;
      continue;
    }
    smallFrom = p;
    if (byte < 0x80) {
      // ".dd" or ".ddd": four bytes written, the fourth of ".dd" where the
      // next piece or the NUL goes.
      std::memcpy(q, kArcPieces[byte].text, sizeof(kArcPieces[byte].text));
      q += byte < 100 ? 3 : 4;
      continue;
    }
    uint32_t value = 0;
    if (!ReadSubIdentifierTail(p, end, byte, value)) {
      *q = 0;
      return -1;
    }
    smallFrom = p;
    const size_t digits = DecimalDigits(value);
    *q = '.';
    PutDecimalBefore(q + 1 + digits, value);
    q += 1 + digits;
  }
  *q = 0;
  return static_cast<int>(q - out);
}

// Appends the pieces of a dotted text to a caller's buffer while each fits
// with the NUL; after the first piece that does not fit nothing more is
// added.
class DottedText {
 public:
  DottedText(char *out, size_t capacity) : m_pOut(out), m_nCapacity(capacity) {}

  size_t Used() const { return m_nUsed; }

  // The first piece: "first.second".
  void AppendPair(uint32_t first, uint32_t second) {
    const size_t firstDigits = DecimalDigits(first);
    char *p = Reserve(firstDigits + 1 + DecimalDigits(second));
    if (!p) return;
    PutDecimalBefore(p + firstDigits, first);
    p[firstDigits] = '.';
    PutDecimalBefore(m_pOut + m_nUsed, second);
  }

  // Every further piece: ".arc".
  void AppendArc(uint32_t arc) {
    char *p = Reserve(1 + DecimalDigits(arc));
    if (!p) return;
    *p = '.';
    PutDecimalBefore(m_pOut + m_nUsed, arc);
  }

 private:
  // Room for count more characters and the NUL: their start, or null (and
  // the text is full).
  char *Reserve(size_t count) {
    if (m_bFull || m_nUsed + count + 1 > m_nCapacity) {
      m_bFull = true;
      return nullptr;
    }
    char *start = m_pOut + m_nUsed;
    m_nUsed += count;
    m_pOut[m_nUsed] = 0;
    return start;
  }

  char *m_pOut;
  size_t m_nCapacity;
  size_t m_nUsed = 0;
  bool m_bFull = false;
};

// The same conversion into a buffer that may be too small: each piece is
// appended only while it fits with the NUL, and the first that does not
// ends the text (the content is still checked to its end).
int ObjectIdToTextCut(const uint8_t *content, size_t length, char *out, size_t capacity) {
  DottedText text(out, capacity);
  text.AppendPair(content[0] / 40u, content[0] % 40u);
  const uint8_t *end = content + length;
  for (const uint8_t *p = content + 1; p < end;) {
    const uint8_t byte = *p++;
    uint32_t value = 0;
    if (!ReadSubIdentifierTail(p, end, byte, value)) return -1;
    text.AppendArc(value);
  }
  return static_cast<int>(text.Used());
}

// OBJECT IDENTIFIER content to dotted text: the first byte alone gives the
// first two arcs (byte / 40 and byte % 40), every further sub-identifier
// is read in base 128. The whole content is checked even when the text is
// cut short (or not wanted: out null or capacity 0). Returns the
// characters written, or -1 for a sub-identifier above 32 bits or one that
// the content ends inside.
[[gnu::always_inline]] inline int ObjectIdToText(const uint8_t *content, size_t length, char *out, int capacity) {
  if (!out || capacity <= 0) return ValidObjectIdContent(content, length) ? 0 : -1;
  out[0] = 0;
  if (length == 0) return 0;
  if (length <= kFastObjectIdBytes && static_cast<size_t>(capacity) > kMaxCharsPerByte * length)
    return ObjectIdToTextFast(content, length, out);
  return ObjectIdToTextCut(content, length, out, static_cast<size_t>(capacity));
}

enum class Walk { Found, ListEnded, Malformed };

// Four and eight bytes in memory order as one native-order word.
constexpr uint32_t Word32(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return std::bit_cast<uint32_t>(std::array<uint8_t, 4>{b0, b1, b2, b3});
}
constexpr uint64_t Word64(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                          uint8_t b7) {
  return std::bit_cast<uint64_t>(std::array<uint8_t, 8>{b0, b1, b2, b3, b4, b5, b6, b7});
}

// Two headers "tag length tag length", both lengths below 0x80.
constexpr uint32_t kTwoShortHeadersMask = Word32(0xFF, 0x80, 0xFF, 0x80);

// The VarBind at the start of list: its name's content, and the rest of
// the VarBind after the name (where its value is). Moves list past it.
// Usually two one-byte headers, 30 L 06 N, tested as one word.
[[nodiscard, gnu::always_inline]] inline bool EnterVarBindName(Span &list, Span &name, Span &rest) {
  const uint8_t *p = list.p;
  uint32_t headers = 0;
  if (list.Left() >= 4 && (std::memcpy(&headers, p, sizeof(headers)),
                           (headers & kTwoShortHeadersMask) == Word32(kTagSequence, 0, kAsnObjectId, 0))) {
    const size_t varBindLength = p[1];
    const size_t nameLength = p[3];
    if (varBindLength <= list.Left() - 2 && nameLength + 2 <= varBindLength) [[likely]] {
      name = Span{p + 4, p + 4 + nameLength};
      rest = Span{name.end, p + 2 + varBindLength};
      list.p = rest.end;
      return true;
    }
  }
  Span varBind;
  if (!Enter(list, kTagSequence, varBind) || !Enter(varBind, static_cast<uint8_t>(kAsnObjectId), name))
    return false;
  rest = varBind;
  return true;
}

// Skips one VarBind: a SEQUENCE holding a name (OBJECT IDENTIFIER) and a
// value of any tag, both inside it.
[[nodiscard, gnu::always_inline]] inline bool SkipVarBind(Span &list) {
  Span name, rest, value;
  uint32_t tag = 0;
  return EnterVarBindName(list, name, rest) && EnterAny(rest, tag, value);
}

// The message header up to the variable-bindings: SEQUENCE, version 0,
// community (any tag), GetResponse PDU, request-id (stored when asked),
// error-status 0, error-index 0, and the list's SEQUENCE, whose content is
// returned (a null span when the header does not parse). Element by
// element, any form.
[[nodiscard, gnu::noinline]] Span ReadResponseHeader(const uint8_t *buffer, size_t length, int32_t *requestId) {
  Span datagram{buffer, buffer + length};
  Span message, community, pdu, id, list;
  uint32_t communityTag = 0;
  if (!Enter(datagram, kTagSequence, message) || !ReadZero(message)) return {};
  if (!EnterAny(message, communityTag, community) || !Enter(message, kSnmpGetResponse, pdu)) return {};
  if (!Enter(pdu, static_cast<uint8_t>(kAsnInteger), id) || id.Empty()) return {};
  if (requestId) *requestId = DecodeRequestId(id.p, id.Left());
  if (!ReadNoError(pdu) || !Enter(pdu, kTagSequence, list)) return {};
  return list;
}

// The same header as agents write it: one-byte tags and lengths
// throughout, an OCTET STRING community, and version, error-status and
// error-index as 02 01 00. Matched four steps at a time with word
// compares, each with the bounds the element by element reading checks.
// False when the header has another form, whether or not it parses: the
// caller then reads it with ReadResponseHeader.
[[nodiscard, gnu::always_inline]] inline bool ReadUsualResponseHeader(const uint8_t *buffer, size_t length,
                                                                     int32_t *requestId, Span &list) {
  // 30 L, then 02 01 00 04 C: the message, version 0, the community.
  uint16_t head = 0;
  if (length < 7 || (std::memcpy(&head, buffer, sizeof(head)), (head & kShortHeaderMask) != HeaderWord(kTagSequence, 0)))
    return false;
  const size_t messageLength = buffer[1];
  if (messageLength > length - 2 || messageLength < 5) return false;
  const uint8_t *messageEnd = buffer + 2 + messageLength;
  uint32_t fields = 0;
  std::memcpy(&fields, buffer + 2, sizeof(fields));
  if (fields != Word32(kAsnInteger, 0x01, 0x00, kAsnOctetString) || buffer[6] >= 0x80) return false;
  const uint8_t *pdu = buffer + 7 + buffer[6];
  // A2 P 02 I: the PDU and the request-id.
  if (pdu > messageEnd || messageEnd - pdu < 4) return false;
  std::memcpy(&fields, pdu, sizeof(fields));
  if ((fields & kTwoShortHeadersMask) != Word32(kSnmpGetResponse, 0, kAsnInteger, 0)) return false;
  const size_t pduLength = pdu[1];
  const size_t idLength = pdu[3];
  if (pduLength > static_cast<size_t>(messageEnd - pdu) - 2 || pduLength < 2 || idLength == 0 ||
      idLength > pduLength - 2)
    return false;
  const uint8_t *pduEnd = pdu + 2 + pduLength;
  const uint8_t *id = pdu + 4;
  const uint8_t *fieldsEnd = id + idLength;
  // 02 01 00 02 01 00 30 V: error-status 0, error-index 0, the list.
  uint64_t errors = 0;
  if (pduEnd - fieldsEnd < 8) return false;
  std::memcpy(&errors, fieldsEnd, sizeof(errors));
  if ((errors & Word64(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80)) !=
      Word64(kAsnInteger, 0x01, 0x00, kAsnInteger, 0x01, 0x00, kTagSequence, 0))
    return false;
  const size_t listLength = fieldsEnd[7];
  if (listLength > static_cast<size_t>(pduEnd - fieldsEnd) - 8) return false;
  if (requestId) *requestId = DecodeRequestId(id, idLength);
  list = Span{fieldsEnd + 8, fieldsEnd + 8 + listLength};
  return true;
}

// Walks to VarBind index: its name's content in name, the rest of it (the
// value) in rest.
[[gnu::always_inline]] inline Walk FindVarBind(const uint8_t *buffer, int length, int index, int32_t *requestId,
                                              Span &name, Span &rest) {
  if (!buffer || length <= 0 || index < 0) return Walk::Malformed;
  Span list{};
  if (!ReadUsualResponseHeader(buffer, static_cast<size_t>(length), requestId, list)) {
    list = ReadResponseHeader(buffer, static_cast<size_t>(length), requestId);
    if (!list.p) return Walk::Malformed;
  }
  for (int i = 0; i < index; ++i) {
    if (list.Empty()) return Walk::ListEnded;
    if (!SkipVarBind(list)) return Walk::Malformed;
  }
  if (list.Empty()) return Walk::ListEnded;
  return EnterVarBindName(list, name, rest) ? Walk::Found : Walk::Malformed;
}

bool IsNumericTag(uint32_t tag) {
  return tag == kAsnInteger || tag == kAsnCounter32 || tag == kAsnGauge32 || tag == kAsnTimeTicks;
}

// Decodes a value into the caller's output as ResponseData describes.
int DecodeValue(uint32_t tag, const Span &value, void *output, int outputSize) {
  if (!output) return -1;
  if (IsNumericTag(tag)) {
    if (outputSize < static_cast<int>(sizeof(int32_t)) || value.Empty()) return -1;
    const int32_t number = DecodeBase256(value.p, value.Left());
    std::memcpy(output, &number, sizeof(number));
    return number;
  }
  if (outputSize < 1) return -1;
  if (tag == kAsnOctetString) {
    const size_t count = std::min(value.Left(), static_cast<size_t>(outputSize) - 1);
    std::memcpy(output, value.p, count);
    static_cast<char *>(output)[count] = 0;
    return static_cast<int>(count);
  }
  if (tag == kAsnObjectId) return ObjectIdToText(value.p, value.Left(), static_cast<char *>(output), outputSize);
  return -1;
}

}  // namespace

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

// ---------------------------------------------------------------------------
// Parsing

int CSNMPWrapper::ResponseType(const uint8_t *buffer, int length, int index, int32_t *requestId,
                               char *oidText, int oidTextSize) {
  // Whatever the outcome, the caller's buffer holds a terminated text.
  if (oidText && oidTextSize > 0) oidText[0] = 0;
  Span name, rest;
  const Walk walk = FindVarBind(buffer, length, index, requestId, name, rest);
  if (walk != Walk::Found) return walk == Walk::ListEnded ? 0 : -1;
  Span value;
  uint32_t tag = 0;
  if (ObjectIdToText(name.p, name.Left(), oidText, oidTextSize) < 0 || !EnterAny(rest, tag, value)) return -1;
  return static_cast<int>(tag);
}

int CSNMPWrapper::ResponseData(const uint8_t *buffer, int length, int index, void *output, int outputSize) {
  Span name, rest;
  const Walk walk = FindVarBind(buffer, length, index, nullptr, name, rest);
  if (walk != Walk::Found) return walk == Walk::ListEnded ? 0 : -1;
  // The name is checked, not converted.
  Span value;
  uint32_t tag = 0;
  if (!ValidObjectIdContent(name.p, name.Left()) || !EnterAny(rest, tag, value)) return -1;
  return DecodeValue(tag, value, output, outputSize);
}

int CSNMPWrapper::ParseBase256(const uint8_t *content, int length, int32_t *result) {
  if (!content || !result || length <= 0) return 0;
  *result = DecodeBase256(content, static_cast<size_t>(length));
  return length;
}

int CSNMPWrapper::PrintPacket(char *, const uint8_t *, int) {
  return 0;
}

int CSNMPWrapper::PrintBuffer(char *, const uint8_t *, int) {
  return 0;
}
