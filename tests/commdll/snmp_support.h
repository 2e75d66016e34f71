// What the SNMP tests of the unit and peer programs share: a request record
// for an OID's text, a record's text back as ASCII, and the code the error
// store holds for the calling thread.
#pragma once

#include <v2coms/errorcodes.h>
#include <v2coms/snmprecords.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace snmp_test {

// oid: ASCII, shorter than kSimpleOidChars.
inline SimpleOID Record(std::string_view oid) {
  SimpleOID record{};
  std::copy(oid.begin(), oid.end(), record.oid);
  return record;
}

// Each UTF-16 unit cut to one byte: the tests compare ASCII texts.
inline std::string Narrow(const char16_t *text) {
  std::string out;
  for (; *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

inline uint32_t TakeError() {
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
  return error.code;
}

}  // namespace snmp_test
