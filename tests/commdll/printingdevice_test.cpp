// PrintingDevice without devices: the record's value semantics, the two
// identification caches (with the clock injected), the vendor test and the
// attribute-document reader. Identification and capabilities against real
// agents are in the peer tests.
#include <v2coms/printingdevice.h>

#include "communications/commdll/devicediscovery_attributes_internal.h"

#include <platform/registry_store.h>
#include <platform/settings.h>
#include <v2util/drivercontext.h>
#include <v2util/registrykey.h>

#include "common/library_directories_suite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Reaches the record's private cache operations.
class PrintingDeviceTestAccess {
 public:
  // These forwards need PrintingDevice to grant access to this class by name, so it has to stay at
  // global scope: inside the unnamed namespace below it would be a different type. This call is
  // not a pure read, since it can delete an expired entry.
  static bool HasFailedDetectionRecently(PrintingDevice &device, const CVString &address) {
    return device.HasFailedDetectionRecently(address);
  }
  static void SetFailedDetection(PrintingDevice &device, const CVString &address) {
    device.SetFailedDetection(address);
  }
  static bool IsBasicDetectionPreferenceVBDS(PrintingDevice &device) {
    return device.IsBasicDetectionPreferenceVBDS();
  }
  // With true the preference is written for the device's address, with false the stored value is
  // removed.
  static void SetBasicDetectionPreference(PrintingDevice &device, bool prefer) {
    device.SetBasicDetectionPreference(prefer);
  }
};

namespace {

using Access = PrintingDeviceTestAccess;

// Each cache is one key with a value per device, named by the device's address. The tests read and
// write these keys directly, so the paths must equal those the library uses.
constexpr char kFailedKey[] = "Software\\Vimor\\utility\\LastFailedGetIdentification";
constexpr char kVbdsKey[] = "Software\\Vimor\\utility\\VBDS_Supported";
// Nothing answers SNMP or HTTP there in these tests.
constexpr char16_t kDevice[] = u"127.0.0.1";
// The same address in narrow text, as the registry store takes char names. It must change together
// with kDevice, or the tests would look under a name the library never writes.
constexpr char kDeviceText[] = "127.0.0.1";
// In seconds, and small enough for 32 bits, so the casts to uint32_t in the tests lose nothing.
// Only the test that sets a later time goes beyond that range.
constexpr int64_t kBaseTime = 1700000000;

// Tests move time by assigning this variable, which makes the expiry limits exact and needs no
// waiting. SetUp puts it back to the base time.
int64_t g_now = kBaseTime;
int64_t FakeNow() {
  return g_now;
}

// Every status other than Ok becomes nullopt, so a missing key, a missing value and a failed read
// look the same to the caller.
std::optional<platform::RegistryValue> Stored(platform::Hive hive, const char *key, const char *name) {
  platform::RegistryValue value;
  if (platform::RegistryStore(hive).GetValue(key, name, value) != platform::RegStatus::Ok)
    return std::nullopt;
  return value;
}

// Writes the time as a REG_DWORD with the lowest byte first, so 1234 (0x04D2) becomes D2 04 00 00.
// It goes to the current user's hive, which the library consults only outside the spooler context.
// A failed ASSERT leaves just this helper; the calling test is marked as failed but runs on.
void StoreFailure(const char *name, uint32_t when) {
  const std::vector<uint8_t> bytes = {static_cast<uint8_t>(when), static_cast<uint8_t>(when >> 8),
                                      static_cast<uint8_t>(when >> 16), static_cast<uint8_t>(when >> 24)};
  ASSERT_EQ(platform::RegistryStore(platform::Hive::CurrentUser)
                .SetValue(kFailedKey, name, platform::kRegDword, bytes),
            platform::RegStatus::Ok);
}

bool KeyExists(platform::Hive hive, const char *key) {
  return platform::RegistryStore(hive).KeyExists(key) == platform::RegStatus::Ok;
}

// Gives each test empty caches, a fixed clock and default settings. The overrides, the spooler
// context and the time source are shared by the whole process, so whatever a test changes there
// would otherwise reach the next one.
class PrintingDeviceTest : public test_support::LibraryDirectoriesSuite {
 protected:
  void SetUp() override {
    platform::Settings::ClearOverrides();
    DriverLoadedContext::SetSpoolerContext(false);
    // Both hives are emptied because the spooler context moves the caches to the machine hive.
    // Entries left in either one could make a later test see a failure or a preference it never
    // stored.
    for (platform::Hive hive : {platform::Hive::CurrentUser, platform::Hive::LocalMachine}) {
      platform::RegistryStore(hive).DeleteKey(kFailedKey);
      platform::RegistryStore(hive).DeleteKey(kVbdsKey);
    }
    g_now = kBaseTime;
    // The time source is static and applies to all PrintingDevice objects, not just m_device.
    // TearDown resets it with nullptr so that tests outside this fixture do not run on the fake
    // clock.
    PrintingDevice::SetTimeSource(FakeNow);
    // The GetIdentification overload without an address argument works on this field.
    m_device.m_strIPAddress = kDevice;
  }
  void TearDown() override {
    PrintingDevice::SetTimeSource(nullptr);
    DriverLoadedContext::SetSpoolerContext(false);
    platform::Settings::ClearOverrides();
  }

  PrintingDevice m_device;
};

// ---------------------------------------------------------------------------
// The record.

TEST(PrintingDeviceRecordTest, DefaultRecordIsBlankUnknownAndUnflagged) {
  // The record is const, so the checks see exactly what the default constructor left.
  const PrintingDevice device;
  for (const CVString *text :
       {&device.m_strReserved0, &device.m_strIPAddress, &device.m_strDNSName, &device.m_strSubnetMask,
        &device.m_strReserved4, &device.m_strSystemName, &device.m_strReserved6, &device.m_strModel,
        &device.m_strLocation, &device.m_strContact, &device.m_strReserved10, &device.m_strReserved11,
        &device.m_strReserved12, &device.m_strSysObjectID, &device.m_strUsbVendorID,
        &device.m_strUsbProductID, &device.m_strModelText, &device.m_strUri, &device.m_strLanguages}) {
    EXPECT_TRUE(text->IsEmpty());
  }
  EXPECT_FALSE(device.m_bReserved1);
  EXPECT_FALSE(device.m_bReserved2);
  EXPECT_EQ(device.m_eDiscoveryType, PrintingDevice::DISCOVERY_UNKNOWN);
  EXPECT_EQ(device.m_eColorSupport, PrintingDevice::COLOR_UNKNOWN);
}

// Covers the copy constructor and the assignment operator with the same checks. A field added to
// the record has to be added to both lists here, or a copy that misses it goes unnoticed.
TEST(PrintingDeviceRecordTest, CopiesCarryEveryFieldAndStayIndependent) {
  PrintingDevice original;
  CVString *texts[] = {&original.m_strReserved0,    &original.m_strIPAddress,   &original.m_strDNSName,
                       &original.m_strSubnetMask,   &original.m_strReserved4,   &original.m_strSystemName,
                       &original.m_strReserved6,    &original.m_strModel,       &original.m_strLocation,
                       &original.m_strContact,      &original.m_strReserved10,  &original.m_strReserved11,
                       &original.m_strReserved12,   &original.m_strSysObjectID, &original.m_strUsbVendorID,
                       &original.m_strUsbProductID, &original.m_strModelText,   &original.m_strUri,
                       &original.m_strLanguages};
  int n = 0;
  // Each field gets its own text, "field 0" to "field 18", so a copy that skips or swaps fields
  // fails with the index of the field concerned.
  for (CVString *text : texts) *text = CVString::FromAnsi("field " + std::to_string(n++));
  original.m_bReserved1 = true;
  original.m_bReserved2 = true;
  original.m_eDiscoveryType = PrintingDevice::DISCOVERY_WALKUP;
  original.m_eColorSupport = PrintingDevice::COLOR_MONOCHROME;

  PrintingDevice constructed(original);
  PrintingDevice assigned;
  assigned = original;
  for (const PrintingDevice *copy : {&constructed, &assigned}) {
    // The order must be the same as in texts above, since the two arrays are compared index by
    // index.
    const CVString *copied[] = {
        &copy->m_strReserved0,  &copy->m_strIPAddress,   &copy->m_strDNSName,     &copy->m_strSubnetMask,
        &copy->m_strReserved4,  &copy->m_strSystemName,  &copy->m_strReserved6,   &copy->m_strModel,
        &copy->m_strLocation,   &copy->m_strContact,     &copy->m_strReserved10,  &copy->m_strReserved11,
        &copy->m_strReserved12, &copy->m_strSysObjectID, &copy->m_strUsbVendorID, &copy->m_strUsbProductID,
        &copy->m_strModelText,  &copy->m_strUri,         &copy->m_strLanguages};
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(*copied[i], *texts[i]) << "field " << i;
    EXPECT_TRUE(copy->m_bReserved1 && copy->m_bReserved2);
    EXPECT_EQ(copy->m_eDiscoveryType, PrintingDevice::DISCOVERY_WALKUP);
    EXPECT_EQ(copy->m_eColorSupport, PrintingDevice::COLOR_MONOCHROME);
  }
  // Changing the source after copying shows that no text is shared. The model is the eighth field
  // in the list, hence "field 7".
  original.m_strModel = u"changed";
  EXPECT_EQ(constructed.m_strModel, u"field 7");
  EXPECT_EQ(assigned.m_strModel, u"field 7");
}

// The first row differs in model and is still equal. A blank name is compared like any other
// value: it does not act as a wildcard for "lobby".
TEST(PrintingDeviceRecordTest, EqualityIsAddressAndSystemNameOnly) {
  struct Case {
    const char16_t *address;
    const char16_t *name;
    const char16_t *model;
    bool equal;
  } const kCases[] = {
      {u"10.0.0.5", u"lobby", u"other model", true},
      {u"10.0.0.5", u"LOBBY", u"Model", false},  // exact comparison
      {u"10.0.0.6", u"lobby", u"Model", false},
      {u"10.0.0.5", u"", u"Model", false},
  };
  PrintingDevice left;
  left.m_strIPAddress = u"10.0.0.5";
  left.m_strSystemName = u"lobby";
  left.m_strModel = u"Model";
  for (const Case &c : kCases) {
    PrintingDevice right;
    right.m_strIPAddress = c.address;
    right.m_strSystemName = c.name;
    right.m_strModel = c.model;
    // The left record keeps the default type, so the type differs in every row, including the one
    // expected to be equal.
    right.m_eDiscoveryType = PrintingDevice::DISCOVERY_USB;
    EXPECT_EQ(left == right, c.equal) << v2util::Narrow(c.address) << " " << v2util::Narrow(c.name);
  }
}

// ---------------------------------------------------------------------------
// Identification caches.

TEST_F(PrintingDeviceTest, BlankAddressFailsWithoutTouchingTheRegistry) {
  // An address made only of spaces counts as blank, just like an empty one.
  for (const char16_t *address : {u"", u"  "}) {
    PrintingDevice device;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.GetIdentification(CVString(address), false, true, true, CVString()));
    // A return within this limit shows that no network time-out was waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  }
  // SetUp deleted these keys, so their absence means the call neither recorded a failure nor
  // stored a preference under a blank name.
  for (platform::Hive hive : {platform::Hive::CurrentUser, platform::Hive::LocalMachine}) {
    EXPECT_FALSE(KeyExists(hive, kFailedKey));
    EXPECT_FALSE(KeyExists(hive, kVbdsKey));
  }
}

// The limit is inclusive: at age 600 the entry still holds the device back, at 601 it no longer
// does. For age -5 the clock stands five seconds before the stored time, and the entry is dropped
// as expired.
TEST_F(PrintingDeviceTest, FailureEntryHoldsForSixHundredSecondsThenExpires) {
  struct Case {
    int64_t age;
    bool held;
  } const kCases[] = {
      {0, true},
      {1, true},
      {599, true},
      {600, true},
      {601, false},
      {86400, false},
      // An entry written "later" than now (the clock went back) does not
      // hold the device back for good.
      {-5, false},
  };
  for (const Case &c : kCases) {
    // Written anew for each row, because a row that finds the entry expired also deletes it.
    StoreFailure(kDeviceText, static_cast<uint32_t>(kBaseTime));
    g_now = kBaseTime + c.age;
    EXPECT_EQ(Access::HasFailedDetectionRecently(m_device, kDevice), c.held) << "age " << c.age;
    // An expired entry is removed by the read that found it expired.
    EXPECT_EQ(Stored(platform::Hive::CurrentUser, kFailedKey, kDeviceText).has_value(), c.held)
        << "age " << c.age;
  }
}

// Checked first with no entry at all and then with one for another address: a failure holds back
// only the device it was stored for.
TEST_F(PrintingDeviceTest, MissingFailureEntryIsNotAFailure) {
  EXPECT_FALSE(Access::HasFailedDetectionRecently(m_device, kDevice));
  StoreFailure("10.9.9.9", static_cast<uint32_t>(kBaseTime));
  EXPECT_FALSE(Access::HasFailedDetectionRecently(m_device, kDevice));
}

TEST_F(PrintingDeviceTest, FailureIsStoredAsDwordOfTheLowThirtyTwoBitsOfNow) {
  // The low 32 bits of this time are 1234, or 0x04D2, which gives the stored bytes D2 04 00 00.
  g_now = (int64_t{1} << 32) + 1234;  // past 2106: only the low bits fit
  Access::SetFailedDetection(m_device, kDevice);
  const std::optional<platform::RegistryValue> value =
      Stored(platform::Hive::CurrentUser, kFailedKey, kDeviceText);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, platform::kRegDword);
  EXPECT_EQ(value->data, (std::vector<uint8_t>{0xD2, 0x04, 0, 0}));
  // The expiry still works although the stored value has lost its high bits. In the low 32 bits
  // the time is now 1834, and 1834 - 1234 = 600 still holds; one second more makes 601 and the
  // entry expires.
  g_now += 600;
  EXPECT_TRUE(Access::HasFailedDetectionRecently(m_device, kDevice));
  g_now += 1;
  EXPECT_FALSE(Access::HasFailedDetectionRecently(m_device, kDevice));
}

// The entry is ten seconds old, well within the limit, so the call must fail from the cache alone.
TEST_F(PrintingDeviceTest, RecentFailureSkipsTheDeviceWithoutAskingIt) {
  StoreFailure(kDeviceText, static_cast<uint32_t>(kBaseTime - 10));
  // A marker text: if the skipped call cleared or refilled the identification fields, this value
  // would be gone.
  m_device.m_strSysObjectID = u"unchanged";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_device.GetIdentification(false, true, true, CVString()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(m_device.m_strSysObjectID, u"unchanged");
  // The entry is left as it was: the skip does not renew it.
  const std::optional<platform::RegistryValue> value =
      Stored(platform::Hive::CurrentUser, kFailedKey, kDeviceText);
  ASSERT_TRUE(value.has_value());
  // The time stored ten seconds before the fake now. A renewed entry would hold kBaseTime and
  // differ in its bytes.
  const uint32_t expected = static_cast<uint32_t>(kBaseTime - 10);
  EXPECT_EQ(value->data, (std::vector<uint8_t>{
                             static_cast<uint8_t>(expected), static_cast<uint8_t>(expected >> 8),
                             static_cast<uint8_t>(expected >> 16), static_cast<uint8_t>(expected >> 24)}));
}

// Goes through absent, written, overwritten and removed. An absent value means no preference, so
// turning the preference off has to delete the value; storing a zero would still read as set.
TEST_F(PrintingDeviceTest, PreferenceIsTheFourByteBinaryOneAndOnlyItsPresenceCounts) {
  EXPECT_FALSE(Access::IsBasicDetectionPreferenceVBDS(m_device));
  Access::SetBasicDetectionPreference(m_device, true);
  const std::optional<platform::RegistryValue> value =
      Stored(platform::Hive::CurrentUser, kVbdsKey, kDeviceText);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, platform::kRegBinary);
  EXPECT_EQ(value->data, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_TRUE(Access::IsBasicDetectionPreferenceVBDS(m_device));

  // Whatever another writer left there, presence is what counts.
  ASSERT_EQ(platform::RegistryStore(platform::Hive::CurrentUser)
                .SetValue(kVbdsKey, kDeviceText, platform::kRegSz, std::vector<uint8_t>{'x', 0, 0, 0}),
            platform::RegStatus::Ok);
  // The value is now a string instead of the binary 1, and the answer stays true because neither
  // type nor content is looked at.
  EXPECT_TRUE(Access::IsBasicDetectionPreferenceVBDS(m_device));

  Access::SetBasicDetectionPreference(m_device, false);
  EXPECT_FALSE(Stored(platform::Hive::CurrentUser, kVbdsKey, kDeviceText).has_value());
  EXPECT_FALSE(Access::IsBasicDetectionPreferenceVBDS(m_device));
}

// The context selects the hive for writing as well as for reading, so entries stored in one
// context are found again in the same context.
TEST_F(PrintingDeviceTest, SpoolerContextKeepsBothCachesUnderTheMachineHive) {
  DriverLoadedContext::SetSpoolerContext(true);
  Access::SetFailedDetection(m_device, kDevice);
  Access::SetBasicDetectionPreference(m_device, true);
  EXPECT_TRUE(Stored(platform::Hive::LocalMachine, kFailedKey, kDeviceText).has_value());
  EXPECT_TRUE(Stored(platform::Hive::LocalMachine, kVbdsKey, kDeviceText).has_value());
  EXPECT_FALSE(Stored(platform::Hive::CurrentUser, kFailedKey, kDeviceText).has_value());
  EXPECT_FALSE(Stored(platform::Hive::CurrentUser, kVbdsKey, kDeviceText).has_value());
  EXPECT_TRUE(Access::HasFailedDetectionRecently(m_device, kDevice));
  EXPECT_TRUE(Access::IsBasicDetectionPreferenceVBDS(m_device));

  // The machine entries still exist at this point. Both look-ups now go to the current user's
  // hive, where nothing was written, and so find nothing.
  DriverLoadedContext::SetSpoolerContext(false);
  EXPECT_FALSE(Access::HasFailedDetectionRecently(m_device, kDevice));
  EXPECT_FALSE(Access::IsBasicDetectionPreferenceVBDS(m_device));
}

TEST_F(PrintingDeviceTest, UnreadableFailureEntryIsNoFailure) {
  // A value of another type than REG_DWORD cannot be a time.
  ASSERT_EQ(platform::RegistryStore(platform::Hive::CurrentUser)
                .SetValue(kFailedKey, kDeviceText, platform::kRegSz, std::vector<uint8_t>{'1', 0, 0, 0}),
            platform::RegStatus::Ok);
  // Such a value is treated like a missing entry, so the device is asked as usual and not held
  // back.
  EXPECT_FALSE(Access::HasFailedDetectionRecently(m_device, kDevice));
}

// ---------------------------------------------------------------------------
// Vendor test.

TEST_F(PrintingDeviceTest, VendorTestFindsTheEnterprisePrefixAtAComponentBoundary) {
  struct Case {
    const char *number;  // vendor.enterprise_number, null: the default (32473)
    const char16_t *oid;
    bool vimor;
  } const kCases[] = {
      {nullptr, u"1.3.6.1.4.1.32473.2.1", true},
      {nullptr, u"1.3.6.1.4.1.32473", true},
      {nullptr, u".1.3.6.1.4.1.32473.7", true},   // anywhere in the text
      {nullptr, u"1.3.6.1.4.1.324730.1", false},  // another vendor's number
      {nullptr, u"1.3.6.1.4.1.3247.1", false},
      {nullptr, u"1.3.6.1.4.1.11.2.3.9.1", false},
      {nullptr, u"", false},
      {"2435", u"1.3.6.1.4.1.2435.2.3.9.1", true},
      {"2435", u"1.3.6.1.4.1.32473.2.1", false},
      {"not a number", u"1.3.6.1.4.1.32473.2.1", false},
      {"0", u"1.3.6.1.4.1.0.1", false},
  };
  for (const Case &c : kCases) {
    // Clears the override of the previous row, so that a row with a null number really runs with
    // the default.
    platform::Settings::ClearOverrides();
    if (c.number) platform::Settings::SetOverride(platform::kSettingVendorEnterpriseNumber, c.number);
    // The static form takes the sysObjectID as an argument and the member form reads it from the
    // record; both must give the same answer for each row.
    EXPECT_EQ(PrintingDevice::IsVimorDevice(CVString(c.oid)), c.vimor) << v2util::Narrow(c.oid);
    PrintingDevice device;
    device.m_strSysObjectID = c.oid;
    EXPECT_EQ(device.IsVimorDevice(), c.vimor) << v2util::Narrow(c.oid);
  }
}

TEST_F(PrintingDeviceTest, LanguagesWithoutANameAreNeverSupported) {
  // The cast lets the test pass numbers for which there is no language name, including a negative
  // one. The call has to refuse them, not use them as an index.
  for (int32_t value : {3, 4, 5, 9, -1}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_device.SupportsPDL(static_cast<PrintingDevice::PDLs>(value), CVString()));
    // Nothing is asked: an answer this fast cannot have waited for SNMP.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << value;
  }
}

TEST(PrintingDeviceRecordTest, ResolvableDnsNameIsKeptAsItIs) {
  // A forward look-up of the hosts file's name only: no reverse look-up is
  // made when the name resolves.
  PrintingDevice device;
  device.m_strDNSName = u"localhost";
  // An address from the range reserved for documentation, which does not belong to localhost. A
  // name derived from this address would therefore not be expected to come out as "localhost".
  device.m_strIPAddress = u"192.0.2.1";
  EXPECT_TRUE(device.ConvertHostNameToDNS());
  EXPECT_EQ(device.m_strDNSName, u"localhost");
}

// ---------------------------------------------------------------------------
// Attribute document.

struct DocumentCase {
  // Becomes the suffix of the test name, so it must be unique and may hold only letters, digits
  // and underscores.
  const char *name;
  // A std::string and not a pointer, because some documents are put together at run time and the
  // reader is given the length along with the bytes.
  std::string bytes;
  bool ok;
  const char *sysObjectId;  // null: not present
  const char *printerName;
  const char *makeAndModel;
};

class AttributeDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

// A document is accepted when at least one of the three attributes can be read. For refused
// documents the expected texts are all null, so the flags must be false as well, even where a name
// was opened before the error, as in "<r><printer-name>x</r>".
TEST_P(AttributeDocumentTest, ReadsTheThreeAttributesOrRefuses) {
  const DocumentCase &c = GetParam();
  devicediscovery::AttributeDocument document;
  const bool ok = devicediscovery::ReadAttributeDocument(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                                         c.bytes.size(), document);
  ASSERT_EQ(ok, c.ok);
  // A null expected text means the attribute must be reported as absent, and its value is then not
  // looked at. This keeps absent apart from present but empty.
  auto check = [](bool has, const CVString &value, const char *expected, const char *what) {
    EXPECT_EQ(has, expected != nullptr) << what;
    if (expected) {
      EXPECT_EQ(v2util::Narrow(value.Str()), expected) << what;
    }
  };
  check(document.bHasSysObjectId, document.strSysObjectId, c.sysObjectId, "sys-obj-id");
  check(document.bHasPrinterName, document.strPrinterName, c.printerName, "printer-name");
  check(document.bHasMakeAndModel, document.strMakeAndModel, c.makeAndModel, "printer-make-and-model");
}

// Names are cut to 255 characters, so 400 of them come back as kCutName. Both strings live at
// namespace scope because the case keeps only the pointer from c_str(), which must stay valid
// until the test has run.
const std::string kLongName(400, 'n');
const std::string kCutName(255, 'n');

// The prefixed case shows that attributes are found at any depth and under a namespace prefix,
// that spaces and a leading dot are removed from the sysObjectID, and that the first of two names
// wins. A malformed sysObjectID is left out without spoiling the other attributes, but alone it
// makes the document fail. An external entity stays as the literal text "&e;". The padding of the
// last case already fills the size limit, so the tags around it push the document over.
INSTANTIATE_TEST_SUITE_P(
    Documents, AttributeDocumentTest,
    ::testing::Values(
        DocumentCase{
            "all_three",
            "<?xml version=\"1.0\"?><attributes><sys-obj-id>1.3.6.1.4.1.32473.1.7</sys-obj-id>"
            "<printer-name>lobby</printer-name><printer-make-and-model>V2 Laser 5100</printer-make-and-model>"
            "</attributes>",
            true, "1.3.6.1.4.1.32473.1.7", "lobby", "V2 Laser 5100"},
        DocumentCase{
            "nested_and_prefixed",
            "<a:r xmlns:a=\"urn:x\"><a:group><a:group><a:sys-obj-id> .1.3.6.1.4.1.2435.2 </a:sys-obj-id>"
            "</a:group></a:group><a:printer-name>first</a:printer-name><a:printer-name>second"
            "</a:printer-name></a:r>",
            true, "1.3.6.1.4.1.2435.2", "first", nullptr},
        DocumentCase{"only_the_name", "<r><printer-name>R&amp;D</printer-name></r>", true, nullptr, "R&D",
                     nullptr},
        DocumentCase{
            "bad_oid_left_out",
            "<r><sys-obj-id>1.3.x.1</sys-obj-id><printer-make-and-model>M</printer-make-and-model></r>", true,
            nullptr, nullptr, "M"},
        DocumentCase{"long_name_cut", "<r><printer-name>" + kLongName + "</printer-name></r>", true, nullptr,
                     kCutName.c_str(), nullptr},
        // The root element itself is not one of the attributes.
        DocumentCase{"root_is_not_an_attribute", "<printer-name>x</printer-name>", false, nullptr, nullptr,
                     nullptr},
        DocumentCase{"html_page", "<html><body><h1>Not Found</h1></body></html>", false, nullptr, nullptr,
                     nullptr},
        DocumentCase{"bad_oid_only", "<r><sys-obj-id>1..3</sys-obj-id></r>", false, nullptr, nullptr,
                     nullptr},
        DocumentCase{"not_well_formed", "<r><printer-name>x</r>", false, nullptr, nullptr, nullptr},
        DocumentCase{"not_xml", "HTTP/1.1 200 OK", false, nullptr, nullptr, nullptr},
        DocumentCase{"empty", "", false, nullptr, nullptr, nullptr},
        DocumentCase{
            "external_entity_not_fetched",
            "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><printer-name>&e;</printer-name></r>",
            true, nullptr, "&e;", nullptr},
        DocumentCase{"too_large",
                     "<r><printer-name>x</printer-name><pad>" +
                         std::string(devicediscovery::kMaxAttributeDocumentBytes, 'p') + "</pad></r>",
                     false, nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<DocumentCase> &info) { return std::string(info.param.name); });

}  // namespace
