// SNMPv1 gets and get-nexts against recorded walks of real printers served
// by snmpsim: the answers a correct client must give for each (sysObjectID,
// the four-variable identification get, the Printer MIB get-next and the
// colorant walk). The recordings are third-party data kept outside the
// project; the suite is skipped when they are not there.
#include <v2coms/snmputil.h>

#include <v2coms/errorcodes.h>
#include <v2coms/snmpmediator.h>

#include "commdll/snmp_support.h"
#include "support/snmp_agents.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using peers::RecordingsDirectory;
using snmp_test::Narrow;
using snmp_test::Record;
using snmp_test::TakeError;

// These tests send SNMPv1 requests through the client classes to one simulated agent and compare
// the answers with a table of expected ones. The agent is started once for the suite with a
// recording per table row, and the community string of a request selects the printer that answers.
// Each test loops over the table, builds records for the OIDs it wants, passes them to Get or
// GetNext, and then reads the results out of the same records.
constexpr const char *kSysObjectId = "1.3.6.1.2.1.1.2.0";
constexpr const char *kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char *kHrDeviceDescr1 = "1.3.6.1.2.1.25.3.2.1.3.1";
constexpr const char *kSysLocation = "1.3.6.1.2.1.1.6.0";
constexpr const char *kSysContact = "1.3.6.1.2.1.1.4.0";
constexpr const char *kPrinterMib = "1.3.6.1.2.1.43";
constexpr const char *kColorantColumn = "1.3.6.1.2.1.43.12.1.1.4";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F can be.
std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The model: hrDeviceDescr.1 cut at the first ',' and then at the first ';'.
std::string Model(const std::string &descr) {
  // A missing separator makes find return npos, and substr then keeps the whole string. With both
  // present, "ML-1;x,y" becomes "ML-1;x" here and "ML-1" on the next line.
  std::string model = descr.substr(0, descr.find(','));
  return model.substr(0, model.find(';'));
}

// What the recordings say, for the plain SNMPv1 get and get-next answers.
struct Printer {
  // Used twice: as the community of the requests and as the base name of the .snmprec file, so it
  // has to match the recording's file name exactly.
  const char *community;
  const char *sysObjectId;
  bool identificationGet;  // the four-variable get succeeds over SNMPv1
  // The four strings from here on are compared only when identificationGet is true. In such a row
  // an empty string is itself an expected answer, as for the location of hp-lj500.
  const char *sysName;
  const char *model;
  const char *location;
  const char *contact;
  const char *printerMibNext;  // the OID after 1.3.6.1.2.1.43
  bool colour;
};

// The zebra row expects a get-next answer outside 1.3.6.1.2.1.43: with nothing recorded in that
// subtree, the agent moves on to the next OID it has.
const Printer kPrinters[] = {
    {"brother-nc7700w", "1.3.6.1.4.1.2435.2.3.9.1", true, "Hermano", "Brother MFC-9970CDW",
     "Acme, Inc. R&D Facility", "administrator@acme.inc", "1.3.6.1.2.1.43.5.1.1.1.1", true},
    {"hp-lj500", "1.3.6.1.4.1.11.2.3.9.1", true, "accounting-color", "HP LaserJet 500 color M551", "", "",
     "1.3.6.1.2.1.43.5.1.1.2.1", true},
    {"samsung-ml", "1.3.6.1.4.1.236.11.5.1", true, "Scribe", "Samsung ML-2850 Series", "", "Administrator",
     "1.3.6.1.2.1.43.5.1.1.1.1", false},
    {"konica", "1.3.6.1.4.1.18334.1.1.1.2.1.117.2.2", true, "<private>", "Generic 28C-1", "<private>",
     "<private>", "1.3.6.1.2.1.43.11.1.1.6.1.1", true},
    {"okilan_9450g", "1.3.6.1.4.1.2001.1.1.1.1", false, "", "", "", "", "1.3.6.1.2.1.43.8.2.1.9.1.1", false},
    {"sharp", "1.3.6.1.4.1.2385.3.1.112.1.2", false, "", "", "", "", "1.3.6.1.2.1.43.5.1.1.17.1", false},
    {"zebra", "1.3.6.1.4.1.683.6.0", false, "", "", "", "", "1.3.6.1.4.1.11.2.3.9.1.1.1.0", false},
};

class RecordingsTest : public ::testing::Test {
 protected:
  // A missing precondition only leaves s_agent null here; SetUp repeats the same checks in the
  // same order and turns them into a skip or a failure for each test.
  static void SetUpTestSuite() {
    s_strDirectory = RecordingsDirectory();
    if (s_strDirectory.empty() || geteuid() != 0) return;
    peers::SnmpsimOptions options;
    for (const Printer &p : kPrinters)
      options.dataFiles.push_back(s_strDirectory + "/" + p.community + ".snmprec");
    s_agent = std::make_unique<peers::SnmpsimAgent>(options);
    if (!s_agent->Start()) {
      // The message has to be copied before the reset on the next line destroys the agent that
      // holds it.
      s_strStartError = s_agent->Error();
      s_agent.reset();
    }
  }
  static void TearDownTestSuite() { s_agent.reset(); }

  void SetUp() override {
    if (s_strDirectory.empty()) {
      GTEST_SKIP() << "the recorded printer walks (../shared/fixtures/printers) are not here: skipped";
    }
    if (geteuid() != 0) GTEST_SKIP() << "snmpsim listens on port 161: run as root";
    // A fatal failure or a skip in SetUp keeps the test body from running, so no test sends a
    // request without an agent.
    ASSERT_TRUE(s_agent) << s_strStartError;
    ASSERT_EQ(m_mediator.Initialize(CVString(u"0.0.0.0"), CSNMPMediator::kSnmpPort), 0);
    const std::string address = s_agent->Address();
    // Widens char by char, which is right only for ASCII text.
    m_strAgent = CVString(std::u16string(address.begin(), address.end()));
  }

  // The list gets pointers to the caller's elements, so the vector must not be resized during the
  // request. The result is the type code of the answer, or -1 when the request fails.
  int Get(const char *community, std::vector<SimpleOID> &records) {
    CSimpleOIDList list(0);
    for (SimpleOID &r : records) list.AddItem(&r);
    // Clears the shared error code so that a value read after the request cannot stem from an
    // earlier printer in the loop.
    CErrorMap::GetInstance()->SetErrorCode(0);
    if (records.size() == 1) {
      CSimpleSNMP request(&list, community, "private");
      return m_mediator.Execute(m_strAgent, &request);
    }
    CSimpleMultiSNMP request(&list, community, "private");
    return m_mediator.Execute(m_strAgent, &request);
  }

  // The record is both question and answer: its OID is replaced by the one found, so passing the
  // same record again takes the next step of a walk.
  int GetNext(const char *community, SimpleOID &record) {
    CSimpleOIDList list(0);
    list.AddItem(&record);
    CSimpleGetNextSNMP request(nullptr, &list, community, "private");
    CErrorMap::GetInstance()->SetErrorCode(0);
    return m_mediator.Execute(m_strAgent, &request);
  }

  static std::string s_strDirectory;
  static std::unique_ptr<peers::SnmpsimAgent> s_agent;
  static std::string s_strStartError;
  CSNMPMediator m_mediator;
  CVString m_strAgent;
};

std::string RecordingsTest::s_strDirectory;
std::unique_ptr<peers::SnmpsimAgent> RecordingsTest::s_agent;
std::string RecordingsTest::s_strStartError;

TEST_F(RecordingsTest, SysObjectIdOfEachPrinter) {
  for (const Printer &p : kPrinters) {
    SCOPED_TRACE(p.community);
    std::vector<SimpleOID> records = {Record(kSysObjectId)};
    EXPECT_EQ(Get(p.community, records), kAsnObjectId);
    EXPECT_EQ(Narrow(records[0].value), p.sysObjectId);
  }
}

TEST_F(RecordingsTest, FourVariableGetSucceedsOrFailsAsAWhole) {
  for (const Printer &p : kPrinters) {
    SCOPED_TRACE(p.community);
    std::vector<SimpleOID> records = {Record(kSysName), Record(kHrDeviceDescr1), Record(kSysLocation),
                                      Record(kSysContact)};
    const int result = Get(p.community, records);
    const uint32_t error = TakeError();
    if (!p.identificationGet) {
      // A missing variable makes the agent answer noSuchName for all four.
      EXPECT_EQ(result, -1);
      EXPECT_EQ(error, 14000u);
      // Type 0 shows that no record was filled, not even for a variable that the printer does
      // have.
      for (const SimpleOID &r : records) EXPECT_EQ(r.type, 0);
      continue;
    }
    EXPECT_EQ(result, kAsnOctetString);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Narrow(records[0].value), p.sysName);
    EXPECT_EQ(Model(Narrow(records[1].value)), p.model);
    EXPECT_EQ(Narrow(records[2].value), p.location);
    EXPECT_EQ(Narrow(records[3].value), p.contact);
  }
}

TEST_F(RecordingsTest, GetNextOfThePrinterMib) {
  for (const Printer &p : kPrinters) {
    SCOPED_TRACE(p.community);
    SimpleOID record = Record(kPrinterMib);
    // Just the sign is checked, because the type of the first value differs between printers.
    EXPECT_GT(GetNext(p.community, record), 0);
    EXPECT_EQ(Narrow(record.oid), p.printerMibNext);
  }
}

TEST_F(RecordingsTest, ColorantWalkFindsAColourOrNot) {
  for (const Printer &p : kPrinters) {
    SCOPED_TRACE(p.community);
    SimpleOID row = Record(kColorantColumn);
    // The trailing dot keeps a sibling such as column 40 from passing as a row of column 4.
    const std::string prefix = std::string(kColorantColumn) + ".";
    bool colour = false;
    // The bound ends the walk even if the agent kept returning the same OID; the first colour
    // found ends it early.
    for (int step = 0; step < 100 && !colour; ++step) {
      if (GetNext(p.community, row) <= 0) break;
      const std::string oid = Narrow(row.oid);
      if (oid.compare(0, prefix.size(), prefix) != 0) break;
      // The text of a get-next value ends at its first zero byte, so
      // hp-lj500's "cyan\0" reads as "cyan".
      const std::string value = LowerCase(Narrow(row.value));
      colour = value == "cyan" || value == "magenta" || value == "yellow";
    }
    EXPECT_EQ(colour, p.colour);
  }
}

}  // namespace
