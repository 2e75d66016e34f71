// The listing lines and device IDs: untrusted model, name and location
// texts cannot break a line, a field or a device-ID value.
#include "listing_text.h"

#include <gtest/gtest.h>

#include <string>

namespace cups_backend {
namespace {

TEST(ListingTextTest, EscapesQuotesAndBackslashesAndBlanksControlCharacters) {
  struct Case {
    const char *text;
    const char *escaped;
  };
  // A control character turns into one space, not into nothing, so "\r\t" leaves two spaces; DEL
  // (0x7f) counts as a control character as well.
  const Case kCases[] = {
      {"V2Test ColourLaser 5100dn", "V2Test ColourLaser 5100dn"},
      {"Model \"Pro\"", "Model \\\"Pro\\\""},
      {"C:\\drivers\\x", "C:\\\\drivers\\\\x"},
      {"two\nlines\r\tand\x7f", "two lines  and "},
      {"", ""},
  };
  for (const Case &c : kCases) EXPECT_EQ(EscapeListingField(c.text), c.escaped) << c.text;
}

TEST(ListingTextTest, CutsLongFieldsWithoutSplittingAnEscapeOrACharacter) {
  // Escaping doubles the 300 quotes to 600 bytes. As the output is made of two-byte escapes only,
  // an odd length would mean that the cut fell inside one.
  const std::string quotes(300, '"');
  const std::string escaped = EscapeListingField(quotes);
  EXPECT_LE(escaped.size(), kMaxFieldBytes);
  EXPECT_EQ(escaped.size() % 2, 0u) << "an escape was split";

  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";  // é
  // The leading "x" shifts the two-byte characters to odd offsets, so a cut between characters
  // leaves an odd length.
  const std::string cut = EscapeListingField("x" + accents);
  EXPECT_LE(cut.size(), kMaxFieldBytes);
  EXPECT_EQ(cut.size() % 2, 1u) << "a UTF-8 character was split";
}

TEST(ListingTextTest, DeviceIdValuesLoseTheirSeparators) {
  EXPECT_EQ(DeviceIdValue("Laser:Pro;300"), "Laser Pro 300");
  EXPECT_EQ(DeviceIdValue("  padded\n"), "padded");
  // The first word of the model becomes MFG and the whole cleaned model MDL. The flags stand for
  // POSTSCRIPT, PCL and PCLXL in that order.
  EXPECT_EQ(BuildDeviceId("V2Test Laser:Pro;3", CommandSets{true, false, true}),
            "MFG:V2Test;MDL:V2Test Laser Pro 3;CMD:POSTSCRIPT,PCLXL;");
  EXPECT_EQ(BuildDeviceId("Solo", CommandSets{}), "MFG:Solo;MDL:Solo;");
  // Nothing remains of the model once its separators are gone, so MFG and MDL are left out rather
  // than written empty.
  EXPECT_EQ(BuildDeviceId(";;", CommandSets{false, true, false}), "CMD:PCL;");
}

TEST(ListingTextTest, ALineHasSixFieldsWhateverTheDeviceSays) {
  ListedPrinter printer;
  printer.strUri = "v2coms://10.0.0.5";
  // The text after the newline imitates a second listing line.
  printer.strModel = "Evil \"Model\"\nnetwork v2coms://6.6.6.6 \"x\"";
  printer.strName = "name\\";
  printer.strLocation = "Room \"1\"";
  printer.strDeviceId = BuildDeviceId(printer.strModel, CommandSets{true, true, true});
  const std::string line = ListingLine(printer);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  // Unescaped quotes: exactly the eight that delimit the four quoted fields.
  int quotes = 0;
  // Skipping the character after a backslash keeps escaped quotes out of the count. The name ends
  // in a backslash, which must be doubled or it would swallow its closing quote.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      ++quotes;
    }
  }
  EXPECT_EQ(quotes, 8) << line;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(line.rfind("network v2coms://10.0.0.5 \"Evil \\\"Model\\\" network", 0), 0u) << line;
}

TEST(ListingTextTest, InfoNamesTheDeviceAndItsPlace) {
  ListedPrinter printer;
  printer.strModel = "V2Test MonoLaser";
  EXPECT_EQ(ListingInfo(printer), "V2Test MonoLaser");
  printer.strName = "mono";
  EXPECT_EQ(ListingInfo(printer), "V2Test MonoLaser (mono)");
  printer.strLocation = "Basement";
  EXPECT_EQ(ListingInfo(printer), "V2Test MonoLaser (mono, Basement)");
  // The name and location are still set, so this shows that a direct printer's "(USB)" replaces
  // them.
  printer.bDirect = true;
  EXPECT_EQ(ListingInfo(printer), "V2Test MonoLaser (USB)");
}

}  // namespace
}  // namespace cups_backend
