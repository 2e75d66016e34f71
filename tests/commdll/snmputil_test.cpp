// The SNMPv1 request objects: what they build, and how they copy crafted
// GetResponse datagrams into their records.
#include <v2coms/snmputil.h>

#include <v2coms/errorcodes.h>
#include <v2coms/snmpwrapper.h>
#include <v2coms/vsocket.h>

#include "commdll/snmp_messages.h"
#include "commdll/snmp_support.h"
#include "common/heap_usage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using snmp_test::Bytes;
using snmp_test::Record;
using snmp_test::Response;
using snmp_test::TakeError;
using snmp_test::Var;

// Runs the request objects without a socket. Build collects what BuildRequest writes, and tests
// compare it with the bytes CSNMPWrapper's static builders give for the same arguments. Parse
// encodes a Response, wraps it in a RecvFromInfo and hands it to ParseResponse, which writes into
// the SimpleOID records of the request's list. An answer normally has to carry the object's own
// GetRequestId, so tests take the id from the object. The error store outlives a call, hence the
// order of ClearError, the step under test, then TakeError.
constexpr const char *kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char *kSysObjectId = "1.3.6.1.2.1.1.2.0";
constexpr const char *kSysUpTime = "1.3.6.1.2.1.1.3.0";
constexpr const char *kSysContact = "1.3.6.1.2.1.1.4.0";
constexpr const char *kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char *kMacRow = "1.3.6.1.2.1.2.2.1.6.1";

// Storing 0 drops a code left by an earlier step or test, which TakeError would otherwise report
// as the result of this one.
void ClearError() {
  CErrorMap::GetInstance()->SetErrorCode(0);
}

// Widens one char to one UTF-16 unit, which is right for ASCII only: where char is signed, the
// byte E9 would become FFE9.
std::u16string U(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

RecvFromInfo Datagram(const Bytes &bytes) {
  RecvFromInfo info;
  info.SetData(reinterpret_cast<const char *>(bytes.data()), static_cast<int32_t>(bytes.size()));
  return info;
}

// The null second argument asks for the id check: an answer whose request-id is not the object's
// own is turned down. RequestIdReceiverTakesAnyAnswer shows the other mode.
int32_t Parse(CUtilBase &request, const Response &response) {
  RecvFromInfo info = Datagram(snmp_test::Encode(response));
  return request.ParseResponse(&info, nullptr);
}

// Cuts the buffer to the length BuildRequest returned. Zero and negative results both become empty
// Bytes, so tests that must tell them apart or use a smaller buffer call BuildRequest themselves.
Bytes Build(CUtilBase &request) {
  Bytes buffer(kSnmpRequestBufferSize, 0);
  const int32_t n = request.BuildRequest(buffer.data(), kSnmpRequestBufferSize);
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buffer;
}

// Takes a fixed number of units instead of stopping at the first zero, so that zeros inside a
// value and the one after it are compared too.
std::u16string Value(const SimpleOID &record, size_t units) {
  return std::u16string(record.value, units);
}

// --- get parse ------------------------------------------------------------

struct GetCase {
  const char *name;
  Var var;
  int32_t type;
  // The 32 bits seen as signed: a counter of 4294967295 is expected as -1. Text and object
  // identifiers leave 0 here.
  int32_t intValue;
  // For a numeric type this is the number once more, not a size. For text it counts the units
  // stored: the five UTF-8 bytes of the Utf8Text case make 4.
  int32_t length;
  std::u16string value;
};

class CSimpleSNMPGetTest : public ::testing::TestWithParam<GetCase> {};

// Parses without building a request first. The result of a successful parse is the type of the
// answered variable, and the same type is put into the record.
TEST_P(CSimpleSNMPGetTest, FillsTheRecordFromTheAnswer) {
  const GetCase &c = GetParam();
  SimpleOID record = Record(c.var.oid);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, "public", "private");
  ClearError();
  EXPECT_EQ(Parse(request, {request.GetRequestId(), {c.var}}), c.type);
  EXPECT_EQ(TakeError(), 0u);
  EXPECT_EQ(record.type, c.type);
  EXPECT_EQ(record.intValue, c.intValue);
  EXPECT_EQ(record.length, c.length);
  // One unit more than the expected text is read, so the closing zero is checked as well: a value
  // of 5 units is compared over 6.
  EXPECT_EQ(Value(record, c.value.size() + 1), c.value + u'\0');
  EXPECT_EQ(std::u16string(record.oid), U(c.var.oid));  // a get keeps the record's oid
}

// The running alphabet makes the place of a cut visible: character 255 is a U, and the uncut text
// ends in N.
std::string Text300() {
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('A' + i % 26));
  return text;
}

// What a record keeps of Text300: 255 units, after which the test expects the closing zero.
std::u16string Text255() {
  const std::string text = Text300().substr(0, 255);
  return U(text);
}

// The text cases fix how bytes become UTF-16. Valid UTF-8 is decoded, so C3 BC becomes the single
// unit 00FC. A lone E9 is not valid UTF-8 and is kept as the unit 00E9. A zero byte is stored and
// counted, so "cyan" with its zero has length 5. The rows with a MAC address keep one unit per
// byte, C3 BC included, so that six bytes remain six units.
INSTANTIATE_TEST_SUITE_P(
    Values, CSimpleSNMPGetTest,
    ::testing::Values(
        GetCase{"Integer", snmp_test::IntVar(kSysDescr, -5), kAsnInteger, -5, -5, u""},
        GetCase{"Counter32High",
                {kSysUpTime, kAsnCounter32, snmp_test::UnsignedContent(0xFFFFFFFFu)},
                kAsnCounter32,
                -1,
                -1,
                u""},
        GetCase{"Gauge32",
                {kSysUpTime, kAsnGauge32, snmp_test::UnsignedContent(1000000)},
                kAsnGauge32,
                1000000,
                1000000,
                u""},
        GetCase{"TimeTicks",
                {kSysUpTime, kAsnTimeTicks, snmp_test::UnsignedContent(123456)},
                kAsnTimeTicks,
                123456,
                123456,
                u""},
        GetCase{"Text", snmp_test::StrVar(kSysName, "printer-7"), kAsnOctetString, 0, 9, u"printer-7"},
        GetCase{"EmptyText", snmp_test::StrVar(kSysName, ""), kAsnOctetString, 0, 0, u""},
        GetCase{"Utf8Text", snmp_test::StrVar(kSysName, "B\xC3\xBCro"), kAsnOctetString, 0, 4, u"B\u00FCro"},
        GetCase{"Latin1Text", snmp_test::StrVar(kSysName, "Caf\xE9"), kAsnOctetString, 0, 4, u"Caf\u00E9"},
        GetCase{"ZeroByteKeptByteForByte",
                {kSysName, kAsnOctetString, {'c', 'y', 'a', 'n', 0x00}},
                kAsnOctetString,
                0,
                5,
                std::u16string(u"cyan\0", 5)},
        GetCase{"LongTextCutTo255", snmp_test::StrVar(kSysName, Text300()), kAsnOctetString, 0, 255,
                Text255()},
        GetCase{"ObjectIdentifier", snmp_test::OidVar(kSysObjectId, "1.3.6.1.4.1.2435.2.3.9.1"), kAsnObjectId,
                0, 24, u"1.3.6.1.4.1.2435.2.3.9.1"},
        GetCase{"MacAddressRow",
                {kMacRow, kAsnOctetString, {0x00, 0x00, 0xAA, 0x0F, 0x10, 0x20}},
                kAsnOctetString,
                0,
                6,
                std::u16string(u"\0\0\u00AA\u000F\u0010\u0020", 6)},
        GetCase{"MacAddressRowWithoutZeroBytes",
                {kMacRow, kAsnOctetString, {0xAA, 0xBB, 0xC3, 0xBC, 0x10, 0x20}},
                kAsnOctetString,
                0,
                6,
                u"\u00AA\u00BB\u00C3\u00BC\u0010\u0020"}),
    [](const ::testing::TestParamInfo<GetCase> &info) { return std::string(info.param.name); });

// Failures of a one-record get: result, error code, and the record left
// as it was.
struct GetFailureCase {
  const char *name;
  Response response;  // requestId 0 is replaced by the object's own
  // 0 means that the answer belongs to another request, -1 that it was this request's answer but
  // gave no usable value.
  int32_t result;
  uint32_t error;
};

class CSimpleSNMPGetFailureTest : public ::testing::TestWithParam<GetFailureCase> {};

TEST_P(CSimpleSNMPGetFailureTest, ReportsAndLeavesTheRecord) {
  // A copy, because the request-id must be filled in and is known only once the request object
  // exists.
  GetFailureCase c = GetParam();
  SimpleOID record = Record(kSysName);
  // A marker: had the failed parse cleared or filled the record, 77 would be gone.
  record.intValue = 77;
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, "public", "private");
  if (c.response.requestId == 0) c.response.requestId = request.GetRequestId();
  ClearError();
  EXPECT_EQ(Parse(request, c.response), c.result);
  EXPECT_EQ(TakeError(), c.error);
  EXPECT_EQ(record.intValue, 77);
  EXPECT_EQ(record.value[0], u'\0');
}

// The braces of a response follow the fields of Response: id, variables, error status, error
// index, version, community and PDU tag. So {0, {...}, 2, 1} is an agent's error 2 on variable 1,
// and the trailing 0xA0 replaces the GetResponse tag. The address case stands apart: its name
// matches but its type is not decoded, which gives -1 with no code in the error store.
INSTANTIATE_TEST_SUITE_P(
    Failures, CSimpleSNMPGetFailureTest,
    ::testing::Values(
        GetFailureCase{"NullValue", {0, {snmp_test::NullVar(kSysName)}}, -1, 14000},
        GetFailureCase{"NoSuchName", {0, {snmp_test::NullVar(kSysName)}, 2, 1}, -1, 14000},
        GetFailureCase{"OtherVersion", {0, {snmp_test::StrVar(kSysName, "x")}, 0, 0, 1}, -1, 14000},
        GetFailureCase{"OtherVariable", {0, {snmp_test::StrVar(kSysContact, "x")}}, -1, 14000},
        GetFailureCase{"NoVariables", {0, {}}, -1, 14000},
        GetFailureCase{"IpAddressNotDecoded", {0, {{kSysName, 0x40, {127, 0, 0, 1}}}}, -1, 0},
        GetFailureCase{"AnotherRequestsAnswer", {12345, {snmp_test::StrVar(kSysName, "x")}}, 0, 14000},
        GetFailureCase{
            "NotAResponse", {0, {snmp_test::StrVar(kSysName, "x")}, 0, 0, 0, "public", 0xA0}, -1, 14000}),
    [](const ::testing::TestParamInfo<GetFailureCase> &info) { return std::string(info.param.name); });

// No data is not an error: an empty datagram and a null one both give 0 and leave the error store
// at 0, unlike an answer with a foreign id, which gives 0 with 14000.
TEST(CSimpleSNMPTest, ParsesNothingFromAnEmptyDatagram) {
  SimpleOID record = Record(kSysName);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, "public", "private");
  RecvFromInfo empty;
  ClearError();
  EXPECT_EQ(request.ParseResponse(&empty, nullptr), 0);
  EXPECT_EQ(request.ParseResponse(nullptr, nullptr), 0);
  EXPECT_EQ(TakeError(), 0u);
}

// With a place for the request-id, ParseResponse hands the id out instead of comparing it, and the
// caller must do the matching. The id -42 arrives as the unsigned 4294967254, and the record is
// filled although the object's own id is different.
TEST(CSimpleSNMPTest, RequestIdReceiverTakesAnyAnswer) {
  SimpleOID record = Record(kSysName);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, "public", "private");
  RecvFromInfo info = Datagram(snmp_test::Encode({-42, {snmp_test::StrVar(kSysName, "other")}}));
  uint32_t requestId = 0;
  EXPECT_EQ(request.ParseResponse(&info, &requestId), kAsnOctetString);
  EXPECT_EQ(requestId, static_cast<uint32_t>(-42));
  EXPECT_EQ(std::u16string(record.value), u"other");
}

// An object at 0x7FF612345678 would send 0x12345678, and a set top bit in those 32 makes the id
// negative. The id therefore changes from run to run, which is why expected requests are built
// with GetRequestId and not with a constant.
TEST(CSimpleSNMPTest, RequestIdIsTheLow32BitsOfTheObjectsAddress) {
  CSimpleSNMP request;
  EXPECT_EQ(request.GetRequestId(),
            static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&request))));
}

TEST(CSimpleSNMPTest, BuildsTheGetRequestOfItsOneRecord) {
  SimpleOID record = Record(kSysObjectId);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP named(&list, "secret", "private");
  Bytes expected(200);
  int n = CSNMPWrapper::BuildGetRequest(expected.data(), 200, "secret", kSysObjectId, named.GetRequestId());
  // The builder returns the length it used, and the rest of the 200 bytes must go before the
  // comparison.
  expected.resize(n);
  EXPECT_EQ(Build(named), expected);

  // Without names the request goes out with "public". The wrapper, which is there once the request
  // is built, records in namesGiven whether the constructor was given names.
  CSimpleSNMP unnamed;
  unnamed.SetList(&list);
  expected.assign(200, 0);
  n = CSNMPWrapper::BuildGetRequest(expected.data(), 200, "public", kSysObjectId, unnamed.GetRequestId());
  expected.resize(n);
  EXPECT_EQ(Build(unnamed), expected);
  ASSERT_NE(unnamed.m_pWrapper, nullptr);
  EXPECT_EQ(unnamed.m_pWrapper->namesGiven, 0);
  EXPECT_EQ(named.m_pWrapper->namesGiven, 1);
}

// An empty list, a list of two and no list at all each build nothing, and none of them sets an
// error code. Callers with several records need CSimpleMultiSNMP.
TEST(CSimpleSNMPTest, BuildsNothingUnlessTheListHoldsOneRecord) {
  SimpleOID a = Record(kSysName);
  SimpleOID b = Record(kSysContact);
  CSimpleOIDList list(0);
  CSimpleSNMP request(&list, "public", "private");
  ClearError();
  EXPECT_TRUE(Build(request).empty());
  list.AddItem(&a);
  list.AddItem(&b);
  EXPECT_TRUE(Build(request).empty());
  CSimpleSNMP noList;
  EXPECT_TRUE(Build(noList).empty());
  EXPECT_EQ(TakeError(), 0u);
}

TEST(CSimpleSNMPTest, RequestTooLargeForTheBufferFailsWith14002) {
  SimpleOID record = Record(kSysObjectId);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleSNMP request(&list, "public", "private");
  // Too small for certain: the variable list alone takes 16 bytes, made of 8 bytes of OID, a
  // 2-byte NULL and three 2-byte headers, before the community and the ids are added.
  uint8_t small[16] = {};
  ClearError();
  EXPECT_LE(request.BuildRequest(small, sizeof(small)), 0);
  EXPECT_EQ(TakeError(), 14002u);
}

// The fields hold 639 characters and a closing zero, and a longer name is cut without an error.
// Once one name is given, a null for the other leaves it empty and does not bring in the default.
// The defaults "private" and "public" apply when no names are passed, and GetCommunity picks the
// private one for true.
TEST(CSimpleSNMPTest, CommunityTextsAreCutTo639Characters) {
  const std::string longName(700, 'c');
  CSimpleSNMP request(nullptr, longName.c_str(), nullptr);
  EXPECT_EQ(std::strlen(request.m_szPublicCommunity), 639u);
  EXPECT_EQ(request.m_szPrivateCommunity[0], '\0');
  EXPECT_STREQ(request.GetCommunity(false), request.m_szPublicCommunity);
  CSetMultiSNMP unnamed;
  EXPECT_STREQ(unnamed.GetCommunity(true), "private");
  EXPECT_STREQ(unnamed.GetCommunity(false), "public");
}

// --- multiple get -----------------------------------------------------------

TEST(CSimpleMultiSNMPTest, AsksForEveryRecordInOneRequest) {
  SimpleOID records[3] = {Record(kSysName), Record(kSysContact), Record(kSysObjectId)};
  CSimpleOIDList list(0);
  for (SimpleOID &r : records) list.AddItem(&r);
  CSimpleMultiSNMP request(&list, "public", "private");
  // The null pointer ends the list for the builder, which is given no count. The names must stand
  // in the order of the records.
  const char *oids[] = {kSysName, kSysContact, kSysObjectId, nullptr};
  Bytes expected(300);
  expected.resize(
      CSNMPWrapper::BuildGetRequestMulti(expected.data(), 300, "public", oids, request.GetRequestId()));
  EXPECT_EQ(Build(request), expected);

  // Unlike CSimpleSNMP, this class still builds a message for an empty list, and it closes with
  // the two bytes of an empty sequence.
  CSimpleOIDList empty(0);
  request.SetList(&empty);
  const Bytes none = Build(request);
  ASSERT_GE(none.size(), 2u);
  EXPECT_EQ(none[none.size() - 2], 0x30);  // an empty variable list
  EXPECT_EQ(none[none.size() - 1], 0x00);
}

// Variables are matched to records by position, and the result is that of the last record. The
// first pair differs, so its record stays untouched and 14000 is stored, yet the call returns
// success. A caller that looks at the result alone would miss the failed record, so the error
// store has to be read as well.
TEST(CSimpleMultiSNMPTest, MismatchedFirstButGoodLastSucceedsWith14000Pending) {
  SimpleOID first = Record(kSysName);
  SimpleOID last = Record(kSysContact);
  CSimpleOIDList list(0);
  list.AddItem(&first);
  list.AddItem(&last);
  CSimpleMultiSNMP request(&list, "public", "private");
  ClearError();
  const int32_t result =
      Parse(request, {request.GetRequestId(),
                      {snmp_test::StrVar(kSysDescr, "wrong"), snmp_test::StrVar(kSysContact, "ops")}});
  EXPECT_EQ(result, kAsnOctetString);
  EXPECT_EQ(TakeError(), 14000u);
  EXPECT_EQ(first.type, 0);
  EXPECT_EQ(first.value[0], u'\0');
  EXPECT_EQ(std::u16string(last.value), u"ops");
}

// Records are filled one after the other and not rolled back: the two answered ones keep their new
// values although the third, which has no variable, makes the whole result -1.
TEST(CSimpleMultiSNMPTest, FewerVariablesThanRecordsFailsTheMissingOnes) {
  SimpleOID records[3] = {Record(kSysName), Record(kSysContact), Record(kSysObjectId)};
  CSimpleOIDList list(0);
  for (SimpleOID &r : records) list.AddItem(&r);
  CSimpleMultiSNMP request(&list, "public", "private");
  ClearError();
  EXPECT_EQ(Parse(request, {request.GetRequestId(),
                            {snmp_test::StrVar(kSysName, "n"), snmp_test::StrVar(kSysContact, "c")}}),
            -1);
  EXPECT_EQ(TakeError(), 14000u);
  EXPECT_EQ(std::u16string(records[0].value), u"n");
  EXPECT_EQ(std::u16string(records[1].value), u"c");
  EXPECT_EQ(records[2].type, 0);
}

// --- get-next --------------------------------------------------------------

struct StartCase {
  const char *name;
  const char *recordOid;  // null: no record
  const char16_t *startOid;
  const char *sent;  // null: nothing built
  // What m_szStartOID holds after the build, which need not be the OID that was sent.
  const char16_t *startAfter;
};

class CSimpleGetNextSNMPStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(CSimpleGetNextSNMPStartTest, PicksTheStartOid) {
  const StartCase &c = GetParam();
  SimpleOID record = Record(c.recordOid ? c.recordOid : "");
  CSimpleOIDList list(0);
  // A null recordOid leaves the list empty, which is a different case from a record whose OID is
  // empty.
  if (c.recordOid) list.AddItem(&record);
  CSimpleGetNextSNMP request(c.startOid, &list);
  ClearError();
  const Bytes built = Build(request);
  EXPECT_EQ(TakeError(), 0u);
  if (!c.sent) {
    EXPECT_TRUE(built.empty());
  } else {
    Bytes expected(200);
    expected.resize(
        CSNMPWrapper::BuildGetNextRequest(expected.data(), 200, "public", c.sent, request.GetRequestId()));
    EXPECT_EQ(built, expected);
  }
  // The record's OID is copied into the member only if no start OID was given. In
  // RecordOidWinsOverTheStartOid the request asks from 1.3.6.1.2.1.1 while the member keeps
  // 1.3.6.1.2.1.2.
  EXPECT_EQ(std::u16string(request.m_szStartOID), c.startAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, CSimpleGetNextSNMPStartTest,
    ::testing::Values(
        StartCase{"RecordOidIsTheStart", "1.3.6.1.2.1.1", nullptr, "1.3.6.1.2.1.1", u"1.3.6.1.2.1.1"},
        StartCase{"RecordOidWinsOverTheStartOid", "1.3.6.1.2.1.1", u"1.3.6.1.2.1.2", "1.3.6.1.2.1.1",
                  u"1.3.6.1.2.1.2"},
        StartCase{"EmptyRecordOidUsesTheStartOid", "", u"1.3.6.1.2.1.2", "1.3.6.1.2.1.2", u"1.3.6.1.2.1.2"},
        StartCase{"NoRecordUsesTheStartOid", nullptr, u"1.3.6.1.2.1.2", "1.3.6.1.2.1.2", u"1.3.6.1.2.1.2"},
        StartCase{"NoStartAtAll", "", nullptr, nullptr, u""}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// A get-next answer names the variable that follows, so the record's oid is replaced by the name
// in the answer, where a plain get keeps its own. That lets the same record serve as the start of
// the next step of a walk.
TEST(CSimpleGetNextSNMPTest, RecordReceivesTheNextVariable) {
  SimpleOID record = Record("1.3.6.1.2.1.1");
  // A stale number that must be gone afterwards: a text answer resets intValue to 0.
  record.intValue = 9;
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleGetNextSNMP request(nullptr, &list);
  // The constructor makes no wrapper, and the parse below works without a request having been
  // built.
  EXPECT_EQ(request.m_pWrapper, nullptr);
  EXPECT_EQ(Parse(request, {request.GetRequestId(), {snmp_test::StrVar(kSysDescr, "Linux box")}}),
            kAsnOctetString);
  EXPECT_EQ(std::u16string(record.oid), U(kSysDescr));
  EXPECT_EQ(std::u16string(record.value), u"Linux box");
  EXPECT_EQ(record.length, 9);
  EXPECT_EQ(record.intValue, 0);
}

TEST(CSimpleGetNextSNMPTest, TextEndsAtTheFirstZeroByte) {
  SimpleOID record = Record("1.3.6.1.2.1.43.12.1.1.4");
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleGetNextSNMP request(nullptr, &list, "public", "private");
  EXPECT_EQ(Parse(request, {request.GetRequestId(),
                            {{"1.3.6.1.2.1.43.12.1.1.4.1.1", kAsnOctetString, {'c', 'y', 'a', 'n', 0}}}}),
            kAsnOctetString);
  EXPECT_EQ(std::u16string(record.value), u"cyan");
  // Length counts the zero byte the agent sent, so it is 5 while the text has 4 characters. Code
  // that copies by length takes the zero along.
  EXPECT_EQ(record.length, 5);
}

// One request object parses four answers in a row, so a failed parse must not spoil the next. For
// a number, length repeats the value, as it does with a plain get.
TEST(CSimpleGetNextSNMPTest, NumbersAndFailures) {
  SimpleOID record = Record("1.3.6.1.2.1.1.3");
  CSimpleOIDList list(0);
  list.AddItem(&record);
  CSimpleGetNextSNMP request(nullptr, &list);
  EXPECT_EQ(Parse(request,
                  {request.GetRequestId(), {{kSysUpTime, kAsnTimeTicks, snmp_test::UnsignedContent(500)}}}),
            kAsnTimeTicks);
  EXPECT_EQ(record.intValue, 500);
  EXPECT_EQ(record.length, 500);

  ClearError();
  EXPECT_EQ(Parse(request, {request.GetRequestId(), {snmp_test::NullVar(kSysUpTime)}, 2, 1}), -1);
  EXPECT_EQ(TakeError(), 14000u);
  // An answer without variables fails here with no code, whereas CSimpleSNMP stores 14000 for it.
  // The 0 read next, with no ClearError in between, also shows that the TakeError above emptied
  // the store.
  EXPECT_EQ(Parse(request, {request.GetRequestId(), {}}), -1);  // fewer variables
  EXPECT_EQ(TakeError(), 0u);
  // An id one off is enough to make it another request's answer: the result is 0 and not -1, with
  // 14000 stored.
  EXPECT_EQ(Parse(request, {request.GetRequestId() + 1, {snmp_test::IntVar(kSysUpTime, 1)}}), 0);
  EXPECT_EQ(TakeError(), 14000u);
}

// --- set -------------------------------------------------------------------

struct SetCase {
  const char *name;
  int32_t type;
  int32_t intValue;
  // For an integer the length chooses between the whole value and its low byte. For text it is the
  // number of bytes to send, and for raw bytes it is capped at four.
  int32_t length;
  // Null leaves the record's value empty, as the integer cases do.
  const char16_t *value;
  uint8_t sentType;  // what the codec must have been given
  Bytes sentBytes;   // type 4/6: the bytes; type 2: empty (sentInt is used)
  int32_t sentInt;
};

class CSetMultiSNMPBuildTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(CSetMultiSNMPBuildTest, SendsTheValueByItsRules) {
  const SetCase &c = GetParam();
  SimpleOID record = Record(kSysContact);
  record.type = c.type;
  record.intValue = c.intValue;
  record.length = c.length;
  if (c.value) std::copy(c.value, c.value + std::u16string_view(c.value).size(), record.value);
  CSimpleOIDList list(0);
  list.AddItem(&record);
  // The two names differ so that the comparison shows which one is used: a set must go out with
  // the private one, here "secret".
  CSetMultiSNMP request(&list, "public", "secret");
  Bytes expected(300);
  std::string text(c.sentBytes.begin(), c.sentBytes.end());
  // The builder takes values through void pointers: an integer goes through SNMPIntegerSlot, and
  // other types as a pointer to their bytes. text must stay alive until the builder has run.
  void *slot = c.sentType == kAsnInteger ? SNMPIntegerSlot(c.sentInt) : text.data();
  expected.resize(CSNMPWrapper::BuildSetRequest(expected.data(), 300, "secret", kSysContact, c.sentType, slot,
                                                static_cast<int32_t>(c.sentBytes.size()),
                                                request.GetRequestId()));
  ClearError();
  EXPECT_EQ(Build(request), expected);
  EXPECT_EQ(TakeError(), 0u);
}

// Integers of length 2 or 4 are sent whole, and the other lengths tried send the low byte as an
// unsigned number: 1000 is 0x3E8, so E8 or 232 goes out, and -1 gives 255. Text becomes UTF-8 and
// is then cut or filled with zeros to length, which counts bytes: four letters with one umlaut
// need 5. With an empty value the bytes come from intValue, lowest first, so 0x00434241 with
// length 3 sends "ABC". An object identifier is handed to the codec as dotted text.
INSTANTIATE_TEST_SUITE_P(
    Values, CSetMultiSNMPBuildTest,
    ::testing::Values(
        SetCase{"IntegerLength0SendsTheLowByte", kAsnInteger, 1000, 0, nullptr, kAsnInteger, {}, 232},
        SetCase{"IntegerLength1SendsTheLowByte", kAsnInteger, 1000, 1, nullptr, kAsnInteger, {}, 232},
        SetCase{"IntegerLength2SendsTheValue", kAsnInteger, 1000, 2, nullptr, kAsnInteger, {}, 1000},
        SetCase{"IntegerLength4SendsTheValue", kAsnInteger, -1000, 4, nullptr, kAsnInteger, {}, -1000},
        SetCase{"IntegerLength3SendsTheLowByte", kAsnInteger, -1, 3, nullptr, kAsnInteger, {}, 255},
        SetCase{"Text", kAsnOctetString, 0, 5, u"admin", kAsnOctetString, snmp_test::TextBytes("admin"), 0},
        SetCase{"TextCutToLength", kAsnOctetString, 0, 3, u"admin", kAsnOctetString,
                snmp_test::TextBytes("adm"), 0},
        SetCase{"TextPaddedWithZeros", kAsnOctetString, 0, 4, u"ab", kAsnOctetString, {'a', 'b', 0, 0}, 0},
        SetCase{"TextAsUtf8", kAsnOctetString, 0, 5, u"B\u00FCro", kAsnOctetString,
                snmp_test::TextBytes("B\xC3\xBCro"), 0},
        SetCase{
            "RawBytesOfIntValue", kAsnOctetString, 0x00434241, 3, u"", kAsnOctetString, {'A', 'B', 'C'}, 0},
        SetCase{"RawBytesAtMostFour",
                kAsnOctetString,
                0x44434241,
                9,
                u"",
                kAsnOctetString,
                {'A', 'B', 'C', 'D'},
                0},
        SetCase{"ObjectIdentifier", kAsnObjectId, 0, 13, u"1.3.6.1.4.1.9", kAsnObjectId,
                snmp_test::TextBytes("1.3.6.1.4.1.9"), 0}),
    [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

// A null value needs neither data nor length, so its slot is nullptr with length 0. The arrays run
// in parallel, one entry per record, while oids has a null pointer more to end the list. No names
// are given, so the expected community is the default "private".
TEST(CSetMultiSNMPTest, NullValueAndSeveralVariables) {
  SimpleOID records[2] = {Record(kSysContact), Record(kSysName)};
  records[0].type = kAsnNull;
  records[1].type = kAsnInteger;
  records[1].intValue = 7;
  records[1].length = 4;
  CSimpleOIDList list(0);
  for (SimpleOID &r : records) list.AddItem(&r);
  CSetMultiSNMP request;
  request.SetList(&list);
  const char *oids[] = {kSysContact, kSysName, nullptr};
  const uint8_t types[] = {kAsnNull, kAsnInteger};
  void *values[] = {nullptr, SNMPIntegerSlot(7)};
  const int32_t lengths[] = {0, 4};
  Bytes expected(300);
  expected.resize(CSNMPWrapper::BuildSetRequestMulti(expected.data(), 300, "private", oids, types, values,
                                                     lengths, request.GetRequestId()));
  EXPECT_EQ(Build(request), expected);
}

TEST(CSetMultiSNMPTest, RefusedRecordsBuildNothingAnd14002) {
  struct Case {
    const char *name;
    int32_t type;
    int32_t length;
    const char16_t *value;
  };
  // In the last two cases the text has three characters and it is the length that is refused,
  // since a short text would be filled up with zeros to that size. A negative length is refused on
  // both paths, for text and for the raw bytes of intValue.
  const Case cases[] = {
      {"ObjectIdentifierWithoutText", kAsnObjectId, 0, u""},
      {"UnsupportedType", 0x40, 4, u"1"},
      {"NegativeTextLength", kAsnOctetString, -1, u"abc"},
      {"NegativeRawLength", kAsnOctetString, -2, u""},
      {"LengthBeyondADatagram", kAsnOctetString, 100000, u"abc"},
      {"TextTooLargeForTheBuffer", kAsnOctetString, 1700, u"abc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimpleOID record = Record(kSysContact);
    record.type = c.type;
    record.length = c.length;
    std::copy(c.value, c.value + std::u16string_view(c.value).size(), record.value);
    CSimpleOIDList list(0);
    list.AddItem(&record);
    CSetMultiSNMP request(&list, "public", "private");
    // Cleared inside the loop, so that the 14002 of one case cannot pass for that of the next.
    ClearError();
    Bytes buffer(kSnmpRequestBufferSize);
    EXPECT_LE(request.BuildRequest(buffer.data(), kSnmpRequestBufferSize), 0);
    EXPECT_EQ(TakeError(), 14002u);
  }
  CSetMultiSNMP noList;
  EXPECT_TRUE(Build(noList).empty());
}

// A set answers 1 or 0, not the type of a value as the gets do. Names are compared by position,
// and the record's OID has to be the beginning of the answered one: 1.3.6.1.2.1.1.4.0 accepts
// 1.3.6.1.2.1.1.4.0.7. The values sent back play no part, so NULLs are accepted too.
TEST(CSetMultiSNMPTest, AnswerMustNameEveryRecordsOid) {
  struct Case {
    const char *name;
    Response response;
    int32_t result;
    uint32_t error;
  };
  const Case cases[] = {
      {"SameOids", {0, {snmp_test::StrVar(kSysContact, "a"), snmp_test::IntVar(kSysName, 1)}}, 1, 0},
      {"OidWithASuffixMatches",
       {0, {snmp_test::StrVar(std::string(kSysContact) + ".7", "a"), snmp_test::IntVar(kSysName, 1)}},
       1,
       0},
      {"ValuesAreNotExamined", {0, {snmp_test::NullVar(kSysContact), snmp_test::NullVar(kSysName)}}, 1, 0},
      {"OtherOid", {0, {snmp_test::StrVar(kSysContact, "a"), snmp_test::IntVar(kSysDescr, 1)}}, 0, 14000},
      {"FewerVariables", {0, {snmp_test::StrVar(kSysContact, "a")}}, 0, 14000},
      {"AgentError",
       {0, {snmp_test::StrVar(kSysContact, "a"), snmp_test::IntVar(kSysName, 1)}, 2, 1},
       0,
       14000},
      {"AnotherRequestsAnswer",
       {99, {snmp_test::StrVar(kSysContact, "a"), snmp_test::IntVar(kSysName, 1)}},
       0,
       14000},
  };
  SimpleOID records[2] = {Record(kSysContact), Record(kSysName)};
  CSimpleOIDList list(0);
  for (SimpleOID &r : records) list.AddItem(&r);
  // One request serves all the cases, and because its id is its address, that id holds for the
  // whole loop.
  CSetMultiSNMP request(&list, "public", "private");
  // By value, since the id is written into the case and the table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    if (c.response.requestId == 0) c.response.requestId = request.GetRequestId();
    ClearError();
    EXPECT_EQ(Parse(request, c.response), c.result);
    EXPECT_EQ(TakeError(), c.error);
  }
}

// The base class returns 0 for both operations, the value its subclasses use for nothing built and
// nothing parsed. Its wrapper stays null until CreateWrapper is called.
TEST(CSNMPUtilBaseTest, BaseBuildsAndParsesNothing) {
  CSNMPUtilBase base;
  uint8_t buffer[16] = {};
  EXPECT_EQ(base.BuildRequest(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(base.ParseResponse(nullptr, nullptr), 0);
  EXPECT_EQ(base.m_pWrapper, nullptr);
  EXPECT_TRUE(base.CreateWrapper());
  EXPECT_NE(base.m_pWrapper, nullptr);
}

TEST(CSNMPUtilBaseTest, OwnedListIsDeletedWithTheObject) {
  // Lists that own records of their own: were an owned list not deleted
  // with its request, the heap would keep every one (ASan builds also
  // catch a leak or a double free here).
  constexpr int kRequests = 100;
  constexpr int kRecordsPerList = 4;
  const size_t before = test_support::HeapBytesInUse();
  for (int i = 0; i < kRequests; ++i) {
    auto *list = new CSimpleOIDList(1);
    for (int j = 0; j < kRecordsPerList; ++j) ASSERT_NE(list->AddOID(u"1.3.6.1.2.1.1.5.0"), nullptr);
    auto request = std::make_unique<CSimpleSNMP>(list, "public", "private");
    // Ownership passes with this flag and not with the constructor argument. Without it the list
    // would outlive the request, and here nobody else deletes it.
    request->m_bOwnsList = 1;
    request.reset();
  }
  const size_t after = test_support::HeapBytesInUse();
  // The limit equals the size of 100 records, while lists left behind would keep 400, so small
  // heap noise passes and a leak does not. The comparison guards the subtraction: the sizes are
  // unsigned, and a heap that shrank would wrap to a huge number.
  EXPECT_LT(after > before ? after - before : 0, kRequests * kRecordsPerList * sizeof(SimpleOID) / 4);

  // A list the request does not own outlives it, records and all.
  CSimpleOIDList kept(0);
  SimpleOID record = Record(kSysName);
  kept.AddItem(&record);
  auto request = std::make_unique<CSimpleSNMP>(&kept, "public", "private");
  request.reset();
  // Reads the list after its request is gone. The same address in the first place shows that the
  // list still refers to the caller's own record and not to a copy.
  ASSERT_EQ(kept.GetSize(), 1u);
  EXPECT_EQ(kept.GetItem(0), &record);
}

}  // namespace
