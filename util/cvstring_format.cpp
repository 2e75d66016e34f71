// CVString::Format: printf-style formatting with the conventions of the
// Windows wide C runtime (%s wide, %hs and %S narrow), on top of the C
// library's snprintf for numbers.
#include <v2util/cvstring.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns a wide format and its arguments into UTF-16 text. FormatV copies plain text and hands each
// conversion to ParseSpec, which fills a ConversionSpec, and then to FormatOne, which picks the
// string, character or number path. Numbers go through snprintf with a rebuilt narrow format;
// strings and characters are padded here. The helpers share one va_list by reference, so each must
// read exactly the arguments its conversion calls for, in order, or later ones are read wrongly.
enum class Length { None, Short, Char, Long, LongLong, Size, Max, Ptrdiff, LongDouble, Int64, Int32 };

// A width or precision of -1 means that none was given, which differs from an explicit 0.
struct ConversionSpec {
  std::string flags;  // any of "-+ #0"
  int width = -1;
  int precision = -1;
  Length length = Length::None;
  bool narrowHint = false;  // h: %hs, %hc
  bool wideHint = false;    // l or w: %ls, %lc
  char16_t conversion = 0;
};

// The elements of one conversion after its '%', each read by its own
// function, which moves p past what it takes. A width or precision above
// kMaxFieldDigitsValue makes the conversion malformed.
constexpr int kMaxFieldDigitsValue = 100000;

// Flags: any of "-+ #0", in any order and number.
void ReadFlags(const char16_t *&p, ConversionSpec &conv) {
  while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
    conv.flags.push_back(static_cast<char>(*p));
    ++p;
  }
}

// Decimal digits into value (which starts at 0); false when it grows past
// the limit.
bool ReadDigits(const char16_t *&p, int &value) {
  while (*p >= u'0' && *p <= u'9') {
    value = value * 10 + (*p - u'0');
    if (value > kMaxFieldDigitsValue) return false;
    ++p;
  }
  return true;
}

// Width: digits, or '*' taking an int argument (a negative one means
// left-justified, as the '-' flag).
bool ReadWidth(const char16_t *&p, ConversionSpec &conv, va_list &args) {
  if (*p == u'*') {
    conv.width = va_arg(args, int);
    if (conv.width < 0) {
      conv.flags.push_back('-');
      conv.width = -conv.width;
    }
    ++p;
    return true;
  }
  if (*p < u'0' || *p > u'9') return true;
  conv.width = 0;
  return ReadDigits(p, conv.width);
}

// Precision: '.' and digits (none means 0), or ".*" taking an int
// argument (a negative one means none).
bool ReadPrecision(const char16_t *&p, ConversionSpec &conv, va_list &args) {
  if (*p != u'.') return true;
  ++p;
  conv.precision = 0;
  if (*p == u'*') {
    conv.precision = va_arg(args, int);
    if (conv.precision < 0) conv.precision = -1;
    ++p;
    return true;
  }
  return ReadDigits(p, conv.precision);
}

// I64, I32, or a lone I (size_t), at p.
void ReadMicrosoftLength(const char16_t *&p, ConversionSpec &conv) {
  if (p[1] == u'6' && p[2] == u'4') {
    conv.length = Length::Int64;
    p += 3;
  } else if (p[1] == u'3' && p[2] == u'2') {
    conv.length = Length::Int32;
    p += 3;
  } else {
    conv.length = Length::Size;
    ++p;
  }
}

// Length modifier: h, hh, l, ll, w, z, j, t, L, and the Microsoft forms
// I64, I32 and a lone I (size_t). h and l (and w) also say whether a %s or
// %c argument is narrow or wide.
void ReadLength(const char16_t *&p, ConversionSpec &conv) {
  switch (*p) {
    case u'h':
      ++p;
      conv.narrowHint = true;
      conv.length = Length::Short;
      if (*p == u'h') {
        conv.length = Length::Char;
        ++p;
      }
      return;
    case u'l':
      ++p;
      conv.wideHint = true;
      conv.length = Length::Long;
      if (*p == u'l') {
        conv.length = Length::LongLong;
        ++p;
      }
      return;
    case u'w':
      ++p;
      conv.wideHint = true;
      return;
    case u'z':
      ++p;
      conv.length = Length::Size;
      return;
    case u'j':
      ++p;
      conv.length = Length::Max;
      return;
    case u't':
      ++p;
      conv.length = Length::Ptrdiff;
      return;
    case u'L':
      ++p;
      conv.length = Length::LongDouble;
      return;
    case u'I':
      ReadMicrosoftLength(p, conv);
      return;
    default:
      return;
  }
}

// Reads one conversion (flags, width, precision, length, letter) after the
// '%'; returns false on a malformed one (which is then copied to the output
// as it stands).
bool ParseSpec(const char16_t *&p, ConversionSpec &conv, va_list &args) {
  ReadFlags(p, conv);
  if (!ReadWidth(p, conv, args) || !ReadPrecision(p, conv, args)) return false;
  ReadLength(p, conv);
  if (*p == 0) return false;
  conv.conversion = *p++;
  return true;
}

// Pads with spaces even when the '0' flag is set, and never shortens body: "abc" at width 5 gets
// two spaces, on the right if '-' was given.
void Pad(std::u16string &out, const ConversionSpec &conv, std::u16string_view body) {
  const bool left = conv.flags.find('-') != std::string::npos;
  const size_t width = conv.width > 0 ? static_cast<size_t>(conv.width) : 0;
  const size_t fill = body.size() < width ? width - body.size() : 0;
  if (!left) out.append(fill, u' ');
  out.append(body);
  if (left) out.append(fill, u' ');
}

// lengthText comes from the caller and must match the C type it passes, not the length in the
// source format: "%-08I64x" becomes "%-08llx".
std::string NumberFormat(const ConversionSpec &conv, const char *lengthText, char conversion) {
  std::string f = "%" + conv.flags;
  if (conv.width >= 0) f += std::to_string(conv.width);
  if (conv.precision >= 0) f += "." + std::to_string(conv.precision);
  f += lengthText;
  f.push_back(conversion);
  return f;
}

template <typename T>
void AppendNumber(std::u16string &out, const ConversionSpec &conv, const char *lengthText, char conversion,
                  T value) {
  const std::string f = NumberFormat(conv, lengthText, conversion);
  char small[128];
  int n = std::snprintf(small, sizeof small, f.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, small + n);
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), f.c_str(), value);
  out.append(big.begin(), big.begin() + n);
}

void FormatInteger(std::u16string &out, const ConversionSpec &conv, va_list &args) {
  const char c = static_cast<char>(conv.conversion);
  const bool isSigned = c == 'd' || c == 'i';
  switch (conv.length) {
    case Length::LongLong:
    case Length::Int64:
    case Length::Max:
      if (isSigned)
        AppendNumber(out, conv, "ll", c, static_cast<long long>(va_arg(args, long long)));
      else
        AppendNumber(out, conv, "ll", c, static_cast<unsigned long long>(va_arg(args, unsigned long long)));
      break;
    case Length::Long:
      // Windows' long is 32 bits: %ld and %lu take a 32-bit value.
      if (isSigned)
        AppendNumber(out, conv, "", c, static_cast<int>(va_arg(args, long)));
      else
        AppendNumber(out, conv, "", c, static_cast<unsigned>(va_arg(args, unsigned long)));
      break;
    case Length::Size:
    case Length::Ptrdiff:
      if (isSigned)
        AppendNumber(out, conv, "ll", c, static_cast<long long>(va_arg(args, ptrdiff_t)));
      else
        AppendNumber(out, conv, "ll", c, static_cast<unsigned long long>(va_arg(args, size_t)));
      break;
    case Length::Short:
      if (isSigned)
        AppendNumber(out, conv, "", c, static_cast<int>(static_cast<short>(va_arg(args, int))));
      else
        AppendNumber(out, conv, "", c,
                     static_cast<unsigned>(static_cast<unsigned short>(va_arg(args, unsigned))));
      break;
    case Length::Char:
      if (isSigned)
        AppendNumber(out, conv, "", c, static_cast<int>(static_cast<signed char>(va_arg(args, int))));
      else
        AppendNumber(out, conv, "", c,
                     static_cast<unsigned>(static_cast<unsigned char>(va_arg(args, unsigned))));
      break;
    default:
      if (isSigned)
        AppendNumber(out, conv, "", c, va_arg(args, int));
      else
        AppendNumber(out, conv, "", c, va_arg(args, unsigned));
      break;
  }
}

// Length of a NUL-terminated text, looking at no more than limit units, so
// that a field with a precision need not be terminated.
template <typename Char>
size_t BoundedLength(const Char *text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// The precision limits how much is read: units for wide text, bytes for narrow text before it is
// decoded.
void FormatString(std::u16string &out, const ConversionSpec &conv, va_list &args, bool narrow) {
  const size_t limit = conv.precision >= 0 ? static_cast<size_t>(conv.precision) : SIZE_MAX;
  std::u16string body;
  if (narrow) {
    const char *s = va_arg(args, const char *);
    body = s ? CVString::FromAnsi(std::string_view(s, BoundedLength(s, limit))).Str() : u"(null)";
  } else {
    const char16_t *s = va_arg(args, const char16_t *);
    body = s ? std::u16string(s, BoundedLength(s, limit)) : u"(null)";
  }
  // Decoding never yields more units than bytes, so this cut only matters for the null text:
  // "%.3s" with a null pointer gives "(nu".
  if (body.size() > limit) body.resize(limit);
  Pad(out, conv, body);
}

void FormatChar(std::u16string &out, const ConversionSpec &conv, va_list &args, bool narrow) {
  const int value = va_arg(args, int);
  char16_t ch;
  if (narrow) {
    const char byte = static_cast<char>(value);
    // A single byte from 0x80 up is never a whole UTF-8 sequence, so it comes out as its Latin-1
    // character: 0xE9 gives U+00E9.
    ch = CVString::FromAnsi(std::string_view(&byte, 1)).GetAt(0);
  } else {
    ch = static_cast<char16_t>(value);
  }
  Pad(out, conv, std::u16string_view(&ch, 1));
}

void FormatOne(std::u16string &out, const ConversionSpec &conv, va_list &args) {
  switch (conv.conversion) {
    case u'd':
    case u'i':
    case u'u':
    case u'o':
    case u'x':
    case u'X':
      FormatInteger(out, conv, args);
      break;
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
      if (conv.length == Length::LongDouble) {
        AppendNumber(out, conv, "L", static_cast<char>(conv.conversion), va_arg(args, long double));
      } else {
        AppendNumber(out, conv, "", static_cast<char>(conv.conversion), va_arg(args, double));
      }
      break;
    case u'p':
      AppendNumber(out, conv, "", 'p', va_arg(args, void *));
      break;
    case u's':
      // Wide unless h was given; %S below is the reverse, narrow unless l or w was given.
      FormatString(out, conv, args, conv.narrowHint);
      break;
    case u'S':
      FormatString(out, conv, args, !conv.wideHint);
      break;
    case u'c':
      FormatChar(out, conv, args, conv.narrowHint);
      break;
    case u'C':
      FormatChar(out, conv, args, !conv.wideHint);
      break;
    // The pointer is still read, so the conversions after it get their own arguments.
    case u'n':
      (void)va_arg(args, int *);  // never written: %n is refused
      break;
    case u'%':
      out.push_back(u'%');  // "%5%" and the like
      break;
    // Reads no argument and drops flags, width and length: "%5y" comes out as "%y".
    default:
      out.push_back(u'%');
      out.push_back(conv.conversion);
      break;
  }
}

}  // namespace

int CVString::FormatV(const char16_t *format, va_list args) {
  std::u16string out;
  if (format) {
    va_list ap;
    // The copy leaves the caller's list untouched. It is also a true local va_list: where that
    // type is an array, the parameter is a mere pointer and could not bind to the helpers' va_list
    // reference.
    va_copy(ap, args);
    for (const char16_t *p = format; *p;) {
      if (*p != u'%') {
        out.push_back(*p++);
        continue;
      }
      const char16_t *specStart = p++;
      if (*p == u'%') {
        out.push_back(u'%');
        ++p;
        continue;
      }
      ConversionSpec conv;
      // A lone '%' at the end of the format also fails here and is copied as it stands.
      if (!ParseSpec(p, conv, ap)) {
        out.append(specStart, p);
        continue;
      }
      FormatOne(out, conv, ap);
    }
    va_end(ap);
  }
  // Assigned last, so an argument may point into this string's own text. A null format leaves the
  // string empty.
  m_str = std::move(out);
  return GetLength();
}

int CVString::Format(const char16_t *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatV(format, args);
  va_end(args);
  return n;
}

CVString CVString::Formatted(const char16_t *format, ...) {
  CVString s;
  va_list args;
  va_start(args, format);
  s.FormatV(format, args);
  va_end(args);
  return s;
}
