// The SNMPv1 request objects: building the GetRequest, GetNextRequest and
// SetRequest datagrams of their lists and copying the answers back into
// the lists' records.
#include <v2coms/snmputil.h>

#include <v2coms/errorcodes.h>
#include <v2coms/vsocket.h>
#include <v2util/cvstring.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Scratch sizes of OID texts: one OID of a single request, and each OID
// of a list or a returned name.
constexpr size_t kSingleOidBytes = 640;
constexpr size_t kListOidBytes = 512;
// Smallest scratch buffer for a string value.
constexpr size_t kMinValueScratch = 1024;
// Characters a string value keeps (the value field without its NUL).
constexpr int32_t kMaxValueChars = static_cast<int32_t>(kSimpleValueChars) - 1;

void StoreError(V2Error code) {
  CErrorMap::GetInstance()->SetErrorCode(static_cast<uint32_t>(code));
}

bool IsNumericTag(int tag) {
  return tag == kAsnInteger || tag == kAsnCounter32 || tag == kAsnGauge32 || tag == kAsnTimeTicks;
}

// Copies a text into a fixed ANSI field, truncated to capacity - 1.
void CopyName(char *field, size_t capacity, const char *text) {
  v2util::CopyToField(field, capacity, std::string_view(text ? text : ""));
}

// The ANSI form of a record's UTF-16 OID, cut to the scratch size the
// request kind allows (with its NUL).
std::string OidToAnsi(const char16_t *oid, size_t scratchBytes) {
  // Dotted OIDs are ASCII: copied unit by unit; anything else takes the
  // full conversion.
  std::string text;
  const size_t n = v2util::U16Length(oid);
  text.reserve(n);
  for (size_t i = 0; i < n && oid[i] < 0x80; ++i) text.push_back(static_cast<char>(oid[i]));
  if (text.size() != n) text = CVString(oid).GetAsMultiByte(kCodePageAnsi);
  if (text.size() > scratchBytes - 1) text.resize(scratchBytes - 1);
  return text;
}

// The same in a buffer of its own: most OIDs are ASCII and short, so the
// common case neither converts nor allocates.
class AnsiOid {
 public:
  AnsiOid(const char16_t *oid, size_t scratchBytes) {
    // Only the first scratchBytes - 1 units can be kept; when they are
    // ASCII, so are the bytes the conversion would keep.
    const size_t limit = std::min(scratchBytes, sizeof(m_szText)) - 1;
    size_t n = 0;
    for (; oid && n < limit && oid[n] != 0; ++n) {
      if (oid[n] >= 0x80) {
        m_strConverted = OidToAnsi(oid, scratchBytes);
        m_pText = m_strConverted.c_str();
        return;
      }
      m_szText[n] = static_cast<char>(oid[n]);
    }
    m_szText[n] = 0;
    m_pText = m_szText;
  }
  AnsiOid(const AnsiOid &) = delete;
  AnsiOid &operator=(const AnsiOid &) = delete;

  const char *Text() const { return m_pText; }

 private:
  char m_szText[kSingleOidBytes];
  std::string m_strConverted;
  const char *m_pText = m_szText;
};

// True when the UTF-16 text equals the ANSI text. Dotted OIDs are ASCII
// and compared unit by unit; a text with any other byte goes through the
// full conversion (an ASCII mismatch before it decides alone: the
// conversion keeps ASCII as it is).
bool SameOid(const char16_t *oid, const char *ansi) {
  for (size_t i = 0;; ++i) {
    const auto byte = static_cast<unsigned char>(ansi[i]);
    if (byte >= 0x80) return CVString::FromAnsi(ansi).Compare(oid) == 0;
    if (oid[i] != byte) return false;
    if (byte == 0) return true;
  }
}

void ClearRecord(SimpleOID &record) {
  std::fill(std::begin(record.value), std::end(record.value), u'\0');
  record.type = 0;
  record.intValue = 0;
  record.length = 0;
}

// The bytes of one received datagram.
struct Datagram {
  const uint8_t *bytes;
  int length;
};

Datagram DatagramOf(const RecvFromInfo *info) {
  if (!info || !info->Data() || info->GetDataLength() < 1) return {nullptr, 0};
  return {reinterpret_cast<const uint8_t *>(info->Data()), info->GetDataLength()};
}

// The name and value tag of one variable of an answer, as ResponseType
// gives them.
struct VariableHead {
  int tag = 0;
  char name[kListOidBytes];  // written by ResponseType (terminated)
};

// Reads the request-id of the answer and variable 0's head (the answer's
// header is walked once for both; the name only withName); false (with
// 14000) when the answer does not parse.
bool ReadHeader(const Datagram &dgram, int32_t &requestId, VariableHead &first, bool withName = true) {
  first.name[0] = 0;
  first.tag =
      CSNMPWrapper::ResponseType(dgram.bytes, dgram.length, 0, &requestId, withName ? first.name : nullptr,
                                 withName ? static_cast<int>(sizeof(first.name)) : 0);
  if (first.tag == -1) {
    StoreError(V2Error::SnmpParse);
    return false;
  }
  return true;
}

// The head of variable index: variable 0's was read with the header, any
// other is read into other.
const VariableHead &ReadHead(const Datagram &dgram, int index, const VariableHead &first,
                             VariableHead &other) {
  if (index == 0) return first;
  other.name[0] = 0;
  other.tag =
      CSNMPWrapper::ResponseType(dgram.bytes, dgram.length, index, nullptr, other.name, sizeof(other.name));
  return other;
}

// Room for the string values of one answer: max(1024, datagram length +
// 1) bytes, so a whole value always fits. On the stack for any datagram a
// socket can receive, on the heap beyond.
class ValueScratch {
 public:
  explicit ValueScratch(const Datagram &dgram)
      : m_nSize(std::max(kMinValueScratch, static_cast<size_t>(dgram.length) + 1)) {
    if (m_nSize > sizeof(m_Local)) m_vHeap.resize(m_nSize);
  }
  ValueScratch(const ValueScratch &) = delete;
  ValueScratch &operator=(const ValueScratch &) = delete;

  uint8_t *Data() { return m_vHeap.empty() ? m_Local : m_vHeap.data(); }
  int Size() const { return static_cast<int>(m_nSize); }

 private:
  static constexpr size_t kLocalBytes = 1536;  // more than a 1472-byte datagram
  size_t m_nSize;
  uint8_t m_Local[kLocalBytes];
  std::vector<uint8_t> m_vHeap;
};

// The bytes of the string value of variable index, into scratch; returns
// how many are kept (at most 255), 0 when there are none or the value does
// not decode.
int ReadStringBytes(const Datagram &dgram, int index, ValueScratch &scratch) {
  const int count =
      CSNMPWrapper::ResponseData(dgram.bytes, dgram.length, index, scratch.Data(), scratch.Size());
  return count < 1 ? 0 : std::min(count, kMaxValueChars);
}

// Stores n string bytes of a get answer into the record: byte for byte
// when the row is the MAC address or the bytes hold a zero byte, else as
// ANSI text. length = the characters stored.
void StoreGetString(SimpleOID &record, const uint8_t *bytes, int n) {
  static_assert(sizeof(record.value) == kSimpleValueChars * sizeof(char16_t));
  std::memset(record.value, 0, sizeof(record.value));
  // Copied byte for byte on the way; ASCII reads the same either way.
  bool ascii = true;
  for (int i = 0; i < n; ++i) {
    record.value[i] = bytes[i];
    ascii = ascii && bytes[i] < 0x80;
  }
  const bool byteForByte =
      ascii || std::memchr(bytes, 0, n) != nullptr || std::u16string_view(record.oid) == kMacAddressOid;
  if (byteForByte) {
    record.length = n;
    return;
  }
  std::memset(record.value, 0, sizeof(record.value));
  const CVString text = CVString::FromAnsi(std::string_view(reinterpret_cast<const char *>(bytes), n));
  // n <= 255 bytes never make more than n UTF-16 units.
  record.length = static_cast<int32_t>(v2util::CopyToField(record.value, kSimpleValueChars, text.Str()));
}

// The number of a numeric value (INTEGER, Counter32, Gauge32, TimeTicks)
// into record, in intValue and again in length.
void StoreNumber(SimpleOID &record, const Datagram &dgram, int index) {
  int32_t number = 0;
  CSNMPWrapper::ResponseData(dgram.bytes, dgram.length, index, &number, sizeof(number));
  record.intValue = number;
  record.length = number;
}

// Fills record from variable index of a get answer, whose head is given;
// returns the tag, or -1. Every record of a get is read (stop stays unset).
int32_t FillGetRecord(SimpleOID &record, const Datagram &dgram, int index, const VariableHead &head,
                      ValueScratch &scratch, bool &) {
  const int tag = head.tag;
  if (tag <= 0 || !SameOid(record.oid, head.name)) {
    // Missing (fewer variables), unparsable or another variable.
    StoreError(V2Error::SnmpParse);
    return -1;
  }
  record.type = tag;
  if (IsNumericTag(tag)) {
    StoreNumber(record, dgram, index);
    return tag;
  }
  if (tag == kAsnOctetString || tag == kAsnObjectId) {
    const int n = ReadStringBytes(dgram, index, scratch);
    StoreGetString(record, scratch.Data(), n);
    return tag;
  }
  if (tag == kAsnNull) StoreError(V2Error::SnmpParse);
  return -1;
}

// Fills record from variable index of a get-next answer, whose head is
// given; returns the tag, or -1. stop is set when the answer did not parse
// at that index.
int32_t FillGetNextRecord(SimpleOID &record, const Datagram &dgram, int index, const VariableHead &head,
                          ValueScratch &scratch, bool &stop) {
  ClearRecord(record);
  const int tag = head.tag;
  stop = tag == -1;
  if (tag <= 0) return -1;  // unparsable, or fewer variables than records
  v2util::CopyToField(record.oid, kSimpleOidChars, CVString::FromAnsi(head.name).Str());
  record.type = tag;
  if (IsNumericTag(tag)) {
    StoreNumber(record, dgram, index);
    return tag;
  }
  if (tag == kAsnOctetString || tag == kAsnObjectId) {
    const int n = ReadStringBytes(dgram, index, scratch);
    if (n > 0) {
      // The text ends at the first zero byte; length keeps the byte count.
      const char *text = reinterpret_cast<const char *>(scratch.Data());
      const size_t textBytes = strnlen(text, static_cast<size_t>(n));
      v2util::CopyToField(record.value, kSimpleValueChars,
                          CVString::FromAnsi(std::string_view(text, textBytes)).Str());
      record.length = n;
    }
    return tag;
  }
  return -1;
}

// Reads a get or get-next answer into the records of list, each filled by
// fill, which may end the reading with stop. Returns 0 for an empty
// datagram or somebody else's answer (a late one to an earlier request,
// or a stray datagram: it says nothing about our variables; 14000), -1 for
// one that does not parse, else the last filled record's result (variable
// 0's tag without a list). With requestId the answer's id is handed out
// instead of checked against ownId.
int32_t ParseAnswer(RecvFromInfo *info, int32_t ownId, uint32_t *requestId, CSimpleOIDList *list,
                    int32_t (*fill)(SimpleOID &record, const Datagram &dgram, int index,
                                    const VariableHead &head, ValueScratch &scratch, bool &stop)) {
  const Datagram dgram = DatagramOf(info);
  if (dgram.length < 1) return 0;
  int32_t answerId = 0;
  VariableHead first;
  if (!ReadHeader(dgram, answerId, first)) return -1;
  if (requestId) {
    *requestId = static_cast<uint32_t>(answerId);
  } else if (answerId != ownId) {
    StoreError(V2Error::SnmpParse);
    return 0;
  }
  int32_t result = first.tag;
  if (!list) return result;
  ValueScratch scratch(dgram);
  VariableHead other;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    bool stop = false;
    const int index = static_cast<int>(i);
    result = fill(*list->GetItem(i), dgram, index, ReadHead(dgram, index, first, other), scratch, stop);
    if (stop) break;
  }
  return result;
}

// A finished build: a result of 0 or less is a build failure (14002).
int32_t BuildResult(int result) {
  if (result <= 0) StoreError(V2Error::SnmpFormat);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// CUtilBase, CSNMPUtilBase

CUtilBase::~CUtilBase() = default;

CSNMPUtilBase::CSNMPUtilBase()
    : m_pList(nullptr),
      m_bOwnsList(0),
      m_szPublicCommunity{},
      m_szPrivateCommunity{},
      m_bCommunityNamesSet(0) {}

CSNMPUtilBase::CSNMPUtilBase(CSimpleOIDList *list, const char *publicCommunity, const char *privateCommunity)
    : m_pList(list), m_bOwnsList(0), m_szPublicCommunity{}, m_szPrivateCommunity{}, m_bCommunityNamesSet(1) {
  CopyName(m_szPublicCommunity, kCommunityChars, publicCommunity);
  CopyName(m_szPrivateCommunity, kCommunityChars, privateCommunity);
}

CSNMPUtilBase::~CSNMPUtilBase() {
  // The one place a list is owned: a caller that set m_bOwnsList handed
  // its heap list over.
  if (m_bOwnsList != 0) delete m_pList;
}

int32_t CSNMPUtilBase::BuildRequest(uint8_t *, int32_t) {
  return 0;
}

int32_t CSNMPUtilBase::ParseResponse(RecvFromInfo *, uint32_t *) {
  return 0;
}

bool CSNMPUtilBase::CreateWrapper() {
  CSNMPWrapper *wrapper = m_bCommunityNamesSet == 1
                              ? new (std::nothrow) CSNMPWrapper(m_szPublicCommunity, m_szPrivateCommunity)
                              : new (std::nothrow) CSNMPWrapper();
  m_pWrapper.reset(wrapper);
  return wrapper != nullptr;
}

void CSNMPUtilBase::SetCommunityNames(const char *publicCommunity, const char *privateCommunity) {
  CopyName(m_szPublicCommunity, kCommunityChars, publicCommunity);
  CopyName(m_szPrivateCommunity, kCommunityChars, privateCommunity);
  m_bCommunityNamesSet = 1;
  CreateWrapper();
}

int32_t CSNMPUtilBase::GetRequestId() const {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
}

const char *CSNMPUtilBase::GetCommunity(bool isSet) const {
  if (m_bCommunityNamesSet == 1) return isSet ? m_szPrivateCommunity : m_szPublicCommunity;
  return isSet ? kDefaultPrivateCommunity : kDefaultPublicCommunity;
}

// ---------------------------------------------------------------------------
// CSimpleSNMP: single get, and the get parse shared with the multiple get

CSimpleSNMP::CSimpleSNMP() {
  CreateWrapper();
}

CSimpleSNMP::CSimpleSNMP(CSimpleOIDList *list, const char *publicCommunity, const char *privateCommunity)
    : CSNMPUtilBase(list, publicCommunity, privateCommunity) {
  CreateWrapper();
}

CSimpleSNMP::~CSimpleSNMP() = default;

int32_t CSimpleSNMP::BuildRequest(uint8_t *buffer, int32_t bufferSize) {
  if (!m_pList || m_pList->GetSize() != 1) return 0;
  const AnsiOid oid(m_pList->GetItem(0)->oid, kSingleOidBytes);
  return BuildResult(
      CSNMPWrapper::BuildGetRequest(buffer, bufferSize, GetCommunity(false), oid.Text(), GetRequestId()));
}

int32_t CSimpleSNMP::ParseResponse(RecvFromInfo *info, uint32_t *requestId) {
  return ParseAnswer(info, GetRequestId(), requestId, m_pList, FillGetRecord);
}

// ---------------------------------------------------------------------------
// CSimpleMultiSNMP

CSimpleMultiSNMP::CSimpleMultiSNMP() = default;

CSimpleMultiSNMP::CSimpleMultiSNMP(CSimpleOIDList *list, const char *publicCommunity,
                                   const char *privateCommunity)
    : CSimpleSNMP(list, publicCommunity, privateCommunity) {}

CSimpleMultiSNMP::~CSimpleMultiSNMP() = default;

int32_t CSimpleMultiSNMP::BuildRequest(uint8_t *buffer, int32_t bufferSize) {
  if (!m_pList) return 0;
  try {
    std::vector<std::string> texts;
    std::vector<const char *> oids;
    texts.reserve(m_pList->GetSize());
    for (size_t i = 0; i < m_pList->GetSize(); ++i)
      texts.push_back(OidToAnsi(m_pList->GetItem(i)->oid, kListOidBytes));
    for (const std::string &text : texts) oids.push_back(text.c_str());
    oids.push_back(nullptr);
    return BuildResult(CSNMPWrapper::BuildGetRequestMulti(buffer, bufferSize, GetCommunity(false),
                                                          oids.data(), GetRequestId()));
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

// ---------------------------------------------------------------------------
// CSimpleGetNextSNMP

CSimpleGetNextSNMP::CSimpleGetNextSNMP() : m_szStartOID{} {}

CSimpleGetNextSNMP::CSimpleGetNextSNMP(const char16_t *startOid, CSimpleOIDList *list) : m_szStartOID{} {
  m_pList = list;
  // This form works without a codec object.
  m_pWrapper.reset();
  v2util::CopyToField(m_szStartOID, kSimpleOidChars, startOid ? std::u16string_view(startOid) : u"");
}

CSimpleGetNextSNMP::CSimpleGetNextSNMP(const char16_t *startOid, CSimpleOIDList *list,
                                       const char *publicCommunity, const char *privateCommunity)
    : CSimpleSNMP(list, publicCommunity, privateCommunity), m_szStartOID{} {
  v2util::CopyToField(m_szStartOID, kSimpleOidChars, startOid ? std::u16string_view(startOid) : u"");
}

CSimpleGetNextSNMP::~CSimpleGetNextSNMP() = default;

int32_t CSimpleGetNextSNMP::BuildRequest(uint8_t *buffer, int32_t bufferSize) {
  const char16_t *start = nullptr;
  if (m_pList && m_pList->GetSize() == 1 && m_pList->GetItem(0)->oid[0] != 0) {
    start = m_pList->GetItem(0)->oid;
    if (m_szStartOID[0] == 0) v2util::CopyToField(m_szStartOID, kSimpleOidChars, start);
  } else if (m_szStartOID[0] != 0) {
    start = m_szStartOID;
  } else {
    return 0;
  }
  const AnsiOid oid(start, kSingleOidBytes);
  return BuildResult(
      CSNMPWrapper::BuildGetNextRequest(buffer, bufferSize, GetCommunity(false), oid.Text(), GetRequestId()));
}

int32_t CSimpleGetNextSNMP::ParseResponse(RecvFromInfo *info, uint32_t *requestId) {
  return ParseAnswer(info, GetRequestId(), requestId, m_pList, FillGetNextRecord);
}

// ---------------------------------------------------------------------------
// CSetMultiSNMP

namespace {

// The value texts and bytes of one set request, kept alive until the
// message is built.
struct SetValues {
  std::vector<std::string> oids;
  std::vector<std::string> bytes;
};

// The INTEGER actually sent for a record: the whole value for widths 2 and
// 4, else its low byte taken unsigned.
int32_t IntegerByWidth(int32_t value, int32_t width) {
  if (width == 2 || width == 4) return value;
  return static_cast<int32_t>(static_cast<uint8_t>(value & 0xFF));
}

// Fills slot i of the attribute array from record. False when the record
// cannot be sent (the build then fails).
bool PrepareSetVariable(const SimpleOID &record, size_t i, CSNMPAttributesArray &attrs, SetValues &store) {
  const uint8_t type = static_cast<uint8_t>(record.type & 0xFF);
  store.oids[i] = OidToAnsi(record.oid, kListOidBytes);
  attrs.oids[i] = store.oids[i].data();
  attrs.types[i] = type;
  attrs.lengths[i] = record.length;
  attrs.values[i] = nullptr;
  const bool hasText = record.value[0] != 0;
  switch (type) {
    case kAsnInteger:
      attrs.values[i] = SNMPIntegerSlot(IntegerByWidth(record.intValue, record.length));
      return true;
    case kAsnNull:
      return true;
    case kAsnOctetString:
    case kAsnObjectId: {
      // A length that is negative or cannot fit a datagram is no byte
      // count; an OID without text would be no OID at all.
      if (record.length < 0 || record.length > kSnmpRequestBufferSize) return false;
      if (type == kAsnObjectId && !hasText) return false;
      std::string &bytes = store.bytes[i];
      if (hasText) {
        const std::string text = CVString(record.value).GetAsMultiByte(kCodePageAnsi);
        bytes.assign(static_cast<size_t>(record.length), '\0');
        std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
      } else {
        // Raw bytes of intValue, least significant first.
        const size_t n = std::min<size_t>(static_cast<size_t>(record.length), sizeof(record.intValue));
        uint8_t raw[sizeof(record.intValue)];
        const uint32_t value = static_cast<uint32_t>(record.intValue);
        for (size_t b = 0; b < sizeof(raw); ++b) raw[b] = static_cast<uint8_t>(value >> (8 * b));
        bytes.assign(reinterpret_cast<const char *>(raw), n);
        attrs.lengths[i] = static_cast<int32_t>(n);
      }
      attrs.values[i] = bytes.data();
      return true;
    }
    default:
      return false;  // the codec has no encoding for it
  }
}

}  // namespace

CSetMultiSNMP::CSetMultiSNMP() = default;

CSetMultiSNMP::CSetMultiSNMP(CSimpleOIDList *list, const char *publicCommunity, const char *privateCommunity)
    : CSimpleSNMP(list, publicCommunity, privateCommunity) {}

CSetMultiSNMP::~CSetMultiSNMP() = default;

int32_t CSetMultiSNMP::BuildRequest(uint8_t *buffer, int32_t bufferSize) {
  if (!m_pList) return 0;
  try {
    const size_t count = m_pList->GetSize();
    CSNMPAttributesArray attrs(static_cast<int32_t>(count));
    SetValues store;
    store.oids.resize(count);
    store.bytes.resize(count);
    for (size_t i = 0; i < count; ++i) {
      if (!PrepareSetVariable(*m_pList->GetItem(i), i, attrs, store)) return BuildResult(-1);
    }
    return BuildResult(
        CSNMPWrapper::BuildSetRequestMulti(buffer, bufferSize, GetCommunity(true), &attrs, GetRequestId()));
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

int32_t CSetMultiSNMP::ParseResponse(RecvFromInfo *info, uint32_t *requestId) {
  const Datagram dgram = DatagramOf(info);
  if (dgram.length < 1) return 0;
  int32_t answerId = 0;
  VariableHead first;
  if (!ReadHeader(dgram, answerId, first, false)) return 0;
  if (requestId) *requestId = static_cast<uint32_t>(answerId);
  if (answerId != GetRequestId()) {
    StoreError(V2Error::SnmpParse);
    return 0;
  }
  if (!m_pList) return 1;
  for (size_t i = 0; i < m_pList->GetSize(); ++i) {
    // The agent may name the variable with more arcs than were sent: the
    // answer's OID only has to contain the record's.
    char name[kSingleOidBytes];
    name[0] = 0;
    const int varTag = CSNMPWrapper::ResponseType(dgram.bytes, dgram.length, static_cast<int>(i), nullptr,
                                                  name, sizeof(name));
    const CVString answered = CVString::FromAnsi(name);
    if (varTag <= 0 || answered.Find(m_pList->GetItem(i)->oid) < 0) {
      StoreError(V2Error::SnmpParse);
      return 0;
    }
  }
  return 1;
}
