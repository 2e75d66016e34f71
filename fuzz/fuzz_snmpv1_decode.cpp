// libFuzzer target for the program's SNMPv1 decoder and the output forms
// of what it decodes: every decoded variable is printed in each -O form
// and as JSON.
#include "snmp_format.h"
#include "snmpv1_decode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A private copy, so that a read past the end is caught.
  auto bytes = std::make_unique<uint8_t[]>(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = data[i];
  v2coms_tool::SnmpV1Message message;
  std::string why;
  if (!v2coms_tool::DecodeSnmpV1Message(bytes.get(), size, message, why)) {
    // A refusal always says why.
    if (why.empty()) __builtin_trap();
    return 0;
  }
  for (const v2coms_tool::VarBind &variable : message.varbinds) {
    if (variable.name.size() > v2coms_tool::kMaxOidArcs) __builtin_trap();
    if (variable.value.tag == v2coms_tool::kBerIpAddress && variable.value.bytes.size() != 4)
      __builtin_trap();
    // Every line but a bare value starts with the variable's OID.
    for (const bool quick : {false, true}) {
      const std::string line = v2coms_tool::FormatVariable(variable, v2coms_tool::OutputStyle{quick, false});
      if (line.rfind(v2coms_tool::OidText(variable.name), 0) != 0) __builtin_trap();
      v2coms_tool::FormatVariable(variable, v2coms_tool::OutputStyle{quick, true});
    }
  }
  if (v2coms_tool::JsonArray(message.varbinds).empty()) __builtin_trap();
  return 0;
}
