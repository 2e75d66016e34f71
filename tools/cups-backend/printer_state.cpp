// Turning supplies and error-state bits into CUPS's attribute and state
// lines.
#include "printer_state.h"

#include <algorithm>
#include <cctype>

namespace cups_backend {

namespace {

// hrPrinterDetectedErrorState: bit 0 is the high bit of the first byte.
struct StateBit {
  // Index into the octet string. Every row below has 0, so only the first byte is looked at.
  size_t nByte;
  uint8_t uMask;
  const char *keyword;
};
// StateKeywords and AllStateKeywords both read this table, so a keyword added here is also taken
// back by the first StateChangeLines of a job.
constexpr StateBit kStateBits[] = {
    {0, 0x80, "media-low-report"},     // lowPaper
    {0, 0x40, "media-empty-warning"},  // noPaper
    {0, 0x20, "toner-low-report"},     // lowToner
    {0, 0x10, "toner-empty-warning"},  // noToner
    {0, 0x08, "door-open-report"},     // doorOpen
    {0, 0x04, "media-jam-warning"},    // jammed
    {0, 0x02, "offline-report"},       // offline
    {0, 0x01, "other-warning"},        // serviceRequested
};

struct Colorant {
  const char *name;
  const char *rgb;
};
// Names must be in lower case and without outer spaces, since MarkerColor compares them exactly
// with the result of Lower.
constexpr Colorant kColorants[] = {
    {"black", "#000000"},       {"cyan", "#00FFFF"},       {"magenta", "#FF00FF"},
    {"yellow", "#FFFF00"},      {"red", "#FF0000"},        {"green", "#00FF00"},
    {"blue", "#0000FF"},        {"white", "#FFFFFF"},      {"gray", "#808080"},
    {"grey", "#808080"},        {"light cyan", "#E0FFFF"}, {"light magenta", "#FF77FF"},
    {"light black", "#808080"}, {"light gray", "#D3D3D3"}, {"orange", "#FFA500"},
    {"violet", "#EE82EE"},
};

// prtMarkerSuppliesTypeTC values 1 to 34, as CUPS names them.
constexpr const char *kSupplyTypes[] = {
    "other",
    "unknown",
    "toner",
    "waste-toner",
    "ink",
    "ink-cartridge",
    "ink-ribbon",
    "waste-ink",
    "opc",
    "developer",
    "fuser-oil",
    "solid-wax",
    "ribbon-wax",
    "waste-wax",
    "fuser",
    "corona-wire",
    "fuser-oil-wick",
    "cleaner-unit",
    "fuser-cleaning-pad",
    "transfer-unit",
    "toner-cartridge",
    "fuser-oiler",
    "water",
    "waste-water",
    "glue-water-additive",
    "waste-paper",
    "binding-supply",
    "banding-supply",
    "stitching-wire",
    "shrink-wrap",
    "paper-wrap",
    "staples",
    "inserts",
    "covers",
};

std::string Lower(std::string_view text) {
  std::string lower;
  // The cast to unsigned char is needed: tolower is undefined for the negative values that bytes
  // from 0x80 up have where char is signed.
  for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t first = lower.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return lower.substr(first, lower.find_last_not_of(' ') - first + 1);
}

// A supply name as one value of a comma-separated list.
std::string QuotedName(std::string_view name) {
  std::string clean;
  for (const char c : name.substr(0, 127)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // These characters would end the value, split the list or break the line. Each becomes one
    // space, so the 127-byte limit still holds.
    const bool splits = c == ',' || c == '"' || c == '\'' || c == '\\' || byte < 0x20 || byte == 0x7F;
    clean += splits ? ' ' : c;
  }
  // A UTF-8 character cut at the end is dropped.
  size_t start = clean.size();
  while (start > 0 && (static_cast<unsigned char>(clean[start - 1]) & 0xC0) == 0x80) --start;
  // A lead byte without all its continuation bytes is removed with those it has. The cut at 127
  // bytes can fall inside a character.
  if (start > 0 && static_cast<unsigned char>(clean[start - 1]) >= 0xC0) {
    const unsigned char lead = static_cast<unsigned char>(clean[start - 1]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (clean.size() - (start - 1) < need) clean.resize(start - 1);
  }
  // A blank name still gets a value, so the names stay in step with the colors, levels and types.
  if (clean.find_first_not_of(' ') == std::string::npos) clean = "Supply";
  return "\"" + clean + "\"";
}

// The set gives the keywords sorted and without duplicates, so equal sets give equal text.
std::string Joined(const std::set<std::string> &keywords) {
  std::string text;
  for (const std::string &keyword : keywords) text += (text.empty() ? "" : ",") + keyword;
  return text;
}

}  // namespace

int MarkerLevel(const Supply &supply) {
  if (supply.nLevel == -3) return -3;
  // Only -1 and -3 keep their meaning; any other negative level counts as unknown (-2).
  if (supply.nLevel < 0) return supply.nLevel == -1 ? -1 : -2;
  if (supply.nMaxCapacity > 0) {
    // Computed in 64 bits, as 100 times a large level can overflow 32. A level of 300 with a
    // maximum of 1200 gives 25; 1300 gives 108, which is clamped to 100.
    const int64_t percent = int64_t{100} * supply.nLevel / supply.nMaxCapacity;
    return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
  }
  // Without a usable maximum, 80 is passed on as 80 percent, while 500 cannot be a percentage and
  // gives -2.
  return supply.nLevel <= 100 ? supply.nLevel : -2;
}

std::string MarkerColor(std::string_view colorant) {
  const std::string name = Lower(colorant);
  // Only whole names match: " Light Cyan " gives "#E0FFFF", but "dark cyan" gives "none".
  for (const Colorant &known : kColorants) {
    if (name == known.name) return known.rgb;
  }
  return "none";
}

std::string MarkerType(int32_t type) {
  // The values start at 1 and the array at 0, so type 3 reads entry 2, "toner". The check keeps a
  // device's value from indexing outside the array.
  if (type < 1 || type > static_cast<int32_t>(std::size(kSupplyTypes))) return "unknown";
  return kSupplyTypes[type - 1];
}

std::string MarkerAttributeLines(const std::vector<Supply> &supplies) {
  const size_t count = std::min(supplies.size(), kMaxSupplies);
  if (count == 0) return std::string();
  std::string names, colors, levels, types;
  // All four lists grow in the same pass, so position i describes the same supply in each of them.
  for (size_t i = 0; i < count; ++i) {
    const char *comma = i == 0 ? "" : ",";
    names += comma + QuotedName(supplies[i].strName);
    colors += comma + MarkerColor(supplies[i].strColorant);
    levels += comma + std::to_string(MarkerLevel(supplies[i]));
    types += comma + MarkerType(supplies[i].nType);
  }
  return "ATTR: marker-colors=" + colors + "\nATTR: marker-levels=" + levels +
         "\nATTR: marker-names=" + names + "\nATTR: marker-types=" + types + "\n";
}

std::set<std::string> StateKeywords(std::string_view errorState) {
  std::set<std::string> keywords;
  for (const StateBit &bit : kStateBits) {
    // The size check comes before the byte is read, so an empty answer sets no keyword. A first
    // byte of 0x44 has the bits 0x40 and 0x04 and gives media-empty-warning and media-jam-warning.
    if (bit.nByte < errorState.size() && (static_cast<uint8_t>(errorState[bit.nByte]) & bit.uMask) != 0)
      keywords.insert(bit.keyword);
  }
  return keywords;
}

const std::set<std::string> &AllStateKeywords() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::set<std::string> all = [] {
    std::set<std::string> keywords;
    for (const StateBit &bit : kStateBits) keywords.insert(bit.keyword);
    return keywords;
  }();
  return all;
}

std::string StateChangeLines(const std::set<std::string> &before, const std::set<std::string> &now,
                             bool first) {
  std::set<std::string> cleared;
  // With first, before plays no part: every known keyword that is not set now is cleared, and
  // everything set now is added.
  for (const std::string &keyword : first ? AllStateKeywords() : before) {
    if (now.count(keyword) == 0) cleared.insert(keyword);
  }
  std::set<std::string> added;
  for (const std::string &keyword : now) {
    if (first || before.count(keyword) == 0) added.insert(keyword);
  }
  // From {door-open-report, toner-low-report} to {media-jam-warning, toner-low-report} this gives
  // "STATE: -door-open-report" and then "STATE: +media-jam-warning"; toner-low-report is not
  // repeated. Without a change the result is empty.
  std::string lines;
  if (!cleared.empty()) lines += "STATE: -" + Joined(cleared) + "\n";
  if (!added.empty()) lines += "STATE: +" + Joined(added) + "\n";
  return lines;
}

}  // namespace cups_backend
