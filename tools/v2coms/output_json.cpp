// JSON output of the program.
#include "output_json.h"

#include <cstdio>

namespace v2coms_tool {

namespace {

// Builds JSON text in one string, with commas placed by a single flag. Values and closing brackets
// set m_bNeedComma; each opening, key or value first calls Separate, which writes the pending
// comma and clears the flag. Keys and strings go through JsonQuote. Nesting is not checked, so
// callers must pair the Begin and End calls and put a Key before each member's value.
void AppendEscaped(std::string &out, unsigned cp) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", cp);
  out += buf;
}

// Length of a valid UTF-8 sequence at s[i], 0 when it is not one.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  // Lead bytes from 0xF5 up got length 3 above, so they are refused here; the size test keeps the
  // loop from reading past a cut-off sequence.
  if (n == 0 || b0 >= 0xF5 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

std::string JsonQuote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c == '\n') {
      out += "\\n", ++i;
    } else if (c == '\r') {
      out += "\\r", ++i;
    } else if (c == '\t') {
      out += "\\t", ++i;
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscaped(out, c), ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c)), ++i;
    } else if (size_t n = Utf8Length(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      AppendEscaped(out, c), ++i;
    }
  }
  out.push_back('"');
  return out;
}

void JsonWriter::Separate() {
  if (m_bNeedComma) m_strText.push_back(',');
  m_bNeedComma = false;
}

JsonWriter &JsonWriter::BeginObject() {
  Separate();
  m_strText.push_back('{');
  return *this;
}

JsonWriter &JsonWriter::EndObject() {
  m_strText.push_back('}');
  m_bNeedComma = true;
  return *this;
}

JsonWriter &JsonWriter::BeginArray() {
  Separate();
  m_strText.push_back('[');
  return *this;
}

JsonWriter &JsonWriter::EndArray() {
  m_strText.push_back(']');
  m_bNeedComma = true;
  return *this;
}

// Leaves the flag clear after the colon, so the value that follows gets no comma.
JsonWriter &JsonWriter::Key(std::string_view key) {
  Separate();
  m_strText += JsonQuote(key);
  m_strText.push_back(':');
  return *this;
}

JsonWriter &JsonWriter::String(std::string_view utf8) {
  Separate();
  m_strText += JsonQuote(utf8);
  m_bNeedComma = true;
  return *this;
}

JsonWriter &JsonWriter::Number(int64_t value) {
  Separate();
  m_strText += std::to_string(value);
  m_bNeedComma = true;
  return *this;
}

JsonWriter &JsonWriter::Bool(bool value) {
  Separate();
  m_strText += value ? "true" : "false";
  m_bNeedComma = true;
  return *this;
}

JsonWriter &JsonWriter::Null() {
  Separate();
  m_strText += "null";
  m_bNeedComma = true;
  return *this;
}

std::string Utf8(const CVString &text) {
  return v2util::Narrow(text.Str());
}

}  // namespace v2coms_tool
