// MappingData: model-name and sysObjectID matching as the model filter
// builds it ("<model>,<sysObjectID>" and an empty alias).
#include <v2util/mappingdata.h>

#include <gtest/gtest.h>

namespace {

// Each mapping string is split once into a model name and a sysObjectID, and the two matchers then
// compare those parts with what a printer reports. The text after the last comma is taken as an
// OID only when it looks like one, so "Laser, Series 5" stays whole while "Laser, Series
// 5,1.3.6.1.4.1.99.2" is cut at its second comma. Blanks around the OID are trimmed, but a leading
// dot is kept.
TEST(MappingDataTest, SplitsTheMappingAtTheLastComma) {
  struct Case {
    const char16_t *mapping, *model, *oid;
  };
  const Case cases[] = {
      {u"Laser 100,1.3.6.1.4.1.99.1", u"Laser 100", u"1.3.6.1.4.1.99.1"},
      {u"Laser, Series 5,1.3.6.1.4.1.99.2", u"Laser, Series 5", u"1.3.6.1.4.1.99.2"},
      {u"Laser 100,", u"Laser 100", u""},
      {u",1.3.6.1", u"", u"1.3.6.1"},
      {u"Laser 100", u"Laser 100", u""},
      {u"Laser, Series 5", u"Laser, Series 5", u""},  // no OID after the comma
      {u"Laser 100, .1.3.6 ", u"Laser 100", u".1.3.6"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(v2util::Narrow(c.mapping));
    const MappingData data(c.mapping, u"");
    EXPECT_EQ(data.GetModelName().Str(), c.model);
    EXPECT_EQ(data.GetSysObjectId().Str(), c.oid);
  }
}

// Names are compared without case or white space, and either may contain the other. "Laser 1000"
// still fails: it contains "Laser 100", but the entry's full name is "Vimor Laser 100". Blank
// models need their own refusal, since an empty string is contained in every name.
TEST(MappingDataTest, ModelsMatchIgnoringCaseAndWhiteSpaceOrByContainment) {
  const MappingData data(u"Vimor Laser 100,1.3.6.1.4.1.99.1", u"");
  struct Case {
    const char16_t *model;
    bool match;
  };
  const Case cases[] = {
      {u"Vimor Laser 100", true},
      {u"VIMOR LASER 100", true},
      {u"vimor  laser\t100", true},
      {u"VimorLaser100", true},
      {u"Laser 100", true},                    // contained in the entry's name
      {u"Vimor Laser 100 Series PCL6", true},  // contains the entry's name
      {u"Vimor Laser 200", false},
      {u"Laser 1000", false},
      {u"", false},
      {u"   ", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(data.MatchesModel(c.model), c.match) << v2util::Narrow(c.model);
  }
  EXPECT_FALSE(MappingData(u",1.3.6.1", u"").MatchesModel(u"Anything"))
      << "a blank entry name matches nothing";
  // Case folding must reach beyond ASCII: the accented capital and small E count as the same
  // letter.
  EXPECT_TRUE(MappingData(u"\u00c9cole 5,", u"").MatchesModel(u"\u00e9COLE 5"));
}

TEST(MappingDataTest, AliasIsAFurtherName) {
  const MappingData data(u"Laser 100,", u"LP-100");
  EXPECT_TRUE(data.MatchesModel(u"lp-100"));
  EXPECT_TRUE(data.MatchesModel(u"Laser 100"));
  EXPECT_FALSE(data.MatchesModel(u"LP-200"));
}

// A longer OID matches only if the entry ends at an arc boundary, so 99.1.5 matches entry 99.1 but
// 99.10 does not, although its text starts the same way. What follows the dot must be non-empty
// numeric arcs, which rules out "99.1.", "99.1..5" and "99.1.x".
TEST(MappingDataTest, SysObjectIdsMatchWhenEqualOrContinuedAtADot) {
  const MappingData data(u"Laser 100,1.3.6.1.4.1.99.1", u"");
  struct Case {
    const char16_t *oid;
    bool match;
  };
  const Case cases[] = {
      {u"1.3.6.1.4.1.99.1", true},     {u"1.3.6.1.4.1.99.1.5", true},  {u"1.3.6.1.4.1.99.1.5.7", true},
      {u".1.3.6.1.4.1.99.1", true},    {u" 1.3.6.1.4.1.99.1 ", true},  {u"1.3.6.1.4.1.99.10", false},
      {u"1.3.6.1.4.1.99", false},      {u"1.3.6.1.4.1.98.1", false},   {u"1.3.6.1.4.1.99.1.", false},
      {u"1.3.6.1.4.1.99.1..5", false}, {u"1.3.6.1.4.1.99.1.x", false}, {u"", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(data.MatchesSysObjectId(c.oid), c.match) << v2util::Narrow(c.oid);
  }
  EXPECT_FALSE(MappingData(u"Laser 100,", u"").MatchesSysObjectId(u"1.3.6.1")) << "no OID matches nothing";
}

}  // namespace
