// The library's error texts and the per-thread last-error store.
#include <v2coms/errorcodes.h>

#include <platform/current_thread.h>
#include <platform/errno_map.h>

#include <cerrno>

namespace {

// Failures are kept as bare numbers keyed by thread id and turned into text only when read. The
// first GetInstance call builds the map and loads one record for each code in this list, with its
// text from V2ErrorText. SetErrorCode then overwrites the calling thread's number, and GetErrorObj
// consumes it. A code left out of this list would get the system's text instead of the library's.
constexpr V2Error kAllCodes[] = {V2Error::SnmpParse,        V2Error::SnmpParseData, V2Error::SnmpFormat,
                                 V2Error::InvalidIpAddress, V2Error::InvalidSocket, V2Error::NoResponse};

}  // namespace

const char16_t *V2ErrorText(V2Error code) {
  switch (code) {
    case V2Error::SnmpParse:
      return u"Parse method failed to recognize SNMP response stream";
    case V2Error::SnmpParseData:
      return u"Parse method failed to recognize data in the SNMP response stream";
    case V2Error::SnmpFormat:
      return u"Format method failed on SNMP data";
    case V2Error::InvalidIpAddress:
      return u"Invalid IP address passed to socket";
    case V2Error::InvalidSocket:
      return u"Socket has invalid address, invalid socket";
    case V2Error::NoResponse:
      return u"No data available on the receive socket, printer did not respond or packet got lost on the "
             u"network";
  }
  return u"";
}

std::unique_ptr<CErrorMap> CErrorMap::m_apErrorMap;
CriticalResource CErrorMap::m_VimorCriticalSection(u"ErrorCodes");

CErrorMap::~CErrorMap() {
  m_ErrorRecords.RemoveAll();
}

CErrorMap *CErrorMap::GetInstance() {
  OwnedCriticalResource lock(m_VimorCriticalSection, __FILE__, __LINE__, true);
  if (!m_apErrorMap) {
    // The constructor is private, so std::make_unique could not call it.
    m_apErrorMap.reset(new CErrorMap());
    m_apErrorMap->Initialize();
  }
  return m_apErrorMap.get();
}

int CErrorMap::Initialize() {
  for (V2Error code : kAllCodes) {
    auto record = std::make_unique<SVError>();
    record->code = static_cast<uint32_t>(code);
    v2util::CopyToField(record->message, kErrorMessageChars, V2ErrorText(code));
    // Ownership is given up only after a successful insert; otherwise the unique_ptr frees the
    // record.
    if (m_ErrorRecords.InsertItem(static_cast<int32_t>(code), record.get())) record.release();
  }
  return 1;
}

void CErrorMap::SetErrorCode(uint32_t code) {
  OwnedCriticalResource lock(m_VimorCriticalSection, __FILE__, __LINE__, true);
  m_ThreadErrors[platform::CurrentThreadId()] = code;
}

// Zeroes the entry instead of erasing it, so a stored 0 and a missing entry both give code 0 and
// false.
bool CErrorMap::GetErrorCode(uint32_t &code) {
  auto it = m_ThreadErrors.find(platform::CurrentThreadId());
  if (it == m_ThreadErrors.end()) {
    code = 0;
    return false;
  }
  code = it->second;
  if (code == 0) return false;
  it->second = 0;
  return true;
}

void CErrorMap::GetErrorObj(SVError &error) {
  OwnedCriticalResource lock(m_VimorCriticalSection, __FILE__, __LINE__, true);
  error.code = 0;
  error.message[0] = 0;
  uint32_t code = 0;
  // The result can be ignored because code is 0 whenever it is false. A pending 14005 finds its
  // record below; 0 has none and goes on to the system text.
  GetErrorCode(code);
  if (const SVError *known = m_ErrorRecords.GetItem(static_cast<int32_t>(code))) {
    error = *known;
    return;
  }
  error.code = code;
  v2util::CopyToField(error.message, kErrorMessageChars, v2util::Widen(platform::SystemMessageText(code)));
}

CErrorBase::~CErrorBase() = default;

uint32_t CErrorBase::SetCode() {
  // errno is read first, since the locking and allocation in GetInstance could change it.
  const uint32_t code = platform::WindowsErrorFromErrno(errno);
  CErrorMap::GetInstance()->SetErrorCode(code);
  return code;
}
