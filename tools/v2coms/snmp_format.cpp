// Output and argument forms of the snmp verb.
#include "snmp_format.h"

#include "output_json.h"

#include <v2util/cvstring.h>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace v2coms_tool {

namespace {

// The physical-address column of the interfaces table: always bytes.
constexpr std::string_view kIfPhysAddressColumn = "1.3.6.1.2.1.2.2.1.6";

// These names are also read back: JsonArray recognises a null value by the text "NULL", so
// changing that one changes the JSON.
std::string TypeName(int32_t type) {
  switch (type) {
    case kAsnInteger:
      return "INTEGER";
    case kAsnOctetString:
      return "STRING";
    case kAsnNull:
      return "NULL";
    case kAsnObjectId:
      return "OID";
    case kAsnIpAddress:
      return "IpAddress";
    case kAsnCounter32:
      return "Counter32";
    case kAsnGauge32:
      return "Gauge32";
    case kAsnTimeTicks:
      return "Timeticks";
    default: {
      char name[24];
      // The mask keeps the number to two hex digits, so even a negative type fits the buffer: -1
      // gives TYPE-0xFF.
      std::snprintf(name, sizeof(name), "TYPE-0x%02X", static_cast<unsigned>(type) & 0xFFu);
      return name;
    }
  }
}

// Judges one UTF-16 unit at a time, so the halves of a surrogate pair pass. Besides the low
// controls other than tab, LF and CR, it rejects 0x7F to 0x9F.
bool Printable(char16_t unit) {
  if (unit == u'\t' || unit == u'\n' || unit == u'\r') return true;
  return unit >= 0x20 && !(unit >= 0x7F && unit <= 0x9F);
}

std::string Hex(const std::string &bytes) {
  std::string out;
  char piece[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The cast matters where char is signed: byte 0xAA would otherwise widen to FFFFFFAA and be
    // cut to "FFF" by the four-character buffer.
    std::snprintf(piece, sizeof(piece), "%02X", static_cast<unsigned char>(bytes[i]));
    if (i > 0) out.push_back(':');
    out += piece;
  }
  return out;
}

// The units of a string record: up to length when the library kept the
// value byte for byte (it holds zero bytes: the text is shorter than
// length), else up to the NUL.
std::u16string StringUnits(const SimpleOID &record) {
  const size_t textLength = v2util::U16Length(record.value);
  const size_t length = record.length > 0 ? static_cast<size_t>(record.length) : 0;
  // Six bytes 00 00 AA 0F 10 20 have a text length of 0 but a length of 6, so all six units are
  // returned. The second test keeps the read inside the value field when length is larger than it.
  if (textLength < length && length < kSimpleValueChars) return std::u16string(record.value, length);
  return std::u16string(record.value, textLength);
}

// One unprintable unit turns the whole string into hex. An empty string gives empty text either
// way, even with forceBytes.
std::string StringText(const SimpleOID &record, bool forceBytes) {
  const std::u16string units = StringUnits(record);
  bool printable = !forceBytes;
  bool byteUnits = true;
  for (char16_t unit : units) {
    printable = printable && Printable(unit);
    byteUnits = byteUnits && unit <= 0xFF;
  }
  const CVString text(units);
  if (printable) return text.GetAsMultiByte(kCodePageUtf8);
  // One unit per byte when the library kept the bytes; else the UTF-8
  // bytes of the text.
  return Hex(byteUnits ? text.GetAsMultiByte(kCodePageLatin1) : text.GetAsMultiByte(kCodePageUtf8));
}

bool ParseInt32(const std::string &text, int32_t &value) {
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed, so "12x" fails, and 2147483648 fails as out of range.
  // from_chars also refuses leading spaces and a plus sign.
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

ShownVariable ShowRecord(const SimpleOID &record) {
  ShownVariable shown;
  shown.oid = v2util::Narrow(record.oid);
  shown.typeName = TypeName(record.type);
  switch (record.type) {
    case kAsnInteger:
      shown.bNumeric = true;
      shown.number = record.intValue;
      break;
    case kAsnCounter32:
    case kAsnGauge32:
    case kAsnTimeTicks:
      shown.bNumeric = true;
      // The counters are unsigned but travel in a signed field: a stored -1 is shown as
      // 4294967295. Without the cast it would be shown as negative.
      shown.number = static_cast<uint32_t>(record.intValue);
      break;
    case kAsnOctetString:
      // A physical address whose bytes all happen to be printable would otherwise appear as text,
      // so rows of that column are forced to hex.
      shown.text = StringText(record, OidInSubtree(std::string(kIfPhysAddressColumn), shown.oid));
      break;
    case kAsnObjectId:
      shown.text = v2util::Narrow(record.value);
      break;
    // NULL, IpAddress and unknown types keep an empty text; only their type name tells them apart.
    default:
      break;
  }
  if (shown.bNumeric) shown.text = std::to_string(shown.number);
  return shown;
}

// These are the same types for which ShowRecord fills in a value, so the two must change together.
bool IsDecodedType(int32_t type) {
  return type == kAsnInteger || type == kAsnOctetString || type == kAsnObjectId || type == kAsnCounter32 ||
         type == kAsnGauge32 || type == kAsnTimeTicks;
}

std::string TextLine(const ShownVariable &variable) {
  return variable.oid + " = " + variable.typeName + ": " + variable.text;
}

std::string JsonArray(const std::vector<ShownVariable> &variables) {
  JsonWriter json;
  json.BeginArray();
  for (const ShownVariable &v : variables) {
    json.BeginObject().Key("oid").String(v.oid).Key("type").String(v.typeName).Key("value");
    if (v.bNumeric) {
      json.Number(v.number);
    } else if (v.typeName == "NULL") {
      // ShownVariable does not carry the numeric type, hence the test by name. A type that is not
      // decoded falls through to an empty JSON string.
      json.Null();
    } else {
      json.String(v.text);
    }
    json.EndObject();
  }
  json.EndArray();
  return json.Text();
}

std::string NormaliseOid(const std::string &text) {
  std::string oid = !text.empty() && text[0] == '.' ? text.substr(1) : text;
  // The size limit leaves room for the terminating NUL in a record's oid field.
  if (oid.empty() || oid.size() >= kSimpleOidChars) return {};
  // Starting as if after a dot rejects a second leading dot: "..1" has lost one and still begins
  // with another. The same flag catches "1..3", and at the end "1.3.".
  bool lastWasDot = true;
  for (char c : oid) {
    if (c == '.') {
      if (lastWasDot) return {};
      lastWasDot = true;
    } else if (c >= '0' && c <= '9') {
      lastWasDot = false;
    } else {
      return {};
    }
  }
  return lastWasDot ? std::string() : oid;
}

bool OidInSubtree(const std::string &subtree, const std::string &oid) {
  return oid.size() > subtree.size() + 1 && oid.compare(0, subtree.size(), subtree) == 0 &&
         oid[subtree.size()] == '.';
}

// Arcs compare as numbers, so "1.3.9" comes before "1.3.10", which a text comparison would
// reverse. Both arguments must hold digits and dots only, since characters are not checked.
int CompareOids(const std::string &a, const std::string &b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    uint64_t x = 0;
    uint64_t y = 0;
    for (; i < a.size() && a[i] != '.'; ++i) x = x * 10 + static_cast<uint64_t>(a[i] - '0');
    for (; j < b.size() && b[j] != '.'; ++j) y = y * 10 + static_cast<uint64_t>(b[j] - '0');
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  // The last step over a dot can leave an index one past the end, hence >=. For "1.3" and "1.3.6"
  // only the first is used up, so the shorter OID sorts first.
  const bool aDone = i >= a.size();
  const bool bDone = j >= b.size();
  if (aDone && bDone) return 0;
  return aDone ? -1 : 1;
}

SimpleOID RecordFor(const std::string &oid) {
  // Zeroing leaves type at 0, which the transaction exchanger's PastTheEnd takes as no variable
  // having come back.
  SimpleOID record{};
  v2util::CopyToField(record.oid, kSimpleOidChars, v2util::Widen(oid));
  return record;
}

std::optional<SimpleOID> SetRecord(const std::string &oid, const std::string &type, const std::string &value,
                                   std::string &why) {
  SimpleOID record = RecordFor(oid);
  if (type == "i") {
    int32_t number = 0;
    if (!ParseInt32(value, number)) {
      why = "INTEGER value " + value + " is not a 32-bit number";
      return std::nullopt;
    }
    record.type = kAsnInteger;
    record.intValue = number;
    record.length = 4;  // the whole 32-bit value
    return record;
  }
  if (type == "s" || type == "o") {
    const CVString text = CVString::FromAnsi(value);
    // Checked for both text types before copying; the limit keeps one place for the NUL.
    if (static_cast<size_t>(text.GetLength()) >= kSimpleValueChars) {
      why = "value is longer than " + std::to_string(kSimpleValueChars - 1) + " characters";
      return std::nullopt;
    }
    if (type == "o") {
      // Stores the normalised form, so ".1.3.6" is kept as "1.3.6" with length 5.
      const std::string normal = NormaliseOid(value);
      if (normal.empty()) {
        why = "OID value " + value + " is not a dotted OID";
        return std::nullopt;
      }
      v2util::CopyToField(record.value, kSimpleValueChars, v2util::Widen(normal));
      record.type = kAsnObjectId;
      record.length = static_cast<int32_t>(normal.size());
      return record;
    }
    v2util::CopyToField(record.value, kSimpleValueChars, text.Str());
    record.type = kAsnOctetString;
    // Counts the bytes of the ANSI form, which can differ from the number of UTF-16 units in
    // value.
    record.length = static_cast<int32_t>(text.GetAsMultiByte(kCodePageAnsi).size());
    return record;
  }
  why = "unknown type " + type + " (use i, s or o)";
  return std::nullopt;
}

}  // namespace v2coms_tool
