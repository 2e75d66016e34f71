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

// True when the UTF-16 text equals the ANSI text (dotted OIDs are ASCII;
// anything else goes through the full conversion).
bool SameOid(const char16_t *oid, const char *ansi) {
  const size_t n = std::strlen(ansi);
  bool ascii = true;
  for (size_t i = 0; i < n; ++i) ascii = ascii && static_cast<unsigned char>(ansi[i]) < 0x80;
  if (!ascii) return CVString::FromAnsi(ansi).Compare(oid) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (oid[i] != static_cast<unsigned char>(ansi[i])) return false;
  }
  return oid[n] == 0;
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

// Reads the request-id of the answer; false (with 14000) when the answer
// does not parse. tag receives the value tag of variable 0.
bool ReadHeader(const Datagram &dgram, int32_t &requestId, int &tag) {
  tag = CSNMPWrapper::ResponseType(dgram.bytes, dgram.length, 0, &requestId, nullptr, 0);
  if (tag == -1) {
    StoreError(V2Error::SnmpParse);
    return false;
  }
  return true;
}

// The bytes of the string value of variable index, into scratch; returns
// how many are kept (at most 255), 0 when there are none or the value does
// not decode.
int ReadStringBytes(const Datagram &dgram, int index, std::vector<uint8_t> &scratch) {
  scratch.assign(std::max(kMinValueScratch, static_cast<size_t>(dgram.length) + 1), 0);
  const int count = CSNMPWrapper::ResponseData(dgram.bytes, dgram.length, index, scratch.data(),
                                               static_cast<int>(scratch.size()));
  return count < 1 ? 0 : std::min(count, kMaxValueChars);
}

// Stores n string bytes of a get answer into the record: byte for byte
// when the row is the MAC address or the bytes hold a zero byte, else as
// ANSI text. length = the characters stored.
void StoreGetString(SimpleOID &record, const uint8_t *bytes, int n) {
  std::fill(std::begin(record.value), std::end(record.value), u'\0');
  bool byteForByte = std::u16string_view(record.oid) == kMacAddressOid || std::memchr(bytes, 0, n) != nullptr;
  // ASCII reads the same either way.
  bool ascii = true;
  for (int i = 0; i < n && ascii; ++i) ascii = bytes[i] < 0x80;
  byteForByte = byteForByte || ascii;
  if (byteForByte) {
    for (int i = 0; i < n; ++i) record.value[i] = bytes[i];
    record.length = n;
    return;
  }
  const CVString text = CVString::FromAnsi(std::string_view(reinterpret_cast<const char *>(bytes), n));
  // n <= 255 bytes never make more than n UTF-16 units.
  record.length = static_cast<int32_t>(v2util::CopyToField(record.value, kSimpleValueChars, text.Str()));
}

// Fills record from variable index of a get answer; returns the tag, or -1.
int32_t FillGetRecord(SimpleOID &record, const Datagram &dgram, int index, std::vector<uint8_t> &scratch) {
  char name[kListOidBytes];
  name[0] = 0;
  const int tag = CSNMPWrapper::ResponseType(dgram.bytes, dgram.length, index, nullptr, name, sizeof(name));
  if (tag <= 0 || !SameOid(record.oid, name)) {
    // Missing (fewer variables), unparsable or another variable.
    StoreError(V2Error::SnmpParse);
    return -1;
  }
  record.type = tag;
  if (IsNumericTag(tag)) {
    int32_t number = 0;
    CSNMPWrapper::ResponseData(dgram.bytes, dgram.length, index, &number, sizeof(number));
    record.intValue = number;
    record.length = number;
    return tag;
  }
  if (tag == kAsnOctetString || tag == kAsnObjectId) {
    const int n = ReadStringBytes(dgram, index, scratch);
    StoreGetString(record, scratch.data(), n);
    return tag;
  }
  if (tag == kAsnNull) StoreError(V2Error::SnmpParse);
  return -1;
}

// Fills record from variable index of a get-next answer; returns the tag,
// or -1. stop is set when the answer did not parse at that index.
int32_t FillGetNextRecord(SimpleOID &record, const Datagram &dgram, int index, std::vector<uint8_t> &scratch,
                          bool &stop) {
  ClearRecord(record);
  char name[kListOidBytes];
  name[0] = 0;
  const int tag = CSNMPWrapper::ResponseType(dgram.bytes, dgram.length, index, nullptr, name, sizeof(name));
  stop = tag == -1;
  if (tag <= 0) return -1;  // unparsable, or fewer variables than records
  v2util::CopyToField(record.oid, kSimpleOidChars, CVString::FromAnsi(name).Str());
  record.type = tag;
  if (IsNumericTag(tag)) {
    int32_t number = 0;
    CSNMPWrapper::ResponseData(dgram.bytes, dgram.length, index, &number, sizeof(number));
    record.intValue = number;
    record.length = number;
    return tag;
  }
  if (tag == kAsnOctetString || tag == kAsnObjectId) {
    const int n = ReadStringBytes(dgram, index, scratch);
    if (n > 0) {
      // The text ends at the first zero byte; length keeps the byte count.
      const char *text = reinterpret_cast<const char *>(scratch.data());
      const size_t textBytes = strnlen(text, static_cast<size_t>(n));
      v2util::CopyToField(record.value, kSimpleValueChars,
                          CVString::FromAnsi(std::string_view(text, textBytes)).Str());
      record.length = n;
    }
    return tag;
  }
  return -1;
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
  const std::string oid = OidToAnsi(m_pList->GetItem(0)->oid, kSingleOidBytes);
  return BuildResult(
      CSNMPWrapper::BuildGetRequest(buffer, bufferSize, GetCommunity(false), oid.c_str(), GetRequestId()));
}

int32_t CSimpleSNMP::ParseResponse(RecvFromInfo *info, uint32_t *requestId) {
  const Datagram dgram = DatagramOf(info);
  if (dgram.length < 1) return 0;
  int32_t answerId = 0;
  int tag = 0;
  if (!ReadHeader(dgram, answerId, tag)) return -1;
  if (requestId) {
    *requestId = static_cast<uint32_t>(answerId);
  } else if (answerId != GetRequestId()) {
    // Somebody else's answer (a late one to an earlier request, or a
    // stray datagram): it says nothing about our variables.
    StoreError(V2Error::SnmpParse);
    return 0;
  }
  int32_t result = tag;
  if (!m_pList) return result;
  std::vector<uint8_t> scratch;
  for (size_t i = 0; i < m_pList->GetSize(); ++i) {
    result = FillGetRecord(*m_pList->GetItem(i), dgram, static_cast<int>(i), scratch);
  }
  return result;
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
  const std::string oid = OidToAnsi(start, kSingleOidBytes);
  return BuildResult(CSNMPWrapper::BuildGetNextRequest(buffer, bufferSize, GetCommunity(false), oid.c_str(),
                                                       GetRequestId()));
}

int32_t CSimpleGetNextSNMP::ParseResponse(RecvFromInfo *info, uint32_t *requestId) {
  const Datagram dgram = DatagramOf(info);
  if (dgram.length < 1) return 0;
  int32_t answerId = 0;
  int tag = 0;
  if (!ReadHeader(dgram, answerId, tag)) return -1;
  if (requestId) {
    *requestId = static_cast<uint32_t>(answerId);
  } else if (answerId != GetRequestId()) {
    StoreError(V2Error::SnmpParse);
    return 0;
  }
  int32_t result = tag;
  if (!m_pList) return result;
  std::vector<uint8_t> scratch;
  for (size_t i = 0; i < m_pList->GetSize(); ++i) {
    bool stop = false;
    result = FillGetNextRecord(*m_pList->GetItem(i), dgram, static_cast<int>(i), scratch, stop);
    if (stop) break;
  }
  return result;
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
  int tag = 0;
  if (!ReadHeader(dgram, answerId, tag)) return 0;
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
