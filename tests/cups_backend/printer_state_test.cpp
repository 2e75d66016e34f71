// Supplies to marker attributes, error-state bits to state keywords, and
// the side channel's answers that need no printer.
#include "printer_state.h"

#include "side_channel.h"

#include <cups/sidechannel.h>
#include <gtest/gtest.h>

namespace cups_backend {
namespace {

TEST(PrinterStateTest, SuppliesBecomeTheFourMarkerAttributes) {
  std::vector<Supply> supplies(2);
  // Level 50 of 200 becomes 25 percent, while the negative level of the second supply passes
  // through unchanged. The comma, the space after it and the opening quote leave three spaces
  // before XL, since separators in a name are blanked.
  supplies[0] = {1, "Black Toner, \"XL\"", "black", 3, 200, 50};
  supplies[1] = {2, "Waste\nbox", "", 4, -2, -3};
  EXPECT_EQ(MarkerAttributeLines(supplies),
            "ATTR: marker-colors=#000000,none\n"
            "ATTR: marker-levels=25,-3\n"
            "ATTR: marker-names=\"Black Toner   XL \",\"Waste box\"\n"
            "ATTR: marker-types=toner,waste-toner\n");
  // Without supplies there are no ATTR lines at all, not lines with empty values.
  EXPECT_EQ(MarkerAttributeLines({}), "");
}

TEST(PrinterStateTest, AtMostThirtyTwoSuppliesAreReported) {
  const std::vector<Supply> many(40, Supply{1, "Ink", "cyan", 5, 100, 7});
  const std::string lines = MarkerAttributeLines(many);
  // 14 is the length of "marker-levels=". The rest of the output follows the levels, so the count
  // below stops at the first newline; 31 commas separate 32 values.
  const std::string levels = lines.substr(lines.find("marker-levels=") + 14);
  EXPECT_EQ(std::count(levels.begin(), levels.begin() + static_cast<long>(levels.find('\n')), ','), 31);
}

TEST(PrinterStateTest, LevelsFollowCupssConventions) {
  struct Case {
    int32_t max;
    int32_t level;
    int expected;
  };
  // 250 of 500 gives 50. With a capacity of -2 the level is taken as a percentage if it can be
  // one: 55 stays, 300 becomes -2. Negative levels pass through, and 20 of 10 is held at 100.
  const Case kCases[] = {{100, 80, 80}, {500, 250, 50}, {-2, 55, 55},  {-2, 300, -2},
                         {100, -3, -3}, {100, -1, -1},  {100, -2, -2}, {10, 20, 100}};
  for (const Case &c : kCases) {
    Supply supply;
    supply.nMaxCapacity = c.max;
    supply.nLevel = c.level;
    EXPECT_EQ(MarkerLevel(supply), c.expected) << c.max << " " << c.level;
  }
  // Colour names match regardless of case and surrounding blanks; an unknown name gives "none".
  EXPECT_EQ(MarkerColor(" YELLOW "), "#FFFF00");
  EXPECT_EQ(MarkerColor("chartreuse"), "none");
  EXPECT_EQ(MarkerType(21), "toner-cartridge");
  EXPECT_EQ(MarkerType(99), "unknown");
}

TEST(PrinterStateTest, ErrorStateBitsBecomeKeywordsWithSuffixes) {
  struct Case {
    std::string bytes;
    std::set<std::string> keywords;
  };
  // Bits count from the top of the first byte: 0x30 is 0x20 plus 0x10 and so gives two keywords.
  // The 0xff bytes after 0x01 add nothing. The explicit length keeps the zero byte, which a plain
  // literal would lose.
  const Case kCases[] = {
      {std::string(), {}},
      {std::string("\x00", 1), {}},
      {"\x80", {"media-low-report"}},
      {"\x40", {"media-empty-warning"}},
      {"\x30", {"toner-low-report", "toner-empty-warning"}},
      {"\x08", {"door-open-report"}},
      {"\x04", {"media-jam-warning"}},
      {"\x02", {"offline-report"}},
      {"\x01\xff\xff", {"other-warning"}},
  };
  for (const Case &c : kCases) EXPECT_EQ(StateKeywords(c.bytes), c.keywords);
}

TEST(PrinterStateTest, StatesThatClearAreTakenBack) {
  const std::set<std::string> jam = {"media-jam-warning"};
  const std::set<std::string> empty = {"media-empty-warning"};
  // With the last argument true, a removal line appears although the previous set is empty.
  const std::string first = StateChangeLines({}, jam, true);
  EXPECT_NE(first.find("STATE: -"), std::string::npos);
  // Only one keyword is added, so a comma after it could come only from the removal list; a state
  // that holds now must not be taken back there.
  EXPECT_EQ(first.find("media-jam-warning,"), std::string::npos) << first;
  EXPECT_NE(first.find("STATE: +media-jam-warning\n"), std::string::npos) << first;
  // Removals come before additions, and only the difference between the two sets is written.
  EXPECT_EQ(StateChangeLines(jam, empty, false), "STATE: -media-jam-warning\nSTATE: +media-empty-warning\n");
  EXPECT_EQ(StateChangeLines(jam, jam, false), "");
  EXPECT_EQ(StateChangeLines(jam, {}, false), "STATE: -media-jam-warning\n");
}

TEST(SideChannelAnswersTest, AnswersWhatNeedsNoPrinter) {
  int calls = 0;
  // The host is empty, as for a USB printer, and the device ID comes from the callback, which
  // counts its calls.
  SideChannelAnswers answers(
      std::string(), std::string(),
      [&] {
        ++calls;
        return std::string("MFG:V2Test;MDL:USB 1;");
      },
      nullptr, nullptr);
  struct Case {
    int command;
    int status;
    std::string response;
  };
  // The device ID is asked for twice on purpose: both answers must match while the callback runs
  // once.
  const Case kCases[] = {
      {CUPS_SC_CMD_GET_DEVICE_ID, CUPS_SC_STATUS_OK, "MFG:V2Test;MDL:USB 1;"},
      {CUPS_SC_CMD_GET_DEVICE_ID, CUPS_SC_STATUS_OK, "MFG:V2Test;MDL:USB 1;"},
      {CUPS_SC_CMD_GET_STATE, CUPS_SC_STATUS_OK, std::string(1, CUPS_SC_STATE_ONLINE)},
      {CUPS_SC_CMD_GET_CONNECTED, CUPS_SC_STATUS_OK, std::string(1, 1)},
      {CUPS_SC_CMD_GET_BIDI, CUPS_SC_STATUS_OK, std::string(1, CUPS_SC_BIDI_NOT_SUPPORTED)},
      {CUPS_SC_CMD_DRAIN_OUTPUT, CUPS_SC_STATUS_OK, ""},
      {CUPS_SC_CMD_SOFT_RESET, CUPS_SC_STATUS_NOT_IMPLEMENTED, ""},
      // A USB printer has no SNMP.
      {CUPS_SC_CMD_SNMP_GET, CUPS_SC_STATUS_NOT_IMPLEMENTED, ""},
  };
  for (const Case &c : kCases) {
    int status = 0;
    std::string response;
    answers.Answer(c.command, "1.3.6.1.2.1.1.5.0", status, response, 1024);
    EXPECT_EQ(status, c.status) << c.command;
    EXPECT_EQ(response, c.response) << c.command;
  }
  EXPECT_EQ(calls, 1) << "the device ID is computed once";

  int status = 0;
  std::string response;
  // The limit of 5 cuts the answer to its first five bytes; the ID kept from before must not
  // overrun it.
  answers.Answer(CUPS_SC_CMD_GET_DEVICE_ID, "", status, response, 5);
  EXPECT_EQ(response, "MFG:V");
}

TEST(SideChannelAnswersTest, RefusesAnOidThatIsNotDottedDecimals) {
  // A host is given, unlike in the USB case above, so a missing one cannot explain the refusals.
  SideChannelAnswers answers("10.0.0.1", "public", nullptr, nullptr, nullptr);
  // The list covers an empty OID, an empty part, a dot at either end, a name in place of a number
  // and a trailing newline.
  for (const char *oid : {"", "1..3", ".1.3", "1.3.", "iso.3", "1.3.6\n"}) {
    int status = 0;
    std::string response;
    answers.Answer(CUPS_SC_CMD_SNMP_GET, oid, status, response, 1024);
    EXPECT_EQ(status, CUPS_SC_STATUS_NOT_IMPLEMENTED) << oid;
  }
}

}  // namespace
}  // namespace cups_backend
