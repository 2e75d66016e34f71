// The argument forms of the snmp verb (OIDs and set values), OID order,
// and the variables of the records the library fills.
#include "snmp_format.h"

#include <v2util/cvstring.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace v2coms_tool {

namespace {

// The physical-address column of the interfaces table: the library keeps
// its bytes one per unit.
constexpr std::string_view kIfPhysAddressColumn = "1.3.6.1.2.1.2.2.1.6";

bool ParseInt32(const std::string &text, int32_t &value) {
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// The units of a string record: up to length when the library kept the
// value byte for byte (it holds zero bytes: the text is shorter than
// length), else up to the NUL.
std::u16string StringUnits(const SimpleOID &record) {
  const size_t textLength = v2util::U16Length(record.value);
  const size_t length = record.length > 0 ? static_cast<size_t>(record.length) : 0;
  if (textLength < length && length < kSimpleValueChars) return std::u16string(record.value, length);
  return std::u16string(record.value, textLength);
}

std::string StringBytes(const SimpleOID &record, const std::string &oid) {
  const std::u16string units = StringUnits(record);
  const bool byteUnits = std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit <= 0xFF; });
  const CVString text(units);
  if (byteUnits && OidInSubtree(std::string(kIfPhysAddressColumn), oid)) {
    return text.GetAsMultiByte(kCodePageLatin1);
  }
  return text.GetAsMultiByte(kCodePageUtf8);
}

}  // namespace

std::string NormaliseOid(const std::string &text) {
  std::string oid = !text.empty() && text[0] == '.' ? text.substr(1) : text;
  if (oid.empty() || oid.size() >= kSimpleOidChars) return {};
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

OidArcs ParseOidArcs(const std::string &text) {
  OidArcs arcs;
  const char *next = text.data();
  const char *end = next + text.size();
  while (next < end) {
    uint32_t arc = 0;
    const auto [ptr, ec] = std::from_chars(next, end, arc);
    if (ec != std::errc() || (ptr != end && *ptr != '.') || arcs.size() == kMaxOidArcs) return {};
    arcs.push_back(arc);
    next = ptr == end ? end : ptr + 1;
  }
  return arcs;
}

bool OidInSubtree(const std::string &subtree, const std::string &oid) {
  return oid.size() > subtree.size() + 1 && oid.compare(0, subtree.size(), subtree) == 0 &&
         oid[subtree.size()] == '.';
}

bool OidInSubtree(const OidArcs &root, const OidArcs &oid) {
  return oid.size() >= root.size() && std::equal(root.begin(), root.end(), oid.begin());
}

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
  const bool aDone = i >= a.size();
  const bool bDone = j >= b.size();
  if (aDone && bDone) return 0;
  return aDone ? -1 : 1;
}

int CompareOids(const OidArcs &a, const OidArcs &b) {
  const auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (pa != a.end() && pb != b.end()) return *pa < *pb ? -1 : 1;
  if (pa == a.end() && pb == b.end()) return 0;
  return pa == a.end() ? -1 : 1;
}

SimpleOID RecordFor(const std::string &oid) {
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
    if (static_cast<size_t>(text.GetLength()) >= kSimpleValueChars) {
      why = "value is longer than " + std::to_string(kSimpleValueChars - 1) + " characters";
      return std::nullopt;
    }
    if (type == "o") {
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
    record.length = static_cast<int32_t>(text.GetAsMultiByte(kCodePageAnsi).size());
    return record;
  }
  why = "unknown type " + type + " (use i, s or o)";
  return std::nullopt;
}

VarBind VarBindFromRecord(const SimpleOID &record) {
  VarBind variable;
  const std::string oid = v2util::Narrow(record.oid);
  variable.name = ParseOidArcs(oid);
  SnmpValue &value = variable.value;
  switch (record.type) {
    case kAsnInteger:
      value.tag = kBerInteger;
      value.number = record.intValue;
      break;
    case kAsnCounter32:
    case kAsnGauge32:
    case kAsnTimeTicks:
      value.tag = static_cast<uint8_t>(record.type);
      value.number = static_cast<uint32_t>(record.intValue);
      break;
    case kAsnOctetString:
      value.tag = kBerOctetString;
      value.bytes = StringBytes(record, oid);
      break;
    case kAsnObjectId:
      value.tag = kBerObjectId;
      value.arcs = ParseOidArcs(v2util::Narrow(record.value));
      break;
    default:
      value.tag = kBerNull;
      break;
  }
  return variable;
}

}  // namespace v2coms_tool
