// A small JSON writer for --json output: objects, arrays, strings with
// correct escaping, numbers and booleans.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace v2coms_tool {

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
