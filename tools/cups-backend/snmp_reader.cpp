// SNMP reads of the backend, over the library's transaction API.
#include "snmp_reader.h"

#include <charconv>
#include <cstring>

namespace cups_backend {

namespace {

constexpr const char *kSuppliesEntry = "1.3.6.1.2.1.43.11.1.1";
constexpr const char *kColorantValue = "1.3.6.1.2.1.43.12.1.1.4.1";
constexpr const char *kErrorStatePrefix = "1.3.6.1.2.1.25.3.5.1.2";

// Columns of prtMarkerSuppliesEntry.
constexpr int kColumnColorantIndex = 3;
constexpr int kColumnType = 5;
constexpr int kColumnDescription = 6;
constexpr int kColumnMaxCapacity = 8;
constexpr int kColumnLevel = 9;

void CopyOid(SimpleOID &record, const std::string &oid) {
  const std::u16string wide = v2util::Widen(oid);
  const size_t count = std::min(wide.size(), kSimpleOidChars - 1);
  std::memcpy(record.oid, wide.data(), count * sizeof(char16_t));
  record.oid[count] = u'\0';
}

SnmpValue ValueOf(const SimpleOID &record) {
  SnmpValue value;
  value.strOid = v2util::Narrow(record.oid);
  value.nType = record.type;
  switch (record.type) {
    case kAsnInteger:
      value.nNumber = record.intValue;
      value.strText = std::to_string(record.intValue);
      break;
    case kAsnCounter32:
    case kAsnGauge32:
    case kAsnTimeTicks:
      value.nNumber = static_cast<uint32_t>(record.intValue);
      value.strText = std::to_string(value.nNumber);
      break;
    default: {
      // Strings and OIDs: the record holds one UTF-16 unit per character
      // read; a string kept byte for byte has length units.
      const size_t length =
          std::min<size_t>(record.length > 0 ? static_cast<size_t>(record.length) : 0, kSimpleValueChars - 1);
      std::u16string text(record.value, std::char_traits<char16_t>::length(record.value));
      if (length > text.size()) text.assign(record.value, length);
      value.strText = v2util::Narrow(text);
      for (const char16_t unit : text) {
        if (unit <= 0xFF) {
          value.strBytes += static_cast<char>(unit);
        } else {
          value.strBytes += v2util::Narrow(std::u16string_view(&unit, 1));
        }
      }
      break;
    }
  }
  return value;
}

// The index after prefix + "." in oid, when oid is one row further down.
bool RowIndex(const std::string &oid, const std::string &prefix, uint32_t &index) {
  if (oid.size() <= prefix.size() + 1 || oid.compare(0, prefix.size(), prefix) != 0 ||
      oid[prefix.size()] != '.')
    return false;
  const char *begin = oid.data() + prefix.size() + 1;
  const char *end = oid.data() + oid.size();
  const auto [last, error] = std::from_chars(begin, end, index);
  return error == std::errc() && last == end;
}

}  // namespace

SnmpReader::SnmpReader(const std::string &address, const std::string &community, void *stopEvent)
    : m_strDevice(CVString::FromAnsi(address)), m_transaction(stopEvent) {
  // Reads the version remembered for the printer, when there is one.
  m_transaction.initialize(m_strDevice, community.c_str(), community.c_str());
}

std::optional<SnmpValue> SnmpReader::Get(const std::string &oid) {
  SimpleOID record{};
  CopyOid(record, oid);
  if (m_transaction.ExecuteOneOID(m_strDevice, &record) != 1) return std::nullopt;
  if (record.type == 0 || record.type == kAsnNull) return std::nullopt;
  SnmpValue value = ValueOf(record);
  value.strOid = oid;
  return value;
}

std::optional<SnmpValue> SnmpReader::GetNext(const std::string &oid) {
  SimpleOID record{};
  CopyOid(record, oid);
  const std::u16string start = v2util::Widen(oid);
  if (m_transaction.ExecuteGetNextOID(m_strDevice, start.c_str(), &record) != 1) return std::nullopt;
  if (record.type == 0 || record.type == kAsnNull) return std::nullopt;
  return ValueOf(record);
}

std::vector<std::pair<uint32_t, SnmpValue>> SnmpReader::WalkColumn(const std::string &prefix) {
  std::vector<std::pair<uint32_t, SnmpValue>> rows;
  std::string oid = prefix;
  // One get-next more than the ceiling would take tells nothing: stop at it.
  while (rows.size() < kMaxSupplies) {
    std::optional<SnmpValue> next = GetNext(oid);
    uint32_t index = 0;
    if (!next || !RowIndex(next->strOid, prefix, index)) break;
    if (!rows.empty() && index <= rows.back().first) break;  // an agent going backwards
    oid = next->strOid;
    rows.emplace_back(index, std::move(*next));
  }
  return rows;
}

std::vector<Supply> SnmpReader::ReadSupplies() {
  // The rows of the first marker (hrDeviceIndex 1), named by description.
  const std::string entry = std::string(kSuppliesEntry);
  std::vector<Supply> supplies;
  for (auto &[index, value] : WalkColumn(entry + "." + std::to_string(kColumnDescription) + ".1")) {
    Supply supply;
    supply.nIndex = index;
    supply.strName = value.strText;
    supplies.push_back(std::move(supply));
  }
  if (supplies.empty()) return supplies;
  auto fill = [&](int column, auto apply) {
    for (auto &[index, value] : WalkColumn(entry + "." + std::to_string(column) + ".1")) {
      for (Supply &supply : supplies) {
        if (supply.nIndex == index) apply(supply, value);
      }
    }
  };
  fill(kColumnLevel, [](Supply &s, const SnmpValue &v) { s.nLevel = static_cast<int32_t>(v.nNumber); });
  fill(kColumnMaxCapacity,
       [](Supply &s, const SnmpValue &v) { s.nMaxCapacity = static_cast<int32_t>(v.nNumber); });
  fill(kColumnType, [](Supply &s, const SnmpValue &v) { s.nType = static_cast<int32_t>(v.nNumber); });
  std::vector<std::pair<uint32_t, SnmpValue>> colorants = WalkColumn(kColorantValue);
  fill(kColumnColorantIndex, [&](Supply &s, const SnmpValue &v) {
    for (const auto &[index, name] : colorants) {
      if (static_cast<int64_t>(index) == v.nNumber) s.strColorant = name.strText;
    }
  });
  return supplies;
}

std::optional<std::string> SnmpReader::ReadErrorState() {
  std::optional<SnmpValue> next = GetNext(kErrorStatePrefix);
  uint32_t index = 0;
  if (!next) return std::nullopt;
  if (!RowIndex(next->strOid, kErrorStatePrefix, index)) return std::string();
  return next->strBytes;
}

}  // namespace cups_backend
