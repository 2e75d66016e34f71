// A small JSON writer for --json output: objects, arrays, strings with
// correct escaping, numbers and booleans; and the UTF-8 text of the
// library's strings, for it and for plain output.
#pragma once

#include <v2util/cvstring.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace v2coms_tool {

// A library string as UTF-8.
std::string Utf8(const CVString &text);

class JsonWriter {
 public:
  JsonWriter &BeginObject();
  JsonWriter &EndObject();
  JsonWriter &BeginArray();
  JsonWriter &EndArray();
  JsonWriter &Key(std::string_view key);
  JsonWriter &String(std::string_view utf8);
  JsonWriter &Number(int64_t value);
  JsonWriter &Bool(bool value);
  JsonWriter &Null();

  const std::string &Text() const { return m_strText; }

 private:
  void Separate();
  std::string m_strText;
  bool m_bNeedComma = false;
};

// s as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 are escaped as the Latin-1 characters they would be.
std::string JsonQuote(std::string_view utf8);

}  // namespace v2coms_tool
