// CSNMPWrapper: the SNMPv1 message codec's parser. It walks a GetResponse
// with a cursor bounded by every enclosing element and turns names and
// OID values into dotted text.
#include <v2coms/snmpwrapper.h>

#include "snmpwrapper_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

using detail::kMaxLengthBytes;
using detail::kMaxTagNumberBytes;
using detail::kTagSequence;

// ---------------------------------------------------------------------------
// Elements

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
  return static_cast<int32_t>(uint32_t{content[0]} << 24 | uint32_t{content[1]} << 16 |
                              uint32_t{content[2]} << 8 | uint32_t{content[3]});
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

// Two, four and eight bytes in memory order as one native-order word, to
// test several header bytes with one load and compare.
constexpr uint16_t Word16(uint8_t b0, uint8_t b1) {
  return std::bit_cast<uint16_t>(std::array<uint8_t, 2>{b0, b1});
}
constexpr uint32_t Word32(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return std::bit_cast<uint32_t>(std::array<uint8_t, 4>{b0, b1, b2, b3});
}
constexpr uint64_t Word64(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                          uint8_t b7) {
  return std::bit_cast<uint64_t>(std::array<uint8_t, 8>{b0, b1, b2, b3, b4, b5, b6, b7});
}

// Of an element header's first two bytes: its tag, and the bit that marks
// a long length.
constexpr uint16_t kShortHeaderMask = Word16(0xFF, 0x80);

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
  if ((head & kShortHeaderMask) == Word16(tag, 0)) [[likely]] {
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
// error-index together).
[[nodiscard, gnu::always_inline]] inline bool ReadZero(Span &outer) {
  uint16_t head = 0;
  if (outer.Left() >= 3) {
    std::memcpy(&head, outer.p, sizeof(head));
    if (head == Word16(kAsnInteger, 0x01) && outer.p[2] == 0) [[likely]] {
      outer.p += 3;
      return true;
    }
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
    if (head == Word32(kAsnInteger, 0x01, 0x00, kAsnInteger) && tail == Word16(0x01, 0x00)) [[likely]] {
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
// fits 32 bits, one byte at a time.
bool ValidObjectIdContentPlain(const uint8_t *content, size_t length) {
  const uint8_t *end = content + length;
  for (const uint8_t *p = content + 1; p < end;) {
    const uint8_t byte = *p++;
    if (byte < 0x80) continue;
    uint32_t value = 0;
    if (!ReadSubIdentifierTail(p, end, byte, value)) return false;
  }
  return true;
}

// The same: the check of a name whose text is not wanted.
[[gnu::always_inline]] inline bool ValidObjectIdContent(const uint8_t *content, size_t length) {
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
  return ValidObjectIdContentPlain(content, length);
}

// ---------------------------------------------------------------------------
// OBJECT IDENTIFIER text

// Compares only, no divisions: the text position after an arc depends on
// this count, so it should be ready early.
[[gnu::always_inline]] inline size_t DecimalDigits(uint32_t value) {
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
using detail::kMaxOidCharsPerByte;
// The longest content converted at full speed (longer names take the
// piece-by-piece path).
using detail::kFastObjectIdBytes;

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

// ".arc" at q for the value of a sub-identifier of several bytes; returns
// the end. The usual values, 100 to 9999 (enterprise numbers), take one
// division and two digit pairs, and the end follows from comparisons
// alone.
char *PutLongArc(char *q, uint32_t value) {
  *q++ = '.';
  if (value >= 100 && value < 10000) [[likely]] {
    const uint32_t high = value / 100;
    const uint32_t low = value % 100;
    if (value < 1000) {
      *q = static_cast<char>('0' + high);
      std::memcpy(q + 1, &kDigitPairs[2 * low], 2);
      return q + 3;
    }
    std::memcpy(q, &kDigitPairs[2 * high], 2);
    std::memcpy(q + 2, &kDigitPairs[2 * low], 2);
    return q + 4;
  }
  const size_t digits = DecimalDigits(value);
  PutDecimalBefore(q + digits, value);
  return q + digits;
}

// Writes ".arc" for the sub-identifier at p and moves p and q past it;
// false (nothing written) for one above 32 bits or one that the content
// ends inside. smallFrom moves past every arc that is not one digit.
[[gnu::always_inline]] inline bool PutOneArc(const uint8_t *&p, const uint8_t *end, char *&q,
                                             const uint8_t *&smallFrom) {
  // The text position depends on each arc's length: computed from the
  // byte, not loaded with the piece, so that it does not wait for loads.
  const uint8_t byte = *p++;
  if (byte < 10) {
    q[0] = '.';
    q[1] = static_cast<char>('0' + byte);
    q += 2;
    return true;
  }
  smallFrom = p;
  if (byte < 0x80) {
    // ".dd" or ".ddd": four bytes written, the fourth of ".dd" where the
    // next piece or the NUL goes.
    std::memcpy(q, kArcPieces[byte].text, sizeof(kArcPieces[byte].text));
    q += byte < 100 ? 3 : 4;
    return true;
  }
  uint32_t value = 0;
  if (!ReadSubIdentifierTail(p, end, byte, value)) return false;
  smallFrom = p;
  q = PutLongArc(q, value);
  return true;
}

// The text of the content's first five bytes when they are those of
// 1.3.6.1.2.1 (mib-2) or 1.3.6.1.4.1 (enterprises), where most OIDs are;
// else null.
const char *UsualPrefix(const uint8_t *content, size_t length) {
  constexpr size_t kPrefixBytes = 5;
  if (length < kPrefixBytes || content[4] != 0x01) return nullptr;
  uint32_t head = 0;
  std::memcpy(&head, content, sizeof(head));
  if (head == Word32(0x2B, 0x06, 0x01, 0x02)) return "1.3.6.1.2.1";
  if (head == Word32(0x2B, 0x06, 0x01, 0x04)) return "1.3.6.1.4.1";
  return nullptr;
}

// OBJECT IDENTIFIER content (length >= 1) to dotted text when the whole
// text is known to fit out with its NUL; nothing past the NUL is written.
// Returns the characters written, or -1 (with the text of the arcs before
// the fault in out) for a faulty sub-identifier.
int ObjectIdToTextFast(const uint8_t *content, size_t length, char *out) {
  const uint8_t *p = content + 1;
  char *q = out;
  if (const char *prefix = UsualPrefix(content, length)) {
    constexpr size_t kPrefixChars = 11;  // "1.3.6.1.x.1", its four arcs after the first byte
    std::memcpy(q, prefix, kPrefixChars);
    q += kPrefixChars;
    p += 4;
  } else {
    q = PutPiece(q, kFirstPieces[content[0]]);
  }
  const uint8_t *end = content + length;
  // Bytes from smallFrom up to p all went out as ".d", two characters each.
  const uint8_t *smallFrom = content + 1;
  bool whole = true;
  if constexpr (std::endian::native == std::endian::little) {
    // Four bytes at a time while four are left.
    uint32_t word = 0;
    while (whole && end - p >= static_cast<std::ptrdiff_t>(sizeof(word))) {
      std::memcpy(&word, p, sizeof(word));
      if (!AreFourSmallArcs(word)) {
        whole = PutOneArc(p, end, q, smallFrom);
        continue;
      }
      const uint64_t text = FourSmallArcsText(word);
      std::memcpy(q, &text, sizeof(text));
      q += sizeof(text);
      p += sizeof(word);
    }
    // A tail of one to three small arcs after small arcs: the last four
    // bytes are written over the text of the one to three before them,
    // which is the same.
    const size_t left = static_cast<size_t>(end - p);
    if (whole && left > 0 && end - smallFrom >= static_cast<std::ptrdiff_t>(sizeof(word)) &&
        (std::memcpy(&word, end - sizeof(word), sizeof(word)), AreFourSmallArcs(word))) {
      const uint64_t text = FourSmallArcsText(word);
      std::memcpy(q - 2 * (sizeof(word) - left), &text, sizeof(text));
      q += 2 * left;
      p = end;
    }
  }
  while (whole && p < end) whole = PutOneArc(p, end, q, smallFrom);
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
[[gnu::always_inline]] inline int ObjectIdToText(const uint8_t *content, size_t length, char *out,
                                                 int capacity) {
  if (!out || capacity <= 0) return ValidObjectIdContent(content, length) ? 0 : -1;
  out[0] = 0;
  if (length == 0) return 0;
  if (length <= kFastObjectIdBytes && static_cast<size_t>(capacity) > kMaxOidCharsPerByte * length)
    return ObjectIdToTextFast(content, length, out);
  return ObjectIdToTextCut(content, length, out, static_cast<size_t>(capacity));
}

// ---------------------------------------------------------------------------
// The walk to a variable

enum class Walk { Found, ListEnded, Malformed };

// Two headers "tag length tag length", both lengths below 0x80.
constexpr uint32_t kTwoShortHeadersMask = Word32(0xFF, 0x80, 0xFF, 0x80);

// The VarBind at the start of list: its name's content, and the rest of
// the VarBind after the name (where its value is). Moves list past it.
// Usually two one-byte headers, 30 L 06 N, tested as one word.
[[nodiscard, gnu::always_inline]] inline bool EnterVarBindName(Span &list, Span &name, Span &rest) {
  const uint8_t *p = list.p;
  if (list.Left() >= 4) {
    uint32_t headers = 0;
    std::memcpy(&headers, p, sizeof(headers));
    const size_t varBindLength = p[1];
    const size_t nameLength = p[3];
    if ((headers & kTwoShortHeadersMask) == Word32(kTagSequence, 0, kAsnObjectId, 0) &&
        varBindLength <= list.Left() - 2 && nameLength + 2 <= varBindLength) [[likely]] {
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
[[nodiscard, gnu::noinline]] Span ReadResponseHeader(const uint8_t *buffer, size_t length,
                                                     int32_t *requestId) {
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
// error-index as 02 01 00. Matched in four steps with word compares, each
// with the bounds the element by element reading checks (positions are
// offsets into buffer). False when the header has another form, whether
// or not it parses: the caller then reads it with ReadResponseHeader.
[[nodiscard, gnu::always_inline]] inline bool ReadUsualResponseHeader(const uint8_t *buffer, size_t length,
                                                                      int32_t *requestId, Span &list) {
  // 30 L, then 02 01 00 04 C: the message, version 0, the community.
  if (length < 7) return false;
  uint16_t head = 0;
  std::memcpy(&head, buffer, sizeof(head));
  const size_t messageEnd = 2 + size_t{buffer[1]};
  if ((head & kShortHeaderMask) != Word16(kTagSequence, 0) || messageEnd > length || messageEnd < 7)
    return false;
  uint32_t fields = 0;
  std::memcpy(&fields, buffer + 2, sizeof(fields));
  const size_t pdu = 7 + size_t{buffer[6]};
  if (fields != Word32(kAsnInteger, 0x01, 0x00, kAsnOctetString) || buffer[6] >= 0x80 || pdu + 4 > messageEnd)
    return false;
  // A2 P 02 I: the PDU and the request-id.
  std::memcpy(&fields, buffer + pdu, sizeof(fields));
  const size_t pduEnd = pdu + 2 + buffer[pdu + 1];
  const size_t idLength = buffer[pdu + 3];
  const size_t fieldsEnd = pdu + 4 + idLength;
  if ((fields & kTwoShortHeadersMask) != Word32(kSnmpGetResponse, 0, kAsnInteger, 0) || pduEnd > messageEnd ||
      idLength == 0 || fieldsEnd + 8 > pduEnd)
    return false;
  // 02 01 00 02 01 00 30 V: error-status 0, error-index 0, the list.
  uint64_t errors = 0;
  std::memcpy(&errors, buffer + fieldsEnd, sizeof(errors));
  const size_t listEnd = fieldsEnd + 8 + buffer[fieldsEnd + 7];
  if ((errors & Word64(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80)) !=
          Word64(kAsnInteger, 0x01, 0x00, kAsnInteger, 0x01, 0x00, kTagSequence, 0) ||
      listEnd > pduEnd)
    return false;
  if (requestId) *requestId = DecodeRequestId(buffer + pdu + 4, idLength);
  list = Span{buffer + fieldsEnd + 8, buffer + listEnd};
  return true;
}

// Walks to VarBind index: its name's content in name, the rest of it (the
// value) in rest.
[[gnu::always_inline]] inline Walk FindVarBind(const uint8_t *buffer, int length, int index,
                                               int32_t *requestId, Span &name, Span &rest) {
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
  if (tag == kAsnObjectId)
    return ObjectIdToText(value.p, value.Left(), static_cast<char *>(output), outputSize);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The fast and plain paths as entry points of their own

detail::ResponseHeader detail::ReadResponseHeaderFast(const uint8_t *buffer, size_t length) {
  ResponseHeader header;
  Span list{};
  header.bRead = ReadUsualResponseHeader(buffer, length, &header.nRequestId, list);
  if (header.bRead) {
    header.pList = list.p;
    header.nListBytes = list.Left();
  }
  return header;
}

detail::ResponseHeader detail::ReadResponseHeaderPlain(const uint8_t *buffer, size_t length) {
  ResponseHeader header;
  int32_t requestId = 0;
  const Span list = ReadResponseHeader(buffer, length, &requestId);
  header.bRead = list.p != nullptr;
  if (header.bRead) {
    header.nRequestId = requestId;
    header.pList = list.p;
    header.nListBytes = list.Left();
  }
  return header;
}

int detail::ObjectIdToTextFast(const uint8_t *content, size_t length, char *out) {
  return ::ObjectIdToTextFast(content, length, out);
}

int detail::ObjectIdToTextPlain(const uint8_t *content, size_t length, char *out, size_t capacity) {
  return ObjectIdToTextCut(content, length, out, capacity);
}

bool detail::ValidObjectIdFast(const uint8_t *content, size_t length) {
  return ValidObjectIdContent(content, length);
}

bool detail::ValidObjectIdPlain(const uint8_t *content, size_t length) {
  return ValidObjectIdContentPlain(content, length);
}

// ---------------------------------------------------------------------------
// CSNMPWrapper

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
