// The library's error codes and the per-thread last-error store: each
// thread has one pending code, which the caller reads once as an SVError
// (code and message text).
#pragma once

#include <v2coms/export.h>
#include <v2coms/vimormap.h>
#include <v2util/criticalresource.h>

#include <cstdint>
#include <map>
#include <memory>

// The library's own codes; never renumbered.
enum class V2Error : uint32_t {
  SnmpParse = 14000,      // an SNMPv1 response did not parse or named another variable
  SnmpParseData = 14001,  // defined for callers; no operation sets it
  SnmpFormat = 14002,     // an SNMPv1 request could not be built
  InvalidIpAddress = 14003,
  InvalidSocket = 14004,
  NoResponse = 14005,  // nothing arrived within the time-out
};

// The message of one of the library's codes.
V2COMS_API const char16_t *V2ErrorText(V2Error code);

inline constexpr size_t kErrorMessageChars = 260;

// One error: its number and message text (at most 259 characters).
struct SVError {
  uint32_t code;
  char16_t message[kErrorMessageChars];
};
static_assert(sizeof(SVError) == 524, "SVError is part of the exported layout");

// The process-wide store of each thread's pending error code. Every method
// is safe to call from any thread; a thread only sees its own code.
class V2COMS_API CErrorMap {
 public:
  // The one instance, created on first use. Never null.
  static CErrorMap *GetInstance();

  // Sets the calling thread's pending code; 0 clears it.
  void SetErrorCode(uint32_t code);

  // Takes the calling thread's pending code (reading consumes it) and
  // fills error with the code and its message: the library's own text for
  // 14000-14005, the system's text for Windows and Winsock numbers (empty
  // when there is none). With nothing pending: code 0 and the text of 0.
  void GetErrorObj(SVError &error);

  ~CErrorMap();
  CErrorMap(const CErrorMap &) = delete;
  CErrorMap &operator=(const CErrorMap &) = delete;

 private:
  CErrorMap() = default;
  int Initialize();
  // Caller holds m_VimorCriticalSection.
  bool GetErrorCode(uint32_t &code);

  CVimorMap<int32_t, SVError> m_ErrorRecords;
  std::map<uint32_t, uint32_t> m_ThreadErrors;

  static std::unique_ptr<CErrorMap> m_apErrorMap;
  static CriticalResource m_VimorCriticalSection;
};

// Base of classes that record the calling thread's last system error.
class V2COMS_API CErrorBase {
 public:
  virtual ~CErrorBase();
  // Stores the calling thread's last system error (errno, as its Windows
  // number) in the error store and returns it.
  uint32_t SetCode();
};
