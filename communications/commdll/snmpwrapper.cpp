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

// Bytes of the shortest two's-complement form of value (1 to 4): a byte
// more is needed while the bits above are not the sign of the bits below.
size_t IntegerContentLength(int32_t value) {
  size_t n = 1;
  for (; n < 4; ++n) {
    const int32_t rest = value >> (8 * n);  // arithmetic shift
    const bool negative = ((value >> (8 * n - 1)) & 1) != 0;
    if (rest == (negative ? -1 : 0)) break;
  }
  return n;
}

// Writes bytes at increasing positions of the buffer while the message is
// produced from its end to its start, so every element goes in content
// first, then length, then tag, each in reverse byte order. Every piece is
// checked against the room left before any of its bytes is written; a
// piece that does not fit marks the writer failed and writes nothing.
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
    if (length < 0x80) {
      uint8_t *p = Reserve(2);
      if (!p) return;
      p[0] = static_cast<uint8_t>(length);
      p[1] = tag;
      return;
    }
    // 0x80 + n, then the length in n bytes, most significant first.
    size_t count = 0;
    for (size_t rest = length; rest != 0; rest >>= 8) ++count;
    uint8_t *p = Reserve(count + 2);
    if (!p) return;
    for (size_t i = 0; i < count; ++i, length >>= 8) p[i] = static_cast<uint8_t>(length & 0xFF);
    p[count] = static_cast<uint8_t>(0x80 | count);
    p[count + 1] = tag;
  }

  // An INTEGER: the shortest two's-complement form, least significant
  // byte first.
  void PutInteger(int32_t value) {
    const size_t count = IntegerContentLength(value);
    uint8_t *p = Reserve(count + 2);
    if (!p) return;
    for (size_t i = 0; i < count; ++i, value >>= 8) p[i] = static_cast<uint8_t>(value & 0xFF);
    p[count] = static_cast<uint8_t>(count);
    p[count + 1] = kAsnInteger;
  }

  void PutOctets(const uint8_t *bytes, size_t count) {
    const size_t start = Mark();
    uint8_t *p = Reserve(count);
    if (!p) return;
    for (size_t i = 0; i < count; ++i) p[i] = bytes[count - 1 - i];
    PutHeader(kAsnOctetString, start);
  }

  void PutNull() {
    uint8_t *p = Reserve(2);
    if (!p) return;
    p[0] = 0x00;
    p[1] = kAsnNull;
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
    if (count > static_cast<size_t>(m_pLimit - m_pNext)) {
      // No room from here on: every later piece fails too.
      m_bFailed = true;
      m_pLimit = m_pNext;
      return nullptr;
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
    if (p) PutSubIdentifierAt(p, value);
  }

  // Writes the groups at p (room checked by the caller); returns the end.
  static uint8_t *PutSubIdentifierAt(uint8_t *p, uint32_t value) {
    *p++ = static_cast<uint8_t>(value & 0x7F);
    for (value >>= 7; value != 0; value >>= 7) *p++ = static_cast<uint8_t>((value & 0x7F) | 0x80);
    return p;
  }

  static constexpr size_t kMaxSubIdentifierBytes = 5;  // 32 bits in groups of 7

  static constexpr size_t kFastArcs = 64;
  void PutObjectIdContent(const char *text);
  void PutLongObjectIdContent(const char *text);

  uint8_t *m_pStart;
  uint8_t *m_pNext;
  uint8_t *m_pLimit;
  bool m_bFailed = false;
};

// Dotted text to sub-identifiers: every character other than '.' adds to
// its arc as arc * 10 + (character - '0'), unvalidated, modulo 2^32;
// characters are taken as signed, as the callers' ANSI texts are. Arcs are
// split at every '.', empty arcs counting 0; the first two are combined as
// 40 * first + second. The arcs of a text of up to kFastArcs arcs are read
// forward into a small array and written last first; a longer text is read
// from its last character back.
void BackwardWriter::PutObjectIdContent(const char *text) {
  uint32_t arcs[kFastArcs];
  size_t count = 0;
  uint32_t arc = 0;
  const char *p = text;
  for (; *p != 0; ++p) {
    if (*p != '.') {
      arc = arc * 10 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)) - '0');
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
  if (kMaxSubIdentifierBytes * (count - first) <= static_cast<size_t>(m_pLimit - m_pNext)) {
    for (size_t i = count; i > first; --i) m_pNext = PutSubIdentifierAt(m_pNext, arcs[i - 1]);
    return;
  }
  for (size_t i = count; i > first; --i) PutSubIdentifier(arcs[i - 1]);
}

// The same for any number of arcs, reading the text from its end: summing
// digit * 10^k from the right gives the same arc value modulo 2^32.
void BackwardWriter::PutLongObjectIdContent(const char *text) {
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
void PutValue(BackwardWriter &writer, const Variable &variable) {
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

// Writes a whole message; variableAt(i) gives variable i of count.
template <typename VariableAt>
int BuildMessage(uint8_t *buffer, int bufferSize, const char *community, uint8_t pduTag, size_t count,
                 VariableAt variableAt, int32_t requestId) {
  if (!buffer || bufferSize < 0 || !community) return -1;
  BackwardWriter writer(buffer, static_cast<size_t>(bufferSize));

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
  writer.PutInteger(0);
  writer.PutInteger(0);
  writer.PutInteger(requestId);
  writer.PutHeader(pduTag, 0);

  writer.PutOctets(reinterpret_cast<const uint8_t *>(community), std::strlen(community));
  writer.PutInteger(0);  // version: SNMPv1
  writer.PutHeader(kTagSequence, 0);
  return writer.Finish();
}

// Number of entries of a null-terminated array, at most limit.
template <typename T>
size_t CountUntilNull(T *const *array, size_t limit) {
  size_t n = 0;
  while (n < limit && array[n] != nullptr) ++n;
  return n;
}

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

int BuildGetMessage(uint8_t *buffer, int bufferSize, const char *community, uint8_t pduTag,
                    const char *const *oids, int32_t requestId) {
  if (!oids) return -1;
  auto variableAt = [oids](size_t i) { return Variable{oids[i], kAsnNull, nullptr, 0}; };
  return BuildMessage(buffer, bufferSize, community, pduTag, CountUntilNull(oids, kNoLimit), variableAt,
                      requestId);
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

// Reads the element at the start of outer whose tag is the single byte
// tag (never a multi-byte tag form): its content goes to content and outer
// moves past it. False when the tag differs or the element does not fit.
[[nodiscard, gnu::always_inline]] inline bool Enter(Span &outer, uint8_t tag, Span &content) {
  const uint8_t *p = outer.p;
  const size_t left = outer.Left();
  if (left < 2 || p[0] != tag) return false;
  const size_t length = p[1];
  if (length < 0x80) {
    if (length > left - 2) return false;
    content = Span{p + 2, p + 2 + length};
  } else {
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
  if ((first & 0x1F) != 0x1F) {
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
      outer.p[2] == 0) {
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
    if (head == kNoErrorHead && tail == kNoErrorTail) {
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
  const uint8_t *end = content + length;
  for (const uint8_t *p = content + 1; p < end;) {
    const uint8_t byte = *p++;
    if (byte < 0x80) continue;
    uint32_t value = 0;
    if (!ReadSubIdentifierTail(p, end, byte, value)) return false;
  }
  return true;
}

size_t DecimalDigits(uint32_t value) {
  size_t n = 1;
  for (; value >= 100; value /= 100) n += 2;
  return value >= 10 ? n + 1 : n;
}

// Writes the decimal digits of value so that they end just before end.
void PutDecimalBefore(char *end, uint32_t value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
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
  bool whole = true;
  const uint8_t *end = content + length;
  for (const uint8_t *p = content + 1; p < end;) {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t word = 0;
      if (end - p >= 4 && (std::memcpy(&word, p, sizeof(word)), AreFourSmallArcs(word))) {
        const uint64_t text = FourSmallArcsText(word);
        std::memcpy(q, &text, sizeof(text));
        q += sizeof(text);
        p += sizeof(word);
        continue;
      }
    }
    const uint8_t byte = *p++;
    if (byte < 0x80) {
      q = PutPiece(q, kArcPieces[byte]);
      continue;
    }
    uint32_t value = 0;
    if (!ReadSubIdentifierTail(p, end, byte, value)) {
      whole = false;
      break;
    }
    const size_t digits = DecimalDigits(value);
    *q = '.';
    PutDecimalBefore(q + 1 + digits, value);
    q += 1 + digits;
  }
  *q = 0;
  return whole ? static_cast<int>(q - out) : -1;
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
int ObjectIdToText(const Span &content, char *out, int capacity) {
  const size_t room = out && capacity > 0 ? static_cast<size_t>(capacity) : 0;
  const size_t length = content.Left();
  if (room == 0) return ValidObjectIdContent(content.p, length) ? 0 : -1;
  out[0] = 0;
  if (length == 0) return 0;
  if (length <= kFastObjectIdBytes && room > kMaxCharsPerByte * length)
    return ObjectIdToTextFast(content.p, length, out);
  return ObjectIdToTextCut(content.p, length, out, room);
}

enum class Walk { Found, ListEnded, Malformed };

// Skips one VarBind: a SEQUENCE holding a name (OBJECT IDENTIFIER) and a
// value of any tag, both inside it.
[[nodiscard, gnu::always_inline]] inline bool SkipVarBind(Span &list) {
  Span varBind, name, value;
  uint32_t tag = 0;
  return Enter(list, kTagSequence, varBind) && Enter(varBind, static_cast<uint8_t>(kAsnObjectId), name) &&
         EnterAny(varBind, tag, value);
}

// The message header up to the variable-bindings: SEQUENCE, version 0,
// community (any tag), GetResponse PDU, request-id (stored when asked),
// error-status 0, error-index 0, and the list's SEQUENCE, whose content is
// returned in list.
[[nodiscard, gnu::always_inline]] inline bool ReadResponseHeader(const uint8_t *buffer, size_t length,
                                                                int32_t *requestId, Span &list) {
  Span datagram{buffer, buffer + length};
  Span message, community, pdu, id;
  uint32_t communityTag = 0;
  if (!Enter(datagram, kTagSequence, message) || !ReadZero(message)) return false;
  if (!EnterAny(message, communityTag, community) || !Enter(message, kSnmpGetResponse, pdu)) return false;
  if (!Enter(pdu, static_cast<uint8_t>(kAsnInteger), id) || id.Empty()) return false;
  if (requestId) *requestId = DecodeBase256(id.p, id.Left());
  return ReadNoError(pdu) && Enter(pdu, kTagSequence, list);
}

// Walks to VarBind index and returns its content in varBind.
[[gnu::always_inline]] inline Walk FindVarBind(const uint8_t *buffer, int length, int index, int32_t *requestId,
                                              Span &varBind) {
  if (!buffer || length <= 0 || index < 0) return Walk::Malformed;
  Span list{};
  if (!ReadResponseHeader(buffer, static_cast<size_t>(length), requestId, list)) return Walk::Malformed;
  for (int i = 0; i < index; ++i) {
    if (list.Empty()) return Walk::ListEnded;
    if (!SkipVarBind(list)) return Walk::Malformed;
  }
  if (list.Empty()) return Walk::ListEnded;
  return Enter(list, kTagSequence, varBind) ? Walk::Found : Walk::Malformed;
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
  if (tag == kAsnObjectId) return ObjectIdToText(value, static_cast<char *>(output), outputSize);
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
  Span varBind{};
  const Walk walk = FindVarBind(buffer, length, index, requestId, varBind);
  if (walk != Walk::Found) return walk == Walk::ListEnded ? 0 : -1;
  Span name, value;
  uint32_t tag = 0;
  if (!Enter(varBind, static_cast<uint8_t>(kAsnObjectId), name) || ObjectIdToText(name, oidText, oidTextSize) < 0)
    return -1;
  if (!EnterAny(varBind, tag, value)) return -1;
  return static_cast<int>(tag);
}

int CSNMPWrapper::ResponseData(const uint8_t *buffer, int length, int index, void *output, int outputSize) {
  Span varBind{};
  const Walk walk = FindVarBind(buffer, length, index, nullptr, varBind);
  if (walk != Walk::Found) return walk == Walk::ListEnded ? 0 : -1;
  // The name is checked, not converted.
  Span name, value;
  uint32_t tag = 0;
  if (!Enter(varBind, static_cast<uint8_t>(kAsnObjectId), name) || !ValidObjectIdContent(name.p, name.Left()))
    return -1;
  if (!EnterAny(varBind, tag, value)) return -1;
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
