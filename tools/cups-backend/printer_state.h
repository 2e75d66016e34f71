// What the backend tells CUPS about a printer's condition: the Printer
// MIB's supplies as "ATTR: marker-..." lines and hrPrinterDetectedErrorState
// as "STATE: +/-keyword" lines, where a condition that clears is taken
// back. Pure functions over values read from the device (untrusted).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cups_backend {

// A supplies table is read for at most this many entries.
inline constexpr size_t kMaxSupplies = 32;

// One row of prtMarkerSuppliesTable, with its colorant's name.
struct Supply {
  uint32_t nIndex = 0;        // the row's prtMarkerSuppliesIndex
  std::string strName;        // prtMarkerSuppliesDescription
  std::string strColorant;    // prtMarkerColorantValue of its colorant ("" when none)
  int32_t nType = 2;          // prtMarkerSuppliesType (2: unknown)
  int32_t nMaxCapacity = -2;  // prtMarkerSuppliesMaxCapacity (-2: unknown)
  int32_t nLevel = -2;        // prtMarkerSuppliesLevel (-2 unknown, -3 some left)
};

// The level CUPS's marker-levels takes: a percentage, or -1 (unavailable),
// -2 (unknown), -3 (some left). Without a maximum, a level from 0 to 100 is
// taken as the percentage.
int MarkerLevel(const Supply &supply);
// "#RRGGBB" for a known colorant name (any case), "none" otherwise.
std::string MarkerColor(std::string_view colorant);
// CUPS's marker-types keyword of a prtMarkerSuppliesType value.
std::string MarkerType(int32_t type);

// The four lines (with line ends) for at most kMaxSupplies supplies; empty
// for none. Names are quoted, with the characters that would split a value
// or break the line (',', quotes, backslash, control characters) made
// spaces.
std::string MarkerAttributeLines(const std::vector<Supply> &supplies);

// The printer-state-reasons keywords (with CUPS's -report, -warning or
// -error suffix) that the bits of hrPrinterDetectedErrorState set; bytes
// past the second are ignored.
std::set<std::string> StateKeywords(std::string_view errorState);
// Every keyword StateKeywords can give.
const std::set<std::string> &AllStateKeywords();

// The lines that move CUPS from the reasons reported before to now:
// "STATE: -a,b" for those that cleared, "STATE: +c,d" for the new ones.
// With first, every keyword of ours that is not set now is taken back, so
// a condition left from an earlier job goes.
std::string StateChangeLines(const std::set<std::string> &before, const std::set<std::string> &now,
                             bool first);

}  // namespace cups_backend
