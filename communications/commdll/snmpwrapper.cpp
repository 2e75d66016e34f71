// CSNMPWrapper: the SNMPv1 message codec. The builder writes a message from
// its last byte to its first and reverses it once; the parser walks a
// GetResponse with a cursor bounded by every enclosing element.
#include <v2coms/snmpwrapper.h>

#include <algorithm>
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
int32_t DecodeBase256(const uint8_t *content, size_t length) {
  uint32_t value = (content[0] & 0x80) != 0 ? 0xFFFFFFFFu : 0u;
  for (size_t i = 0; i < length; ++i) value = (value << 8) | content[i];
  return static_cast<int32_t>(value);
}

// One element header: its first tag byte, tag number, and where its content
// lies in the buffer.
struct Tlv {
  uint8_t first = 0;
  uint32_t tag = 0;
  size_t contentPos = 0;
  size_t length = 0;
  size_t End() const { return contentPos + length; }
};

// A read position bounded by the end of the element being read.
struct Cursor {
  const uint8_t *data;
  size_t pos;
  size_t end;
};

// Tag: one byte, or when its low five bits are all ones, a number in base
// 128 in the following bytes (bounded to 28 bits).
[[nodiscard]] bool ReadTag(Cursor &cursor, Tlv &tlv) {
  if (cursor.pos >= cursor.end) return false;
  tlv.first = cursor.data[cursor.pos++];
  if ((tlv.first & 0x1F) != 0x1F) {
    tlv.tag = tlv.first;
    return true;
  }
  tlv.tag = 0;
  for (size_t i = 0; i < kMaxTagNumberBytes; ++i) {
    if (cursor.pos >= cursor.end) return false;
    const uint8_t byte = cursor.data[cursor.pos++];
    tlv.tag = (tlv.tag << 7) | (byte & 0x7Fu);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// Length: definite form only (the indefinite form 0x80 does not occur in
// SNMP and is refused), at most four length bytes, and the content must
// lie inside the cursor's bounds.
[[nodiscard]] bool ReadLength(Cursor &cursor, Tlv &tlv) {
  if (cursor.pos >= cursor.end) return false;
  const uint8_t first = cursor.data[cursor.pos++];
  size_t length = first;
  if (first >= 0x80) {
    const size_t count = first & 0x7Fu;
    if (count == 0 || count > kMaxLengthBytes || count > cursor.end - cursor.pos) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | cursor.data[cursor.pos++];
  }
  if (length > cursor.end - cursor.pos) return false;
  tlv.contentPos = cursor.pos;
  tlv.length = length;
  return true;
}

// Any header form; moves the cursor past the element.
[[nodiscard]] bool ReadElementSlow(Cursor &cursor, Tlv &tlv) {
  if (!ReadTag(cursor, tlv) || !ReadLength(cursor, tlv)) return false;
  cursor.pos = tlv.End();
  return true;
}

// Reads a header and moves the cursor past the element. The common form,
// a one-byte tag and a one-byte length, is read here, inline.
[[nodiscard, gnu::always_inline]] inline bool ReadElement(Cursor &cursor, Tlv &tlv) {
  const size_t left = cursor.end - cursor.pos;
  if (left >= 2) {
    const uint8_t first = cursor.data[cursor.pos];
    const uint8_t length = cursor.data[cursor.pos + 1];
    if ((first & 0x1F) != 0x1F && length < 0x80) {
      if (length > left - 2) return false;
      tlv.first = first;
      tlv.tag = first;
      tlv.contentPos = cursor.pos + 2;
      tlv.length = length;
      cursor.pos = tlv.End();
      return true;
    }
  }
  return ReadElementSlow(cursor, tlv);
}

[[nodiscard, gnu::always_inline]] inline bool ReadElementOf(Cursor &cursor, uint8_t tag, Tlv &tlv) {
  return ReadElement(cursor, tlv) && tlv.first == tag;
}

// The content of an element as a cursor of its own.
Cursor Inside(const Cursor &outer, const Tlv &tlv) {
  return Cursor{outer.data, tlv.contentPos, tlv.End()};
}

// An INTEGER element; empty content does not parse.
[[nodiscard, gnu::always_inline]] inline bool ReadInteger(Cursor &cursor, int32_t &value) {
  Tlv tlv;
  if (!ReadElementOf(cursor, kAsnInteger, tlv) || tlv.length == 0) return false;
  value = DecodeBase256(cursor.data + tlv.contentPos, tlv.length);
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

// Appends the pieces of a dotted text to a caller's buffer while each fits
// with the NUL; after the first piece that does not fit nothing more is
// added. Digits go straight into the buffer: no scratch copy.
class DottedText {
 public:
  DottedText(char *out, size_t capacity) : m_pOut(out), m_nCapacity(out ? capacity : 0) {
    if (m_nCapacity > 0) m_pOut[0] = 0;
    m_bFull = m_nCapacity == 0;
  }

  bool Full() const { return m_bFull; }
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
    if (arc < 10) {  // most arcs of real OIDs
      char *p = Reserve(2);
      if (!p) return;
      p[0] = '.';
      p[1] = static_cast<char>('0' + arc);
      return;
    }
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
  bool m_bFull;
};

// OBJECT IDENTIFIER content to dotted text: the first byte alone gives the
// first two arcs (byte / 40 and byte % 40), every further sub-identifier
// is read in base 128. The whole content is checked even when the text is
// cut short (or not wanted: out null). Returns the characters written, or
// -1 for a sub-identifier above 32 bits or one that the content ends inside.
int OidToText(const uint8_t *content, size_t length, char *out, size_t capacity) {
  DottedText text(out, capacity);
  if (length == 0) return 0;
  text.AppendPair(content[0] / 40u, content[0] % 40u);
  for (size_t pos = 1; pos < length;) {
    uint8_t byte = content[pos++];
    uint32_t value = byte & 0x7Fu;
    while ((byte & 0x80) != 0) {
      if (pos >= length || (value >> 25) != 0) return -1;
      byte = content[pos++];
      value = (value << 7) | (byte & 0x7Fu);
    }
    text.AppendArc(value);
  }
  return static_cast<int>(text.Used());
}

int OidElementToText(const Cursor &cursor, const Tlv &tlv, char *out, int capacity) {
  return OidToText(cursor.data + tlv.contentPos, tlv.length, out,
                   capacity > 0 ? static_cast<size_t>(capacity) : 0);
}

enum class Walk { Found, ListEnded, Malformed };

// Skips one VarBind: a SEQUENCE holding a name (OBJECT IDENTIFIER) and a
// value of any tag, both inside it.
[[nodiscard]] bool SkipVarBind(Cursor &list) {
  Tlv varBind, name, value;
  if (!ReadElementOf(list, kTagSequence, varBind)) return false;
  Cursor inside = Inside(list, varBind);
  return ReadElementOf(inside, kAsnObjectId, name) && ReadElement(inside, value);
}

// The message header up to the variable-bindings: SEQUENCE, version 0,
// community (any tag), GetResponse PDU, request-id (stored when asked),
// error-status 0, error-index 0, and the list's SEQUENCE, whose content is
// returned in list.
[[nodiscard]] bool ReadResponseHeader(const uint8_t *buffer, size_t length, int32_t *requestId,
                                      Cursor &list) {
  Cursor datagram{buffer, 0, length};
  Tlv message, community, pdu, bindings;
  if (!ReadElementOf(datagram, kTagSequence, message)) return false;
  Cursor fields = Inside(datagram, message);
  int32_t version = -1;
  if (!ReadInteger(fields, version) || version != 0) return false;
  if (!ReadElement(fields, community) || !ReadElementOf(fields, kSnmpGetResponse, pdu)) return false;

  Cursor pduFields = Inside(fields, pdu);
  int32_t id = 0, errorStatus = -1, errorIndex = -1;
  if (!ReadInteger(pduFields, id)) return false;
  if (requestId) *requestId = id;
  if (!ReadInteger(pduFields, errorStatus) || errorStatus != 0) return false;
  if (!ReadInteger(pduFields, errorIndex) || errorIndex != 0) return false;
  if (!ReadElementOf(pduFields, kTagSequence, bindings)) return false;
  list = Inside(pduFields, bindings);
  return true;
}

// Walks to VarBind index and returns its content in varBind.
Walk FindVarBind(const uint8_t *buffer, int length, int index, int32_t *requestId, Cursor &varBind) {
  if (!buffer || length <= 0 || index < 0) return Walk::Malformed;
  Cursor list{};
  if (!ReadResponseHeader(buffer, static_cast<size_t>(length), requestId, list)) return Walk::Malformed;
  for (int i = 0; i < index; ++i) {
    if (list.pos == list.end) return Walk::ListEnded;
    if (!SkipVarBind(list)) return Walk::Malformed;
  }
  if (list.pos == list.end) return Walk::ListEnded;
  Tlv tlv;
  if (!ReadElementOf(list, kTagSequence, tlv)) return Walk::Malformed;
  varBind = Inside(list, tlv);
  return Walk::Found;
}

// The name and value of a found VarBind; the name's text goes to out.
[[nodiscard]] bool ReadVarBind(Cursor &varBind, char *out, int capacity, Tlv &value) {
  Tlv name;
  if (!ReadElementOf(varBind, kAsnObjectId, name)) return false;
  if (OidElementToText(varBind, name, out, capacity) < 0) return false;
  return ReadElement(varBind, value);
}

bool IsNumericTag(uint32_t tag) {
  return tag == kAsnInteger || tag == kAsnCounter32 || tag == kAsnGauge32 || tag == kAsnTimeTicks;
}

// Decodes a value into the caller's output as ResponseData describes.
int DecodeValue(const Cursor &varBind, const Tlv &value, void *output, int outputSize) {
  if (!output) return -1;
  const uint8_t *content = varBind.data + value.contentPos;
  if (IsNumericTag(value.tag)) {
    if (outputSize < static_cast<int>(sizeof(int32_t)) || value.length == 0) return -1;
    const int32_t number = DecodeBase256(content, value.length);
    std::memcpy(output, &number, sizeof(number));
    return number;
  }
  if (outputSize < 1) return -1;
  if (value.tag == kAsnOctetString) {
    const size_t count = std::min(value.length, static_cast<size_t>(outputSize) - 1);
    std::memcpy(output, content, count);
    static_cast<char *>(output)[count] = 0;
    return static_cast<int>(count);
  }
  if (value.tag == kAsnObjectId)
    return OidElementToText(varBind, value, static_cast<char *>(output), outputSize);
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
  Cursor varBind{};
  const Walk walk = FindVarBind(buffer, length, index, requestId, varBind);
  if (walk != Walk::Found) return walk == Walk::ListEnded ? 0 : -1;
  Tlv value;
  if (!ReadVarBind(varBind, oidText, oidTextSize, value)) return -1;
  return static_cast<int>(value.tag);
}

int CSNMPWrapper::ResponseData(const uint8_t *buffer, int length, int index, void *output, int outputSize) {
  Cursor varBind{};
  const Walk walk = FindVarBind(buffer, length, index, nullptr, varBind);
  if (walk != Walk::Found) return walk == Walk::ListEnded ? 0 : -1;
  Tlv value;
  if (!ReadVarBind(varBind, nullptr, 0, value)) return -1;
  return DecodeValue(varBind, value, output, outputSize);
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
