// CVString: the UTF-16 string of the library's interfaces, with the
// printf-style Format of the Windows wide C runtime and conversions to and
// from 8-bit text.
#pragma once

#include <v2util/export.h>

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

// The 16-bit character of every text field and interface: Windows's own
// wchar_t there (so WCHAR is the system headers' type), char16_t elsewhere.
#if defined(_WIN32)
using WCHAR = wchar_t;
#else
using WCHAR = char16_t;
#endif

// Code pages understood by GetAsMultiByte and FromMultiByte.
inline constexpr unsigned kCodePageAnsi = 0;  // the "ANSI" page: UTF-8 here
inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePageLatin1 = 28591;

class V2UTIL_API CVString {
 public:
  CVString() = default;
  CVString(const char16_t *text);  // null gives the empty string
  CVString(const char16_t *text, size_t count);
  CVString(std::u16string text) : m_str(std::move(text)) {}
  CVString(std::u16string_view text) : m_str(text) {}

  // 8-bit text in the ANSI code page (UTF-8; bytes that are not valid UTF-8
  // are taken as Latin-1, one byte to one character, so nothing is lost).
  static CVString FromAnsi(std::string_view bytes);
  static CVString FromMultiByte(std::string_view bytes, unsigned codePage);

  // printf-style formatting with the Windows wide conventions: %s, %ls and
  // %ws take a UTF-16 string (const char16_t *), %hs and %S an 8-bit ANSI
  // string (const char *); %c takes a UTF-16 unit, %hc and %C an 8-bit
  // character; integers as in C, with h, hh, l, ll, I64, I32, z, j and t
  // length modifiers, where l is 32 bits as on Windows (%ld prints the low
  // 32 bits of its argument); floating point and %p as in C. A null string
  // pointer prints "(null)". With a precision, a string argument is read
  // no further than that many units (bytes for the narrow forms), so it
  // need not be NUL-terminated. %n writes nothing. A malformed
  // conversion is copied to the output as it stands. Replaces the
  // content; returns the new length.
  int Format(const char16_t *format, ...);
  int FormatV(const char16_t *format, va_list args);
  static CVString Formatted(const char16_t *format, ...);

  // Size and access.
  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  // Empty, or nothing but white space (space, tab, CR, LF, VT, FF).
  bool IsBlank() const;
  const char16_t *GetString() const { return m_str.c_str(); }
  operator const char16_t *() const { return m_str.c_str(); }
  const std::u16string &Str() const { return m_str; }
  char16_t GetAt(int index) const;  // 0 past the end
  void Empty() { m_str.clear(); }

  // Comparison: 0 when equal, negative or positive as in wcscmp (code
  // unit by code unit).
  int Compare(const char16_t *other) const;
  int CompareNoCase(const char16_t *other) const;  // ASCII and Latin-1 case folding

  // Search: the index of the first (last) match at or after start, or -1.
  int Find(const char16_t *sub, int start = 0) const;
  int Find(char16_t ch, int start = 0) const;
  int ReverseFind(char16_t ch) const;

  // Pieces; counts are clamped to the string.
  CVString Left(int count) const;
  CVString Right(int count) const;
  CVString Mid(int start) const;
  CVString Mid(int start, int count) const;

  // Replaces every occurrence of old with replacement; returns how many.
  int Replace(const char16_t *old, const char16_t *replacement);
  int Replace(char16_t old, char16_t replacement);

  // Splits strictly at one separator character, one piece per call. Start
  // with start = 0; each call returns the text from start up to the next
  // separator and moves start past that separator. Empty pieces are
  // returned too, at the ends as well: "a..b" gives "a", "", "b"; ".a"
  // gives "", "a"; "a." gives "a", ""; "" gives no piece. Once every piece
  // has been returned, the next call returns the empty text and sets start
  // to -1 (as does a start outside 0..GetLength()). The loop is therefore:
  //   int start = 0;
  //   CVString piece = text.Tokenize(sep, start);
  //   while (start != -1) { use(piece); piece = text.Tokenize(sep, start); }
  CVString Tokenize(char16_t separator, int &start) const;
  // All pieces of Tokenize at once ("" gives no pieces, "a" one).
  std::vector<CVString> Split(char16_t separator) const;

  CVString &MakeLower();
  CVString &MakeUpper();
  CVString &TrimLeft();
  CVString &TrimRight();
  CVString &Trim();

  // The text as 8-bit bytes in the given code page (0 = ANSI, that is
  // UTF-8). In Latin-1, characters above U+00FF become '?' (one '?' for a
  // surrogate pair). Unpaired surrogates become U+FFFD in UTF-8.
  std::string GetAsMultiByte(unsigned codePage = kCodePageAnsi) const;

  CVString &operator+=(const CVString &other) {
    m_str += other.m_str;
    return *this;
  }
  CVString &operator+=(const char16_t *other);
  CVString &operator+=(char16_t ch) {
    m_str.push_back(ch);
    return *this;
  }
  friend CVString operator+(CVString a, const CVString &b) { return a += b; }
  friend bool operator==(const CVString &a, const CVString &b) { return a.m_str == b.m_str; }
  // Comparison with a literal or other UTF-16 pointer (null compares as
  // the empty text); without it s == u"..." would be ambiguous between this
  // class's operator and the built-in pointer comparison.
  friend bool operator==(const CVString &a, const char16_t *b) { return a.Compare(b) == 0; }
  friend bool operator<(const CVString &a, const CVString &b) { return a.m_str < b.m_str; }

 private:
  std::u16string m_str;
};

// UTF-16 helpers shared by the libraries.
namespace v2util {

// Length of a NUL-terminated UTF-16 text (0 for null).
V2UTIL_API size_t U16Length(const char16_t *text);

// Copies text into a fixed field of capacity units (capacity >= 1),
// truncating to capacity - 1 and always writing the NUL. Returns the units
// copied.
V2UTIL_API size_t CopyToField(char16_t *field, size_t capacity, std::u16string_view text);
V2UTIL_API size_t CopyToField(char *field, size_t capacity, std::string_view text);

// WCHAR text seen as the char16_t units of CVString: the same 16-bit code
// units (on Windows WCHAR is wchar_t, elsewhere it is char16_t itself).
static_assert(sizeof(WCHAR) == sizeof(char16_t));
inline const char16_t *AsUtf16(const WCHAR *text) {
  return reinterpret_cast<const char16_t *>(text);
}
inline char16_t *AsUtf16(WCHAR *text) {
  return reinterpret_cast<char16_t *>(text);
}

// A u"" literal from a narrow ASCII/UTF-8 literal, for tests and messages.
V2UTIL_API std::u16string Widen(std::string_view utf8);
V2UTIL_API std::string Narrow(std::u16string_view text);  // UTF-8

}  // namespace v2util
