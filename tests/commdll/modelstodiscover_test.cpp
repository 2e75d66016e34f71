// ModelsToDiscover: adding entries (duplicates, the sysObjectID cut) and
// filtering found records by discovery type, USB IDs, model and
// sysObjectID.
#include <v2coms/modelstodiscover.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Type = PrintingDevice::DiscoveryTypes;

// Tests keep the result in a named variable because AddModelIfUnique may write the shortened
// sysObjectID back into the entry it is given. The default depth of 0 leaves the sysObjectID
// uncut.
_ModelToDiscover Entry(const char16_t *name, const char16_t *text, const char16_t *vendor,
                       const char16_t *product, const char16_t *oid, int32_t depth = 0) {
  _ModelToDiscover entry;
  entry.m_strModelName = name;
  entry.m_strModelText = text;
  entry.m_strUsbVendorID = vendor;
  entry.m_strUsbProductID = product;
  entry.m_strSysObjectID = oid;
  entry.m_nSysObjectIDDepth = depth;
  return entry;
}

// The type is a plain number so that tables can run through values by counting; the cast turns it
// into the enum. Fields left out stay blank, which the filter treats differently from a wrong
// value.
PrintingDevice Record(int32_t type, const char16_t *address, const char16_t *model = u"",
                      const char16_t *oid = u"", const char16_t *vendor = u"",
                      const char16_t *product = u"") {
  PrintingDevice record;
  record.m_eDiscoveryType = static_cast<Type>(type);
  record.m_strIPAddress = address;
  record.m_strModel = model;
  record.m_strSysObjectID = oid;
  record.m_strUsbVendorID = vendor;
  record.m_strUsbProductID = product;
  return record;
}

// The address serves as the identity of a record: comparing these lists shows both which records
// survived the filter and in what order.
std::vector<std::string> Addresses(const std::vector<PrintingDevice> &records) {
  std::vector<std::string> out;
  for (const PrintingDevice &record : records) out.push_back(v2util::Narrow(record.m_strIPAddress.Str()));
  return out;
}

// Returns a fresh list by value on each call, so a test can add to its own copy without affecting
// another one. Expected matches in the tests below depend on these exact texts, including their
// letter case.
ModelsToDiscover OneModel() {
  ModelsToDiscover models;
  _ModelToDiscover entry =
      Entry(u"V2 Laser 5100dn", u"laser-5100", u"1A2B", u"00C4", u"1.3.6.1.4.1.32473.1.7");
  models.AddModelIfUnique(entry);
  return models;
}

// An empty list means no restriction, not that nothing matches: all ten records, types 0 to 9,
// must survive.
TEST(ModelsToDiscoverTest, EmptyListKeepsEveryRecordOfEveryType) {
  std::vector<PrintingDevice> records;
  for (int32_t type = 0; type <= 9; ++type) {
    records.push_back(Record(type, CVString::FromAnsi("10.0.0." + std::to_string(type)).GetString()));
  }
  const ModelsToDiscover models;
  models.ValidateDiscoveredPrintingDevices(records);
  EXPECT_EQ(records.size(), 10u);
}

// One matching property is enough for a network record. The type 6 row matches although its
// sysObjectID has one more component than the entry's, 1.7.2 against 1.7. A record with both model
// and sysObjectID blank is dropped, so blank does not count as a match here.
TEST(ModelsToDiscoverTest, NonEmptyListMatchesByTypeAndKeepsOrder) {
  struct Case {
    int32_t type;
    const char16_t *model;
    const char16_t *oid;
    bool kept;
  } const kCases[] = {
      // Network kinds match by model name (MappingData's rule) or sysObjectID.
      {2, u"V2 Laser 5100dn", u"", true},
      {3, u"v2 laser 5100DN", u"", true},
      {4, u"", u"1.3.6.1.4.1.32473.1.7", true},
      {6, u"", u"1.3.6.1.4.1.32473.1.7.2", true},
      {9, u"V2 Laser 5100dn", u"", true},
      {9, u"Other 200", u"", false},
      {3, u"Other 200", u"1.3.6.1.4.1.11.2", false},
      {4, u"", u"", false},
      // Types that never match, even with the model's own data.
      {1, u"V2 Laser 5100dn", u"1.3.6.1.4.1.32473.1.7", false},
      {5, u"V2 Laser 5100dn", u"1.3.6.1.4.1.32473.1.7", false},
      {7, u"V2 Laser 5100dn", u"1.3.6.1.4.1.32473.1.7", false},
      {8, u"V2 Laser 5100dn", u"1.3.6.1.4.1.32473.1.7", false},
  };
  std::vector<PrintingDevice> records;
  std::vector<std::string> expected;
  int n = 0;
  for (const Case &c : kCases) {
    const std::string address = "10.0.1." + std::to_string(n++);
    records.push_back(Record(c.type, CVString::FromAnsi(address).GetString(), c.model, c.oid));
    if (c.kept) expected.push_back(address);
  }
  // All rows go through one call, because order can only be checked on a list that loses some of
  // its records. The filter edits the vector in place.
  OneModel().ValidateDiscoveredPrintingDevices(records);
  EXPECT_EQ(Addresses(records), expected);
  // Network records are not changed by the filter.
  for (const PrintingDevice &record : records) EXPECT_TRUE(record.m_strModelText.IsEmpty());
}

// Both IDs must agree, and then the record's model must be blank or a part of the entry's name:
// "Laser 5100" is found inside "V2 Laser 5100dn", while "laser 5100" is not.
TEST(ModelsToDiscoverTest, UsbRecordsMatchByIdsIgnoringCaseAndModelContainedInName) {
  struct Case {
    const char16_t *vendor;
    const char16_t *product;
    const char16_t *model;
    bool kept;
  } const kCases[] = {
      {u"1A2B", u"00C4", u"Laser 5100", true},
      {u"1a2b", u"00c4", u"", true},             // other letter case, blank model
      {u"1A2B", u"00C4", u"laser 5100", false},  // the model test is case-sensitive
      {u"1A2B", u"00C5", u"Laser 5100", false},
      {u"9999", u"00C4", u"", false},
  };
  for (const Case &c : kCases) {
    // Type 0 is the USB kind. Each row gets its own single-record vector, so the size alone tells
    // whether that row was kept.
    std::vector<PrintingDevice> records = {Record(0, u"", c.model, u"", c.vendor, c.product)};
    OneModel().ValidateDiscoveredPrintingDevices(records);
    EXPECT_EQ(records.size(), c.kept ? 1u : 0u) << v2util::Narrow(c.vendor) << " " << v2util::Narrow(c.model);
  }
}

// Both entries carry the same USB IDs, but "laser 5100" occurs only in the second name. The search
// must therefore go on after an entry whose IDs match and whose name does not.
TEST(ModelsToDiscoverTest, UsbRecordKeptByALaterEntryWhenTheFirstRefusesIt) {
  ModelsToDiscover models = OneModel();
  _ModelToDiscover second =
      Entry(u"Office laser 5100 plus", u"plus", u"1A2B", u"00C4", u"1.3.6.1.4.1.32473.1.8");
  models.AddModelIfUnique(second);
  std::vector<PrintingDevice> records = {Record(0, u"", u"laser 5100", u"", u"1A2B", u"00C4")};
  models.ValidateDiscoveredPrintingDevices(records);
  ASSERT_EQ(records.size(), 1u);
  // The text and sysObjectID come from the second entry, which proves which of the two accepted
  // the record.
  EXPECT_EQ(records[0].m_strModelText, u"plus");
  EXPECT_EQ(records[0].m_strSysObjectID, u"1.3.6.1.4.1.32473.1.8");
}

// The first record brings only its IDs and takes model, text and sysObjectID from the entry. The
// second has values of its own in all three, and they must survive the match.
TEST(ModelsToDiscoverTest, UsbMatchFillsOnlyBlankFields) {
  std::vector<PrintingDevice> records = {Record(0, u"", u"", u"", u"1a2b", u"00C4"),
                                         Record(0, u"", u"Laser", u"1.3.6.1.4.1.32473.9", u"1A2B", u"00C4")};
  records[1].m_strModelText = u"own text";
  OneModel().ValidateDiscoveredPrintingDevices(records);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].m_strModel, u"V2 Laser 5100dn");
  EXPECT_EQ(records[0].m_strModelText, u"laser-5100");
  EXPECT_EQ(records[0].m_strSysObjectID, u"1.3.6.1.4.1.32473.1.7");
  EXPECT_EQ(records[1].m_strModel, u"Laser");
  EXPECT_EQ(records[1].m_strModelText, u"own text");
  EXPECT_EQ(records[1].m_strSysObjectID, u"1.3.6.1.4.1.32473.9");
}

// The depth is not part of the comparison, so the entry with depth 20 counts as a duplicate.
// Letter case is, so "m" is stored beside "M" and the list ends with two entries.
TEST(ModelsToDiscoverTest, AddingKeepsOneEntryPerFiveTexts) {
  ModelsToDiscover models;
  _ModelToDiscover first = Entry(u"M", u"T", u"V", u"P", u"1.3.6.1.4.1.32473.1");
  _ModelToDiscover same = first;
  _ModelToDiscover otherDepth = first;
  otherDepth.m_nSysObjectIDDepth = 20;
  _ModelToDiscover otherCase = Entry(u"m", u"T", u"V", u"P", u"1.3.6.1.4.1.32473.1");
  models.AddModelIfUnique(first);
  models.AddModelIfUnique(same);
  models.AddModelIfUnique(otherDepth);
  models.AddModelIfUnique(otherCase);
  ASSERT_EQ(models.m_vecModels.size(), 2u);
  EXPECT_EQ(models.m_vecModels[1].m_strModelName, u"m");
}

TEST(ModelsToDiscoverTest, DepthCutsTheSysObjectIdInTheListAndInTheCallersEntry) {
  struct Case {
    const char16_t *oid;
    int32_t depth;
    const char16_t *cut;
  } const kCases[] = {
      {u"1.3.6.1.4.1.99.1.2.3", 8, u"1.3.6.1.4.1.99.1"},
      {u"1.3.6.1.4.1.99.1.2.3", 10, u"1.3.6.1.4.1.99.1.2.3"},
      {u"1.3.6.1.4.1.99.1.2.3", 12, u"1.3.6.1.4.1.99.1.2.3"},
      {u"1.3.6.1.4.1.99.1.2.3", 0, u"1.3.6.1.4.1.99.1.2.3"},
      {u"1.3.6.1.4.1.99.1.2.3", 1, u"1"},
      {u"", 3, u""},
  };
  for (const Case &c : kCases) {
    ModelsToDiscover models;
    _ModelToDiscover entry = Entry(u"M", u"", u"", u"", c.oid, c.depth);
    models.AddModelIfUnique(entry);
    ASSERT_EQ(models.m_vecModels.size(), 1u);
    EXPECT_EQ(models.m_vecModels[0].m_strSysObjectID, c.cut) << c.depth;
    EXPECT_EQ(entry.m_strSysObjectID, c.cut) << c.depth;
  }
}

// The long sysObjectID is compared with all its ten components, differs from the short one and is
// accepted; only then is it cut to eight. The list thus holds two entries with equal texts.
TEST(ModelsToDiscoverTest, DuplicateTestComesBeforeTheCut) {
  ModelsToDiscover models;
  _ModelToDiscover shortOid = Entry(u"M", u"", u"", u"", u"1.3.6.1.4.1.99.1");
  _ModelToDiscover longOid = Entry(u"M", u"", u"", u"", u"1.3.6.1.4.1.99.1.2.3", 8);
  models.AddModelIfUnique(shortOid);
  models.AddModelIfUnique(longOid);
  ASSERT_EQ(models.m_vecModels.size(), 2u);
  EXPECT_EQ(models.m_vecModels[1].m_strSysObjectID, u"1.3.6.1.4.1.99.1");
}

// Both copies are made before the extra entry is added, so each must stay at one entry while the
// source grows to two.
TEST(ModelsToDiscoverTest, CopiesAreIndependent) {
  ModelsToDiscover models = OneModel();
  ModelsToDiscover copy(models);
  ModelsToDiscover assigned;
  assigned = models;
  _ModelToDiscover extra = Entry(u"X", u"", u"", u"", u"");
  models.AddModelIfUnique(extra);
  EXPECT_EQ(models.m_vecModels.size(), 2u);
  EXPECT_EQ(copy.m_vecModels.size(), 1u);
  EXPECT_EQ(assigned.m_vecModels.size(), 1u);
}

}  // namespace
