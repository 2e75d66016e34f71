// CVString: the UTF-16 string operations and 8-bit conversions.
#include <v2util/cvstring.h>

#include <algorithm>
#include <cstring>

namespace {

// Keeps UTF-16 text in m_str and searches, cuts, compares and edits it by code unit, so a
// character above U+FFFF counts as two. 8-bit text enters through FromMultiByte, which decodes one
// sequence at a time, and leaves through GetAsMultiByte, which joins surrogate pairs again. The
// search methods answer -1 when there is no match. Split is a loop over Tokenize, whose start
// argument carries the state from call to call.
constexpr bool IsSpace(char16_t ch) {
  return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == u'\v' || ch == u'\f';
}

// Covers ASCII and the Latin-1 letters, whose cases lie 32 apart: 0xC9 becomes 0xE9. 0xD7 is the
// multiplication sign, not a letter, and is left alone, as is everything above 0xDE.
constexpr char16_t ToLower(char16_t ch) {
  if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) return ch + 32;
  return ch;
}

constexpr char16_t ToUpper(char16_t ch) {
  if ((ch >= u'a' && ch <= u'z') || (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7)) return ch - 32;
  return ch;
}

// Decodes one UTF-8 sequence at bytes[i]; returns its length, or 0 when the
// bytes there are not a valid, shortest-form sequence.
size_t DecodeUtf8(std::string_view bytes, size_t i, char32_t &out) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  size_t need;
  char32_t cp;
  if (b0 < 0x80) {
    out = b0;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms of ASCII, so the two-byte range
    // begins at 0xC2.
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // The last continuation byte is at i + need, so a sequence cut off by the end of the input is
  // refused before it is read.
  if (i + need >= bytes.size()) return 0;
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule out overlong three- and four-byte forms, values above
  // U+10FFFF or encoded surrogates. E0 80 80, for instance, gives cp 0 and is refused here.
  if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  out = cp;
  return need + 1;
}

void AppendUtf16(std::u16string &out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600, which
    // gives D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

CVString::CVString(const char16_t *text) {
  if (text) m_str = text;
}

CVString::CVString(const char16_t *text, size_t count) {
  if (text) m_str.assign(text, count);
}

CVString CVString::FromAnsi(std::string_view bytes) {
  return FromMultiByte(bytes, kCodePageAnsi);
}

CVString CVString::FromMultiByte(std::string_view bytes, unsigned codePage) {
  std::u16string out;
  // One unit per byte is enough for every sequence: even four bytes become just two units.
  out.reserve(bytes.size());
  if (codePage == kCodePageAnsi || codePage == kCodePageUtf8) {
    for (size_t i = 0; i < bytes.size();) {
      char32_t cp = 0;
      const size_t used = DecodeUtf8(bytes, i, cp);
      if (used == 0) {
        // Not UTF-8: keep the byte as its Latin-1 character.
        out.push_back(static_cast<unsigned char>(bytes[i]));
        ++i;
      } else {
        AppendUtf16(out, cp);
        i += used;
      }
    }
  } else {
    // Any other code page is read as Latin-1, one unit per byte.
    for (char b : bytes) out.push_back(static_cast<unsigned char>(b));
  }
  return CVString(std::move(out));
}

// Empty text counts as blank.
bool CVString::IsBlank() const {
  return std::all_of(m_str.begin(), m_str.end(), IsSpace);
}

char16_t CVString::GetAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_str.size()) return 0;
  return m_str[static_cast<size_t>(index)];
}

int CVString::Compare(const char16_t *other) const {
  const std::u16string_view b = other ? std::u16string_view(other) : std::u16string_view();
  const int c = std::u16string_view(m_str).compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CVString::CompareNoCase(const char16_t *other) const {
  const std::u16string_view b = other ? std::u16string_view(other) : std::u16string_view();
  const size_t n = std::min(m_str.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = ToLower(m_str[i]);
    const char16_t y = ToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (m_str.size() == b.size()) return 0;
  return m_str.size() < b.size() ? -1 : 1;
}

// A start equal to the length is allowed, so an empty sub is found there rather than refused.
int CVString::Find(const char16_t *sub, int start) const {
  if (!sub || start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
  const size_t at = m_str.find(sub, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CVString::Find(char16_t ch, int start) const {
  if (start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
  const size_t at = m_str.find(ch, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CVString::ReverseFind(char16_t ch) const {
  const size_t at = m_str.rfind(ch);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

CVString CVString::Left(int count) const {
  if (count <= 0) return CVString();
  return CVString(m_str.substr(0, static_cast<size_t>(count)));
}

CVString CVString::Right(int count) const {
  if (count <= 0) return CVString();
  const size_t n = std::min(m_str.size(), static_cast<size_t>(count));
  return CVString(m_str.substr(m_str.size() - n));
}

CVString CVString::Mid(int start) const {
  return Mid(start, GetLength());
}

// A negative start moves to 0 without shortening count: Mid(-2, 3) of "abcdef" is "abc". A count
// past the end is cut by substr.
CVString CVString::Mid(int start, int count) const {
  if (start < 0) start = 0;
  if (count <= 0 || static_cast<size_t>(start) >= m_str.size()) return CVString();
  return CVString(m_str.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

// Works from left to right without overlap and does not search inserted text again: replacing "aa"
// with "b" in "aaa" gives "ba" and returns 1.
int CVString::Replace(const char16_t *old, const char16_t *replacement) {
  if (!old || !*old) return 0;
  const std::u16string_view from(old);
  const std::u16string_view to = replacement ? std::u16string_view(replacement) : std::u16string_view();
  int count = 0;
  // The result is built apart from m_str, so old and replacement may point into this string's own
  // text until the final move.
  std::u16string out;
  size_t pos = 0;
  for (;;) {
    const size_t at = m_str.find(from, pos);
    if (at == std::u16string::npos) break;
    out.append(m_str, pos, at - pos);
    out.append(to);
    pos = at + from.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(m_str, pos, std::u16string::npos);
  m_str = std::move(out);
  return count;
}

int CVString::Replace(char16_t old, char16_t replacement) {
  int count = 0;
  for (auto &ch : m_str) {
    if (ch == old) {
      ch = replacement;
      ++count;
    }
  }
  return count;
}

// Returns the piece at start and moves start behind its separator. An empty result may be a real
// empty piece; only start == -1 marks the end. "a,b," gives "a", "b" and an empty piece with start
// at 2, 4 and 5, and the next call sets -1. Empty text ends at once.
CVString CVString::Tokenize(char16_t separator, int &start) const {
  const size_t size = m_str.size();
  if (start < 0 || static_cast<size_t>(start) > size) {
    start = -1;
    return CVString();
  }
  const size_t from = static_cast<size_t>(start);
  if (from == size) {
    // Only a separator just before the end leaves an empty last piece.
    if (size == 0 || m_str[size - 1] != separator) {
      start = -1;
      return CVString();
    }
    // One past the end, so that the next call stops; with start left at size the same empty piece
    // would come back forever.
    start = static_cast<int>(size) + 1;
    return CVString();
  }
  const size_t at = m_str.find(separator, from);
  if (at == std::u16string::npos) {
    start = static_cast<int>(size) + 1;
    return CVString(m_str.substr(from));
  }
  start = static_cast<int>(at + 1);
  return CVString(m_str.substr(from, at - from));
}

std::vector<CVString> CVString::Split(char16_t separator) const {
  std::vector<CVString> parts;
  int pos = 0;
  for (;;) {
    CVString piece = Tokenize(separator, pos);
    // Tested before the push, because the call that reports the end also returns an empty string
    // that is not a piece.
    if (pos == -1) break;
    parts.push_back(std::move(piece));
  }
  return parts;
}

CVString &CVString::MakeLower() {
  for (auto &ch : m_str) ch = ToLower(ch);
  return *this;
}

CVString &CVString::MakeUpper() {
  for (auto &ch : m_str) ch = ToUpper(ch);
  return *this;
}

CVString &CVString::TrimLeft() {
  size_t i = 0;
  while (i < m_str.size() && IsSpace(m_str[i])) ++i;
  m_str.erase(0, i);
  return *this;
}

CVString &CVString::TrimRight() {
  size_t n = m_str.size();
  while (n > 0 && IsSpace(m_str[n - 1])) --n;
  m_str.resize(n);
  return *this;
}

CVString &CVString::Trim() {
  return TrimRight().TrimLeft();
}

std::string CVString::GetAsMultiByte(unsigned codePage) const {
  std::string out;
  out.reserve(m_str.size());
  if (codePage == kCodePageAnsi || codePage == kCodePageUtf8) {
    for (size_t i = 0; i < m_str.size(); ++i) {
      char32_t cp = m_str[i];
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < m_str.size() && m_str[i + 1] >= 0xDC00 &&
          m_str[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (m_str[i + 1] - 0xDC00);
        ++i;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = 0xFFFD;
      }
      AppendUtf8(out, cp);
    }
  } else {
    for (size_t i = 0; i < m_str.size(); ++i) {
      const char16_t ch = m_str[i];
      out.push_back(ch <= 0xFF ? static_cast<char>(ch) : '?');
      // A surrogate pair is one character: one '?'.
      if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < m_str.size() && m_str[i + 1] >= 0xDC00 &&
          m_str[i + 1] <= 0xDFFF) {
        ++i;
      }
    }
  }
  return out;
}

CVString &CVString::operator+=(const char16_t *other) {
  if (other) m_str += other;
  return *this;
}

namespace v2util {

size_t U16Length(const char16_t *text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// capacity counts units including the terminator, so a field of 4 takes "abc" from "abcdef" and
// the result is 3. The field is always terminated unless it is null or capacity is 0.
size_t CopyToField(char16_t *field, size_t capacity, std::u16string_view text) {
  if (!field || capacity == 0) return 0;
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, field);
  field[n] = 0;
  return n;
}

size_t CopyToField(char *field, size_t capacity, std::string_view text) {
  if (!field || capacity == 0) return 0;
  const size_t n = std::min(text.size(), capacity - 1);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(field, text.data(), n);
  field[n] = 0;
  return n;
}

std::u16string Widen(std::string_view utf8) {
  return CVString::FromAnsi(utf8).Str();
}

std::string Narrow(std::u16string_view text) {
  return CVString(text).GetAsMultiByte(kCodePageUtf8);
}

}  // namespace v2util
