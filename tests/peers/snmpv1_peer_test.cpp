// SNMPv1 request objects and mediator against real agents: net-snmp's
// snmpd (get, multiple get, get-next walks, set, errors, IPv4 and IPv6)
// and snmpsim serving the project's printer data file; and the v2coms
// program's snmp verb run end to end against snmpd.
#include <v2coms/snmputil.h>

#include <v2coms/errorcodes.h>
#include <v2coms/snmpmediator.h>

#include "commdll/snmp_support.h"
#include "support/snmp_agents.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using snmp_test::Narrow;
using snmp_test::Record;
using snmp_test::TakeError;

using namespace std::chrono_literals;

// The OID constants carry no leading dot, although net-snmp prints one with -On. The helpers below
// add the dot when they search its output and strip it when they return OIDs, so a constant
// written with a dot would match nothing.
constexpr const char *kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char *kSysObjectId = "1.3.6.1.2.1.1.2.0";
constexpr const char *kSysContact = "1.3.6.1.2.1.1.4.0";
constexpr const char *kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char *kSysLocation = "1.3.6.1.2.1.1.6.0";
constexpr const char *kIfNumber = "1.3.6.1.2.1.2.1.0";
constexpr const char *kSysOrIdColumn = "1.3.6.1.2.1.1.9.1.2";
constexpr const char *kNetSnmpLinux = "1.3.6.1.4.1.8072.3.2.10";
// The silent-address test compares the program's whole output with this text, so a change of
// wording in the program must be made here too.
constexpr const char *kNoResponseText =
    "No data available on the receive socket, printer did not respond or packet got lost on the network";

// Widens byte by byte without decoding, so the text must be ASCII, as the addresses and OIDs
// passed here are.
std::u16string Wide(const std::string &text) {
  return std::u16string(text.begin(), text.end());
}

// The value net-snmp's snmpget prints after "TYPE: " for one OID.
std::string NetSnmpValue(const std::string &endpoint, const std::string &community, const std::string &oid,
                         const peers::Environment &env) {
  // Failures come back as text in angle brackets instead of an empty string, so the caller's
  // comparison fails and shows the cause.
  std::string output;
  if (peers::RunSnmpGet(endpoint, community, oid, env, output) != 0)
    return "<snmpget failed: " + output + ">";
  // The OID is looked for at the start of a line first, then anywhere, which covers the first line
  // of the output. The " = " in the pattern keeps a short OID from matching the beginning of a
  // longer one.
  const size_t line = output.find("\n." + oid + " = ");
  const size_t start = line == std::string::npos ? output.find("." + oid + " = ") : line + 1;
  if (start == std::string::npos) return "<no value in: " + output + ">";
  // Only the first ": " after the OID separates type from value, so later colons stay in the
  // value. In ".1.3.6.1.2.1.2.1.0 = INTEGER: 2" the colon is at 28 and the newline at 31: the
  // value starts at 30 and has 31 - 28 - 2 = 1 character.
  const size_t colon = output.find(": ", start);
  const size_t end = output.find('\n', start);
  std::string value =
      output.substr(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
  // The quotes go only as a pair. The size check keeps a value that is a single quote character
  // from counting as both ends.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

// What one of net-snmp's tools (snmpget, snmpgetnext, snmpwalk, snmpset)
// prints on standard output with -v1 -On, no MIBs, 1 s and one retry.
std::string NetSnmpPrints(const std::string &tool, const std::string &endpoint, const std::string &community,
                          const std::vector<std::string> &args, const peers::Environment &env) {
  const std::string program = peers::FindProgram(tool);
  if (program.empty()) return "<" + tool + " is not installed>";
  // Standard error is left out: the tools' messages are not the program's.
  std::vector<std::string> argv = {
      "sh", "-c",    "exec \"$@\" 2>/dev/null", "sh", program, "-v1", "-c", community, "-On", "-t", "1", "-r",
      "1",  endpoint};
  // The second "sh" in argv becomes $0, so "$@" starts at the tool itself, and its quoting keeps
  // arguments with blanks whole. The OIDs have to come after the endpoint, which is the order
  // net-snmp's tools expect.
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  // The exit status is not looked at: the callers compare only the printed text.
  peers::RunCommand(argv, env, output);
  return output;
}

// The lines net-snmp's snmpwalk prints for a subtree, numeric and
// without the leading dots ("1.3.6.1.2.1.1.9.1.2.1 = OID: 1.3.6.1.6.3.10.3.1.1").
std::vector<std::string> NetSnmpWalk(const std::string &endpoint, const std::string &oid,
                                     const peers::Environment &env) {
  std::string output;
  const std::string program = peers::FindProgram("snmpwalk");
  std::vector<std::string> lines;
  // A missing tool and a failed walk both give an empty list. The caller must therefore assert
  // that the list is not empty before using it as the expected result.
  if (program.empty() ||
      peers::RunCommand({program, "-v1", "-c", "public", "-On", "-t", "1", "-r", "1", endpoint, oid}, env,
                        output) != 0) {
    return lines;
  }
  size_t pos = 0;
  while (pos < output.size()) {
    const size_t end = output.find('\n', pos);
    std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // A last line without a newline moves pos to the end of the output, which ends the loop.
    pos = end == std::string::npos ? output.size() : end + 1;
    // With -On every variable's line starts with a dot, so this drops the further lines of a value
    // that spans several.
    if (line.empty() || line[0] != '.') continue;
    line.erase(0, 1);
    const size_t value = line.find("OID: .");
    // "OID: ." has its dot at offset 5, so "OID: .1.3.6" becomes "OID: 1.3.6", the form the
    // library's records use.
    if (value != std::string::npos) line.erase(value + 5, 1);
    lines.push_back(line);
  }
  return lines;
}

std::string OidOfLine(const std::string &line) {
  // Without " = " in the line, find returns npos and the whole line comes back.
  return line.substr(0, line.find(" = "));
}

// The agent answers only on port 161, which needs root.
bool IsRoot() {
  return geteuid() == 0;
}

// One mediator (bound like the transaction binds it) and the exchanges of
// the tests.
class Client {
 public:
  explicit Client(const std::string &agentAddress) : m_strAgent(Wide(agentAddress)) {
    // Only an IPv6 address contains a colon. The local wildcard address has to be of the agent's
    // family, or the socket could not reach it.
    const bool ipv6 = agentAddress.find(':') != std::string::npos;
    // A constructor cannot return the result, so it is kept for InitResult, which the tests assert
    // to be 0 before the first exchange.
    m_nInit = m_mediator.Initialize(CVString(ipv6 ? u"::" : u"0.0.0.0"), CSNMPMediator::kSnmpPort);
  }
  int InitResult() const { return m_nInit; }
  // The answer is written into the records that the request's list points to, so records and list
  // must outlive this call. The result depends on the request: the tests expect the ASN.1 tag of
  // the value for a get, 1 for a set that worked, and 0 or -1 for failures.
  int Run(CUtilBase &request) { return m_mediator.Execute(CVString(m_strAgent), &request); }

 private:
  std::u16string m_strAgent;
  CSNMPMediator m_mediator;
  int m_nInit = -1;
};

// A suite against an agent of its own, started (as root only) before the
// first test, and a client for it in every test.
template <typename Agent>
class AgentSuite : public ::testing::Test {
 protected:
  // Takes over the agent. On failure the error text is copied before the agent is destroyed, and
  // the null s_agent is what SetUp later reports together with that text.
  static void StartAgent(std::unique_ptr<Agent> agent) {
    s_agent = std::move(agent);
    if (!s_agent->Start()) {
      s_strStartError = s_agent->Error();
      s_agent.reset();
    }
  }
  // Static members would otherwise live until the process exits, and the agent would still be
  // there while later suites start theirs.
  static void TearDownTestSuite() { s_agent.reset(); }

  // The root check must come first: without root no agent was started, and the assertion on
  // s_agent would turn a skip into a failure. The error code is cleared last, so what TakeError
  // returns in a test comes from that test's own exchange and not from an earlier one.
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "the agents listen on port 161: run as root";
    ASSERT_TRUE(s_agent) << s_strStartError;
    m_upClient = std::make_unique<Client>(s_agent->Address());
    ASSERT_EQ(m_upClient->InitResult(), 0);
    CErrorMap::GetInstance()->SetErrorCode(0);
  }

  // Being static in a template, the agent and its error text exist once per Agent type. Tests of
  // one suite share a running agent, including values they set on it, and a second suite over the
  // same Agent type would share these pointers as well.
  static inline std::unique_ptr<Agent> s_agent;
  static inline std::string s_strStartError;
  std::unique_ptr<Client> m_upClient;
};

// ---------------------------------------------------------------------------
// snmpd

class SnmpdTest : public AgentSuite<peers::SnmpdAgent> {
 protected:
  // Hides the base's SetUpTestSuite on purpose: GoogleTest calls it once before the suite's first
  // test. Without root it leaves s_agent null, and every test is then skipped in SetUp.
  static void SetUpTestSuite() {
    if (IsRoot()) StartAgent(std::make_unique<peers::SnmpdAgent>());
  }

  peers::SnmpdAgent &Agent() { return *s_agent; }
  Client &Exchange() { return *m_upClient; }
};

TEST_F(SnmpdTest, GetReturnsWhatNetSnmpReads) {
  SimpleOID record = Record(kSysDescr);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, "public", "private");
  EXPECT_EQ(Exchange().Run(request), kAsnOctetString);
  EXPECT_EQ(TakeError(), 0u);
  const std::string expected =
      NetSnmpValue(Agent().Endpoint(), "public", kSysDescr, Agent().ToolEnvironment());
  // A record keeps at most 255 characters, while sysDescr depends on the machine and may be
  // longer. Both the text and the length are therefore compared with net-snmp's value cut to 255;
  // a shorter value is compared whole.
  EXPECT_EQ(Narrow(record.value), expected.substr(0, 255));
  EXPECT_EQ(record.length, static_cast<int32_t>(std::min<size_t>(expected.size(), 255)));
}

TEST_F(SnmpdTest, MultipleGetFillsThreeRecordsInOneRequest) {
  SimpleOID records[3] = {Record(kSysObjectId), Record(kIfNumber), Record(kSysName)};
  CSimpleOIDList list(0);
  for (SimpleOID &r : records) list.AddItem(&r);
  CSimpleMultiSNMP request(&list, "public", "private");
  EXPECT_EQ(Exchange().Run(request), kAsnOctetString);  // the tag of the last record
  EXPECT_EQ(TakeError(), 0u);
  EXPECT_EQ(records[0].type, kAsnObjectId);
  EXPECT_EQ(Narrow(records[0].value), kNetSnmpLinux);
  EXPECT_EQ(records[1].type, kAsnInteger);
  EXPECT_EQ(std::to_string(records[1].intValue),
            NetSnmpValue(Agent().Endpoint(), "public", kIfNumber, Agent().ToolEnvironment()));
  // For an integer the length field repeats the value instead of giving a size.
  EXPECT_EQ(records[1].length, records[1].intValue);
  EXPECT_EQ(Narrow(records[2].value),
            NetSnmpValue(Agent().Endpoint(), "public", kSysName, Agent().ToolEnvironment()));
}

// Walks by running one request again and again: each answer puts the OID it found into row.oid,
// and the next run goes on from there.
TEST_F(SnmpdTest, GetNextWalksAColumnLikeNetSnmp) {
  const std::vector<std::string> expected =
      NetSnmpWalk(Agent().Endpoint(), kSysOrIdColumn, Agent().ToolEnvironment());
  ASSERT_FALSE(expected.empty());
  SimpleOID row = Record(kSysOrIdColumn);
  CSimpleOIDList list(0);
  list.AddItem(&row);
  CSimpleGetNextSNMP request(nullptr, &list, "public", "private");
  std::vector<std::string> walked;
  std::vector<std::string> expectedOids;
  for (const std::string &line : expected) expectedOids.push_back(OidOfLine(line));
  // The closing dot matters: without it, column 1.3.6.1.2.1.1.9.1.20 would count as part of
  // 1.3.6.1.2.1.1.9.1.2.
  const std::string prefix = std::string(kSysOrIdColumn) + ".";
  // The limit of 1000 steps ends the test even if the OID stopped advancing. The usual way out is
  // the first OID outside the column, which must itself be a successful answer.
  for (int step = 0; step < 1000; ++step) {
    ASSERT_GT(Exchange().Run(request), 0) << "step " << step;
    const std::string oid = Narrow(row.oid);
    if (oid.compare(0, prefix.size(), prefix) != 0) break;
    EXPECT_EQ(row.type, kAsnObjectId) << oid;
    walked.push_back(oid);
    EXPECT_EQ(Narrow(row.value).rfind("1.3.6.1.", 0), 0u) << oid;
  }
  EXPECT_EQ(walked, expectedOids);
  // The request still holds the OID the walk started from, although row.oid has moved past the
  // column.
  EXPECT_EQ(std::u16string(request.m_szStartOID), Wide(kSysOrIdColumn));
}

TEST_F(SnmpdTest, SetThenGetReadsTheNewValues) {
  // The process id makes the contact differ between runs, so a value left behind by an earlier run
  // cannot pass for this one.
  const std::string contact = "Print Desk <desk@example.test> " + std::to_string(getpid());
  const std::string location = "Room 2.17";
  SimpleOID set[2] = {Record(kSysContact), Record(kSysLocation)};
  set[0].type = kAsnOctetString;
  // std::copy adds no terminating zero, so the length is set explicitly. The text is ASCII, which
  // makes one character one byte on the wire.
  std::copy(contact.begin(), contact.end(), set[0].value);
  set[0].length = static_cast<int32_t>(contact.size());
  set[1].type = kAsnOctetString;
  std::copy(location.begin(), location.end(), set[1].value);
  set[1].length = static_cast<int32_t>(location.size());
  CSimpleOIDList setList(0);
  for (SimpleOID &r : set) setList.AddItem(&r);
  CSetMultiSNMP setRequest(&setList, "public", "private");
  // A successful set returns 1, not a tag. It is asserted because reading back means nothing after
  // a failed set.
  ASSERT_EQ(Exchange().Run(setRequest), 1);
  EXPECT_EQ(TakeError(), 0u);

  // Reading goes into new records, so the values compared below can only have come from the agent.
  SimpleOID got[2] = {Record(kSysContact), Record(kSysLocation)};
  CSimpleOIDList getList(0);
  for (SimpleOID &r : got) getList.AddItem(&r);
  CSimpleMultiSNMP getRequest(&getList, "public", "private");
  EXPECT_EQ(Exchange().Run(getRequest), kAsnOctetString);
  EXPECT_EQ(Narrow(got[0].value), contact);
  EXPECT_EQ(Narrow(got[1].value), location);
}

TEST_F(SnmpdTest, AgentErrorsAreUnparsableAnswers) {
  struct Case {
    const char *name;
    const char *oid;
    bool set;
    const char *community;
    int result;
  };
  // A refused get returns -1 and a refused set 0, yet both leave error 14000. An exchange without
  // an answer also returns 0 but leaves 14005, so the result has to be read together with the
  // error code.
  const Case cases[] = {
      {"GetOfAMissingObject", "1.3.6.1.2.1.1.99.0", false, "private", -1},
      {"SetWithTheReadOnlyCommunity", kSysContact, true, "public", 0},
      {"SetOfAReadOnlyObject", kSysDescr, true, "private", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimpleOID record = Record(c.oid);
    record.type = kAsnOctetString;
    record.value[0] = u'x';
    record.length = 1;
    CSimpleOIDList list(0);
    list.AddItem(&record);
    // Both requests are built over the same list, but only one runs. A get sends the first
    // community and a set the second, so c.community decides the outcome of the set rows alone.
    CSimpleSNMP get(&list, "public", c.community);
    CSetMultiSNMP set(&list, "public", c.community);
    // The cast gives both branches the common type CUtilBase &, so the chosen request is passed by
    // reference and not copied.
    EXPECT_EQ(Exchange().Run(c.set ? static_cast<CUtilBase &>(set) : get), c.result);
    EXPECT_EQ(TakeError(), 14000u);
  }
}

TEST_F(SnmpdTest, WrongCommunityGetsNoAnswer) {
  SimpleOID record = Record(kSysObjectId);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, "not-the-community", "private");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange().Run(request), 0);
  EXPECT_EQ(TakeError(), 14005u);
  // The agent drops a request with an unknown community in silence, so the exchange has to sit out
  // its 2 s wait. The bound leaves 100 ms for timer tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
}

// Stands outside SnmpdTest because it needs an agent with other options. The agent is a local
// variable and ends with the test, and its address makes Client bind to the IPv6 wildcard.
TEST(SnmpdIPv6Test, GetOverIPv6Loopback) {
  if (!IsRoot()) GTEST_SKIP() << "the agents listen on port 161: run as root";
  peers::SnmpdOptions options;
  options.ipv6 = true;
  peers::SnmpdAgent agent(options);
  ASSERT_TRUE(agent.Start()) << agent.Error();
  Client client(agent.Address());
  ASSERT_EQ(client.InitResult(), 0);
  SimpleOID record = Record(kSysObjectId);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, "public", "private");
  EXPECT_EQ(client.Run(request), kAsnObjectId);
  EXPECT_EQ(Narrow(record.value), kNetSnmpLinux);
}

// ---------------------------------------------------------------------------
// snmpsim with the project's printer

class TestPrinterTest : public AgentSuite<peers::SnmpsimAgent> {
 protected:
  static void SetUpTestSuite() {
    if (IsRoot()) {
      StartAgent(
          std::make_unique<peers::SnmpsimAgent>(peers::SnmpsimOptions{{peers::TestPrinterDataFile()}}));
    }
  }

  // A get of one OID with the printer's community.
  int Get(SimpleOID &record) {
    // List and request live only for this call. The caller still gets the answer, because the list
    // holds a pointer to its record.
    CSimpleOIDList list(0);
    list.AddItem(&record);
    CSimpleSNMP request(&list, "testprinter", "private");
    return m_upClient->Run(request);
  }
  // On success the record's oid is overwritten with the variable found, so a second call with the
  // same record would continue from there.
  int GetNext(SimpleOID &record) {
    CSimpleOIDList list(0);
    list.AddItem(&record);
    CSimpleGetNextSNMP request(nullptr, &list, "testprinter", "private");
    return m_upClient->Run(request);
  }
};

TEST_F(TestPrinterTest, GetReadsIdentification) {
  struct Case {
    const char *oid;
    int32_t type;
    const char *text;
    int32_t number;
  };
  // Each row checks both fields: numeric types leave the text empty and have their value in
  // intValue, text types leave intValue at 0. The row with -3 shows that the sign survives
  // decoding.
  const Case cases[] = {
      {kSysObjectId, kAsnObjectId, "1.3.6.1.4.1.99999.1.7.5100", 0},
      {kSysName, kAsnOctetString, "tp-second-floor", 0},
      {kSysLocation, kAsnOctetString, "Building 4, Room 2.17", 0},
      {"1.3.6.1.2.1.1.3.0", kAsnTimeTicks, "", 1234567},
      {"1.3.6.1.2.1.2.2.1.5.1", kAsnGauge32, "", 100000000},
      {"1.3.6.1.2.1.43.11.1.1.9.1.3", kAsnInteger, "", -3},
      {"1.3.6.1.2.1.2.2.1.6.2", kAsnOctetString, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.oid);
    SimpleOID record = Record(c.oid);
    EXPECT_EQ(Get(record), c.type);
    EXPECT_EQ(Narrow(record.value), c.text);
    EXPECT_EQ(record.intValue, c.number);
  }
}

TEST_F(TestPrinterTest, MacAddressRowKeepsItsZeroBytes) {
  SimpleOID record = Record("1.3.6.1.2.1.2.2.1.6.1");
  EXPECT_EQ(Get(record), kAsnOctetString);
  EXPECT_EQ(record.length, 6);
  // The value starts with zero bytes, so it has to be compared by count: a string built without
  // the 6 would end before its first character. Each byte fills one UTF-16 unit, 0xAA becoming
  // U+00AA.
  EXPECT_EQ(std::u16string(record.value, 6), std::u16string(u"\0\0\u00AA\u000F\u0010\u0020", 6));
}

TEST_F(TestPrinterTest, LongStringIsCutTo255) {
  SimpleOID record = Record("1.3.6.1.2.1.25.3.2.1.3.2");
  EXPECT_EQ(Get(record), kAsnOctetString);
  EXPECT_EQ(record.length, 255);
  EXPECT_EQ(Narrow(record.value).size(), 255u);
  // The cut keeps the beginning of the string; rfind with position 0 tests for a prefix.
  EXPECT_EQ(Narrow(record.value).rfind("V2Test option unit: 500-sheet cassette", 0), 0u);
}

TEST_F(TestPrinterTest, GetNextFindsTheFollowingVariable) {
  struct Case {
    const char *start;
    const char *next;
    int32_t type;
    const char *text;
    int32_t length;
  };
  // What length means depends on the type. For the counter it repeats the value, 17; for strings
  // it counts the bytes received; for an OID it counts the characters of the dotted text, 20 for
  // "1.3.6.1.2.1.25.3.1.5".
  const Case cases[] = {
      {"1.3.6.1.2.1.43", "1.3.6.1.2.1.43.5.1.1.1.1", kAsnCounter32, "", 17},
      {"1.3.6.1.2.1.1", kSysDescr, kAsnOctetString,
       "V2Test ColourLaser 5100dn, firmware 1.02.7, NC-44 network card", 62},
      // The get-next text ends at the first zero byte; length counts them all.
      {"1.3.6.1.2.1.43.12.1.1.4", "1.3.6.1.2.1.43.12.1.1.4.1.1", kAsnOctetString, "black", 6},
      {"1.3.6.1.2.1.43.12.1.1.4.1.1", "1.3.6.1.2.1.43.12.1.1.4.1.2", kAsnOctetString, "Cyan", 5},
      {"1.3.6.1.2.1.25.3.2.1.2", "1.3.6.1.2.1.25.3.2.1.2.1", kAsnObjectId, "1.3.6.1.2.1.25.3.1.5", 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    SimpleOID record = Record(c.start);
    EXPECT_EQ(GetNext(record), c.type);
    EXPECT_EQ(Narrow(record.oid), c.next);
    EXPECT_EQ(Narrow(record.value), c.text);
    EXPECT_EQ(record.length, c.length);
  }
}

// The result is -1, as for a missing object, but no error code is set and the type is filled in.
// Those two tell an undecoded type from a refusal by the agent.
TEST_F(TestPrinterTest, IpAddressValueIsNotDecoded) {
  SimpleOID record = Record("1.3.6.1.2.1.4.20.1.1.192.0.2.45");
  EXPECT_EQ(Get(record), -1);
  EXPECT_EQ(TakeError(), 0u);
  EXPECT_EQ(record.type, kAsnIpAddress);
}

TEST_F(TestPrinterTest, ProgramShowsBinaryStringsAsNetSnmpDoes) {
  const std::string program = std::string(V2_BINARY_DIR) + "/bin/v2coms";
  const std::string address = s_agent->Address();
  const peers::Environment env = s_agent->ToolEnvironment();
  std::string output;
  EXPECT_EQ(peers::RunCommand({program, "snmp", "get", "-c", "testprinter", address, "1.3.6.1.2.1.2.2.1.6.1"},
                              {}, output),
            0)
      << output;
  // The expected line is first written out, including net-snmp's blank after the last byte, and
  // then compared with the installed snmpget, so a failure shows which of the two differs.
  EXPECT_EQ(output, ".1.3.6.1.2.1.2.2.1.6.1 = Hex-STRING: 00 00 AA 0F 10 20 \n");
  EXPECT_EQ(output,
            NetSnmpPrints("snmpget", s_agent->Endpoint(), "testprinter", {"1.3.6.1.2.1.2.2.1.6.1"}, env));

  // Every byte of a get-next answer is kept, zero bytes included: the
  // physical addresses and the colorant names.
  for (const char *column : {"1.3.6.1.2.1.2.2.1.6", "1.3.6.1.2.1.43.12.1.1.4", "1.3.6.1.2.1.4.20.1.1"}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(peers::RunCommand({program, "snmp", "walk", "-c", "testprinter", address, column}, {}, output),
              0)
        << output;
    EXPECT_EQ(output, NetSnmpPrints("snmpwalk", s_agent->Endpoint(), "testprinter", {column}, env));
  }
}

// ---------------------------------------------------------------------------
// The v2coms program against snmpd

struct ProgramRun {
  int status;
  // Holds standard output and standard error together: the failure tests look for the program's
  // messages here.
  std::string output;
  std::chrono::steady_clock::duration took;
};

ProgramRun RunProgram(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {std::string(V2_BINARY_DIR) + "/bin/v2coms"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run{};
  const auto start = std::chrono::steady_clock::now();
  // The 15 s only stop a program that hangs; the longest run timed in these tests has to end
  // within 4 s. The time taken includes starting the process, so upper bounds on it need some
  // slack.
  run.status = peers::RunCommand(argv, {}, run.output, 15s);
  run.took = std::chrono::steady_clock::now() - start;
  return run;
}

TEST_F(SnmpdTest, ProgramPrintsWhatNetSnmpPrints) {
  const std::string address = Agent().Address();
  const std::string endpoint = Agent().Endpoint();
  const peers::Environment env = Agent().ToolEnvironment();
  struct Case {
    const char *tool;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // sysUpTime (1.3.6.1.2.1.1.3.0) moves between two runs: left out.
      {"snmpget", {kSysObjectId, kIfNumber, kSysDescr}},
      {"snmpgetnext", {"1.3.6.1.2.1.1.1", "1.3.6.1.2.1.1.4"}},
      {"snmpwalk", {kSysOrIdColumn}},
      {"snmpwalk", {"1.3.6.1.2.1.1.9"}},
      {"snmpwalk", {"1.3.6.1.2.1.4.20"}},  // IpAddress values
      {"snmpwalk", {kSysName}},            // an instance: the walk gets it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.front());
    // The program's operation is the tool's name without "snmp": "snmpgetnext" gives "getnext".
    std::vector<std::string> args = {"snmp", std::string(c.tool).substr(4), address};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Both ways: the version probed and remembered, and -v 1.
    for (bool v1 : {false, true}) {
      std::vector<std::string> run = args;
      // Position 2 lies between the operation and the address, giving "snmp get -v 1 ADDRESS
      // OID...".
      if (v1) run.insert(run.begin() + 2, {"-v", "1"});
      const ProgramRun program = RunProgram(run);
      EXPECT_EQ(program.status, 0) << program.output;
      EXPECT_EQ(program.output, NetSnmpPrints(c.tool, endpoint, "public", c.args, env));
    }
  }

  // The number of interfaces differs between machines, so it is read with net-snmp and placed in
  // the expected JSON, unquoted because an INTEGER is a JSON number. The first OID is given with a
  // leading dot to show that the output drops it.
  const std::string ifNumber = NetSnmpValue(endpoint, "public", kIfNumber, env);
  const ProgramRun run = RunProgram({"--json", "snmp", "get", "-v", "1", "-c", "public", address,
                                     std::string(".") + kSysObjectId, kIfNumber});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "[{\"oid\":\"1.3.6.1.2.1.1.2.0\",\"type\":\"OID\",\"value\":\"1.3.6.1.4.1.8072.3.2.10\"},"
            "{\"oid\":\"1.3.6.1.2.1.2.1.0\",\"type\":\"INTEGER\",\"value\":" +
                ifNumber + "}]\n");
}

TEST_F(SnmpdTest, ProgramSetsAndReadsBack) {
  const std::string address = Agent().Address();
  // Neither command names a community, so both rely on the program's defaults. The escape \xBC
  // ends at the "r"; a letter from a to f in that place would be read as part of it.
  ProgramRun run = RunProgram({"snmp", "set", address, kSysLocation, "s", "B\xC3\xBCro 4"});
  EXPECT_EQ(run.status, 0) << run.output;
  // The agent holds the UTF-8 bytes, which net-snmp shows as hex.
  const std::string line = std::string(".") + kSysLocation + " = Hex-STRING: 42 C3 BC 72 6F 20 34 \n";
  EXPECT_EQ(run.output, line);
  run = RunProgram({"snmp", "get", address, kSysLocation});
  EXPECT_EQ(run.output, line);
  EXPECT_EQ(run.output, NetSnmpPrints("snmpget", Agent().Endpoint(), "public", {kSysLocation},
                                      Agent().ToolEnvironment()));
  run = RunProgram({"snmp", "set", "-v", "1", address, kSysLocation, "s", "Room \"7\""});
  EXPECT_EQ(run.status, 0) << run.output;
  // Quotes inside a printable string are shown with a backslash before them, within the outer
  // quotes.
  EXPECT_EQ(run.output, std::string(".") + kSysLocation + " = STRING: \"Room \\\"7\\\"\"\n");
}

TEST_F(SnmpdTest, ProgramExitCodes) {
  const std::string address = Agent().Address();
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string message;  // contained in the output
  };
  // Exit code 1 stands for a request the agent could not fulfil, 2 for a command line the program
  // does not accept, and 0 for success. MissingObjectV1 asks for an existing OID first, so its
  // message must name the second one, the one at fault.
  const Case cases[] = {
      {"MissingObject",
       {"snmp", "get", address, "1.3.6.1.2.1.1.99.0"},
       1,
       "the agent has no value for OID .1.3.6.1.2.1.1.99.0 (noSuchName)"},
      {"MissingObjectV1",
       {"snmp", "get", "-v", "1", address, kSysName, "1.3.6.1.2.1.1.99.0"},
       1,
       "the agent has no value for OID .1.3.6.1.2.1.1.99.0 (noSuchName)"},
      {"NothingAfter",
       {"snmp", "getnext", "-v", "1", address, "1.3.6.2"},
       1,
       "the agent has no value after OID .1.3.6.2 (noSuchName)"},
      {"ReadOnlyCommunitySet",
       {"snmp", "set", "-c", "public", address, kSysContact, "s", "x"},
       1,
       "the agent refused to set OID .1.3.6.1.2.1.1.4.0 (noSuchName: no such variable, or not writable"},
      {"IpAddressValue",
       {"snmp", "get", address, "1.3.6.1.2.1.4.20.1.1.127.0.0.1"},
       0,
       ".1.3.6.1.2.1.4.20.1.1.127.0.0.1 = IpAddress: 127.0.0.1\n"},
      {"QuickPrint", {"snmp", "get", "-Oq", address, kIfNumber}, 0, std::string(".") + kIfNumber + " "},
      {"ValueOnly", {"snmp", "get", "-Ov", address, kIfNumber}, 0, "INTEGER: "},
      {"UnknownOutputLetter", {"snmp", "get", "-Ox", address, kIfNumber}, 2, "-Ox is not supported"},
      {"TimeOutNeedsV1", {"snmp", "get", "-t", "1", address, kSysName}, 2, "applies to SNMPv1 only"},
      {"RetriesNeedV1",
       {"snmp", "get", "-v", "3", "-r", "1", address, kSysName},
       2,
       "applies to SNMPv1 only"},
      {"ZeroTimeOut", {"snmp", "get", "-v", "1", "-t", "0", address, kSysName}, 2, "-t takes a number"},
      {"NegativeRetries", {"snmp", "get", "-v", "1", "-r", "-1", address, kSysName}, 2, "-r takes a number"},
      {"NoOid", {"snmp", "get", address}, 2, "missing OID"},
      {"BadOid", {"snmp", "get", address, "sysName.0"}, 2, "is not a dotted OID"},
      {"BadSetType", {"snmp", "set", address, kSysContact, "q", "x"}, 2, "unknown type q"},
      {"Version2c", {"snmp", "get", "-v", "2c", address, kSysName}, 2, "is not supported"},
      {"Version3OptionWithV1", {"snmp", "get", "-v", "1", "-u", "user", address, kSysName}, 2, "needs -v 3"},
      {"SecurityLevel", {"snmp", "get", "-l", "authNoPriv", address, kSysName}, 2, "authPriv"},
      {"UnknownOperation", {"snmp", "bulkget", address, kSysName}, 2, "unknown operation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

TEST(ProgramTest, SilentAddressFailsWithTheTimeOutMessage) {
  // Nothing listens on 127.0.9.9: a port needing no root and no agent.
  const ProgramRun run = RunProgram({"snmp", "get", "127.0.9.9", kSysName});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, std::string("v2coms: 127.0.9.9: ") + kNoResponseText + "\n");
  EXPECT_GE(run.took, 1900ms);
  // Less than 4 s means that the 2 s wait was not gone through a second time.
  EXPECT_LT(run.took, 4s);
}

TEST(ProgramTest, SpeaksSnmpV1OverIPv6) {
  if (!IsRoot()) GTEST_SKIP() << "the agents listen on port 161: run as root";
  peers::SnmpdOptions options;
  options.ipv6 = true;
  peers::SnmpdAgent agent(options);
  ASSERT_TRUE(agent.Start()) << agent.Error();
  // With the version given there is no probing, so the answer can only have come over SNMPv1.
  const ProgramRun run = RunProgram({"snmp", "get", "-v", "1", "::1", kSysObjectId});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, std::string(".") + kSysObjectId + " = OID: ." + kNetSnmpLinux + "\n");
}

TEST(ProgramTest, AnswersOfSnmpdLongerThanAFrameArriveWhole) {
  if (!IsRoot()) GTEST_SKIP() << "the agents listen on port 161: run as root";
  // A sysDescr of 250 bytes asked 30 times in one GetRequest: an answer
  // of about 8 KB, which snmpd sends in one datagram.
  peers::SnmpdOptions options;
  options.config = {"sysdescr " + std::string(250, 'D')};
  peers::SnmpdAgent agent(options);
  ASSERT_TRUE(agent.Start()) << agent.Error();
  const std::vector<std::string> oids(30, kSysDescr);
  std::vector<std::string> args = {"snmp", "get", "-v", "1", agent.Address()};
  args.insert(args.end(), oids.begin(), oids.end());
  const ProgramRun run = RunProgram(args);
  // Only the first 300 characters are shown on failure, because the full output runs to several
  // thousand.
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 300);
  const std::string line = std::string(".") + kSysDescr + " = STRING: \"" + std::string(250, 'D') + "\"\n";
  std::string expected;
  for (size_t i = 0; i < oids.size(); ++i) expected += line;
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.output, NetSnmpPrints("snmpget", agent.Endpoint(), "public", oids, agent.ToolEnvironment()));
}

TEST(ProgramTest, SilentAddressOverSnmpV1WaitsAsToldAndRetries) {
  // No OID is given, which walk accepts. The two retries come on top of the first attempt, hence
  // the 3 attempts in the message.
  const ProgramRun run = RunProgram({"snmp", "walk", "-v", "1", "-t", "0.3", "-r", "2", "127.0.9.9"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.output,
      "v2coms: 127.0.9.9: timed out: no answer within 0.3 s, 3 attempts (an agent does not answer a wrong "
      "community)\n");
  // Three waits of 0.3 s make 0.9 s; the bound is slightly lower to allow for timer tolerance. The
  // upper bound shows that -t replaced the default wait, since three waits of 2 s would take 6 s.
  EXPECT_GE(run.took, 850ms);
  EXPECT_LT(run.took, 3s);
}

}  // namespace
