// HttpResponseHead: the status line and header fields of an HTTP/1.x
// response, one line at a time, bounded in size and in blocks.
#include <platform/http_transport.h>

#include <cctype>

namespace platform {

namespace {

constexpr size_t kMaxTotalHeadBytes = 4 * kHttpMaxHeadBytes;
constexpr size_t kMaxLengthDigits = 19;  // below 2^63

std::string_view StripLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void HttpResponseHead::Reset() {
  *this = HttpResponseHead();
}

HttpResponseHead::LineResult HttpResponseHead::AddLine(std::string_view rawLine) {
  m_uTotalBytes += rawLine.size();
  if (m_uTotalBytes > kMaxTotalHeadBytes) return LineResult::TooLarge;
  const std::string_view line = StripLineEnd(rawLine);
  if (!m_bInBlock) {
    // Stray empty lines between blocks carry nothing.
    if (line.empty()) return LineResult::Continue;
    return StartBlock(line);
  }
  if (line.empty()) {
    m_strRaw += "\r\n";
    m_bInBlock = false;
    m_bComplete = true;
    return LineResult::BlockComplete;
  }
  if (m_strRaw.size() + line.size() + 2 > kHttpMaxHeadBytes) return LineResult::TooLarge;
  return AddField(line);
}

// "HTTP/" version SP three-digit status [SP reason].
HttpResponseHead::LineResult HttpResponseHead::StartBlock(std::string_view line) {
  constexpr std::string_view kPrefix = "HTTP/";
  if (line.size() > kHttpMaxHeadBytes || line.substr(0, kPrefix.size()) != kPrefix)
    return LineResult::Invalid;
  size_t at = kPrefix.size();
  if (at >= line.size() || !IsDigit(line[at])) return LineResult::Invalid;
  ++at;
  if (at + 1 < line.size() && line[at] == '.' && IsDigit(line[at + 1])) at += 2;
  if (at + 4 > line.size() || line[at] != ' ') return LineResult::Invalid;
  const std::string_view code = line.substr(at + 1, 3);
  if (!IsDigit(code[0]) || !IsDigit(code[1]) || !IsDigit(code[2]) || code[0] == '0')
    return LineResult::Invalid;
  at += 4;
  if (at < line.size() && line[at] != ' ') return LineResult::Invalid;
  if (++m_uBlocks > kMaxBlocks) return LineResult::TooLarge;
  m_uStatus = static_cast<uint32_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  m_strRaw.assign(line);
  m_strRaw += "\r\n";
  m_bInBlock = true;
  m_bComplete = false;
  m_bLengthConflict = false;
  m_ouContentLength.reset();
  return LineResult::Continue;
}

// A field line is kept in the raw text whatever it holds; only a
// well-formed Content-Length is interpreted.
HttpResponseHead::LineResult HttpResponseHead::AddField(std::string_view line) {
  m_strRaw.append(line);
  m_strRaw += "\r\n";
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t')
    return LineResult::Continue;
  if (EqualsNoCase(line.substr(0, colon), "Content-Length")) NoteContentLength(line.substr(colon + 1));
  return LineResult::Continue;
}

// "Content-Length: 12" or a list "12, 12"; values that differ, or that are
// no plain decimal number, leave the length unknown.
void HttpResponseHead::NoteContentLength(std::string_view value) {
  while (true) {
    const size_t comma = value.find(',');
    const std::string_view piece = Trim(value.substr(0, comma));
    if (piece.empty() || piece.size() > kMaxLengthDigits) {
      m_bLengthConflict = true;
      return;
    }
    uint64_t number = 0;
    for (char c : piece) {
      if (!IsDigit(c)) {
        m_bLengthConflict = true;
        return;
      }
      number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (m_ouContentLength && *m_ouContentLength != number) m_bLengthConflict = true;
    m_ouContentLength = number;
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

std::optional<uint64_t> HttpResponseHead::ContentLength() const {
  if (m_bLengthConflict) return std::nullopt;
  return m_ouContentLength;
}

std::optional<std::string> HttpResponseHead::FieldValue(std::string_view name) const {
  std::string_view text = m_strRaw;
  const size_t first = text.find("\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first + 2);  // the status line
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), name)) {
      return std::string(Trim(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

}  // namespace platform
