// CSNMPTransaction: reading and writing printer variables. It finds which
// SNMP version and security a device answers to (trying them in a fixed
// order), remembers it per device in memory and in the registry,
// serialises all SNMPv3 work of the machine behind one named mutex and
// honours a caller's stop event between attempts.
#pragma once

#include <v2coms/errorcodes.h>
#include <v2coms/export.h>
#include <v2coms/ipaddress.h>
#include <v2coms/snmprecords.h>
#include <v2coms/snmputil.h>
#include <v2coms/vimormap.h>
#include <v2coms/vmrsnmpv3.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <memory>

class CSNMPMediator;
class VMutex;

// Registry key of the per-device versions (value name: the device text as
// given; data: the version, 4 bytes little-endian, REG_BINARY), under
// HKEY_CURRENT_USER, or HKEY_LOCAL_MACHINE inside the print spooler.
inline constexpr const char16_t *kSnmpVersionRegistryKey = u"Software\\Vimor\\utility\\snmp";
// The machine-wide mutex that serialises every SNMPv3 exchange.
inline constexpr const char16_t *kSnmpV3MutexName = u"V_SNMPV3_MUTEX";

// One transaction object is used by one thread at a time. Its SNMPv1
// exchanges use its own socket; its SNMPv3 exchanges are serialised with
// those of every thread and process of the machine.
//
// Exchanges: the two-argument forms find the version themselves and
// answer 1 (success) or 0; the forms with an explicit version use that
// version only and answer kSnmpSuccess, kSnmpTryAnother (no answer, or the
// attempt could not be made: another version may work) or kSnmpStop (the
// device answered in this version but the request did not succeed).
// Each clears the calling thread's error code first; an SNMPv1 exchange
// consumes the code it caused to choose its answer, so after a probing
// call GetLastError usually yields 0. SNMPv3 failures set no code.
//
// Version probing (two-argument forms): a blank device or a null record or
// list gives 0. The device's version (memory, then the registry) is tried
// first when known: success gives 1, kSnmpStop gives 0. Then every version
// of the probe order except that one, while the stop event is not set:
// kSnmpStop ends with 0, success gives 1. A successful or answered SNMPv1
// exchange stores 0 for the device; a successful SNMPv3 exchange stores its
// variant.
class V2COMS_API CSNMPTransaction {
 public:
  // The kinds of cached SNMPv1 request objects.
  enum UtilityObjectID : int32_t {
    UTILITY_SIMPLE_GET = 0,  // CSimpleSNMP
    UTILITY_MULTI_GET = 1,   // CSimpleMultiSNMP
    UTILITY_SET_MULTI = 4,   // CSetMultiSNMP
  };

  // Answers of the forms with an explicit version.
  static constexpr uint32_t kSnmpSuccess = 1;
  static constexpr uint32_t kSnmpTryAnother = 0xFFFFFFFFu;  // -1
  static constexpr uint32_t kSnmpStop = 0xFFFFFFFEu;        // -2

  // How long, at most, an exchange waits for the SNMPv3 mutex: 101 waits
  // of 100 ms.
  static constexpr uint32_t kMutexWaitMs = 100;
  static constexpr int kMutexWaits = 101;

  // stopEvent: null, or the caller's stop event as an opaque handle (a
  // platform::Event inside the library); when it is set, no further
  // attempt is made. The object does not own it; it must outlive the
  // object. To give neither a stop event nor a mediator, construct with no
  // argument (a bare nullptr would be ambiguous).
  explicit CSNMPTransaction(void *stopEvent = nullptr);
  // Uses mediator (already initialised, not owned) for SNMPv1; a null
  // mediator is made on demand and owned.
  explicit CSNMPTransaction(CSNMPMediator *mediator);
  // No stop event; both community texts copied (null is empty, truncated
  // to 639 characters) and used instead of "public" and "private".
  CSNMPTransaction(const char *publicCommunity, const char *privateCommunity);
  ~CSNMPTransaction();
  CSNMPTransaction(const CSNMPTransaction &) = delete;
  CSNMPTransaction &operator=(const CSNMPTransaction &) = delete;

  // False when either text is null or empty; otherwise reads the device's
  // version from the registry, sets the texts and returns true.
  bool initialize(const CVString &device, const char *publicCommunity, const char *privateCommunity);
  // The same without the registry read.
  bool initialize(const char *publicCommunity, const char *privateCommunity);
  // Copies both texts (null is empty; truncated to 639 characters) and uses
  // them from now on. Request objects already made keep their texts.
  void setCommunityNames(const char *publicCommunity, const char *privateCommunity);

  // Sets the probe order of the process: 2 gives 0, 2, 1; 1 gives 0, 1, 2;
  // any other value only makes SNMPv1 first. Meant to be called once before
  // exchanges start; not synchronised.
  static void SetSNMPV3AuthProtocolDefault(SNMP_VERSION_SUPPORTED version);
  // The probe order of the process.
  static void GetProbeOrder(SNMP_VERSION_SUPPORTED (&order)[3]);

  // Takes the calling thread's pending error (CErrorMap::GetErrorObj).
  void GetLastError(SVError &error);
  // Forgets the device's version: writes SNMP_VERSION_UNKNOWN for it unless
  // the object's current version already is SNMP_VERSION_UNKNOWN.
  void ClearSnmpVersion(const CVString &device);
  // The version of the device last looked up (after a successful probing
  // call, the one that worked). For diagnostics.
  SNMP_VERSION_SUPPORTED GetSnmpVersion() const { return m_eSnmpVersion; }

  // Get of one variable.
  int ExecuteOneOID(const CVString &device, SimpleOID *record);
  uint32_t ExecuteOneOID(const CVString &device, SimpleOID *record, SNMP_VERSION_SUPPORTED version);
  // Get of every variable of the list in one request.
  int ExecuteMultOID(const CVString &device, CSimpleOIDList *list);
  uint32_t ExecuteMultOID(const CVString &device, CSimpleOIDList *list, SNMP_VERSION_SUPPORTED version);
  int ExecuteMultOID(const CVString &device, MultiSimpleObject *records);
  // Get of the entries' OIDs; on success each entry's intOut, when set,
  // receives the number, otherwise its textOut (textChars > 0) the text,
  // truncated to textChars - 1 characters.
  int ExecuteMultOID(const CVString &device, OIDMultiValuePair *pairs);
  // Get-next of one variable: the record receives the variable that follows
  // startOid (SNMPv1) or its own oid (SNMPv3), with that variable's name.
  int ExecuteGetNextOID(const CVString &device, const char16_t *startOid, SimpleOID *record);
  uint32_t ExecuteGetNextOID(const CVString &device, const char16_t *startOid, SimpleOID *record,
                             SNMP_VERSION_SUPPORTED version);
  // Only prepares the SNMPv1 socket for the device's address family; sends
  // nothing and returns 0.
  int ExecuteGetMultiNextOID(const CVString &device, const char16_t *startOid, CSimpleOIDList *list);
  // Set of every variable of the list in one request.
  int ExecuteSetMultiOID(const CVString &device, CSimpleOIDList *list);
  uint32_t ExecuteSetMultiOID(const CVString &device, CSimpleOIDList *list, SNMP_VERSION_SUPPORTED version);
  int ExecuteSetMultiOID(const CVString &device, MultiSimpleObject *records);
  int ExecuteSetOneOID(const CVString &device, SimpleOID *record);

 private:
  class V3MutexHold;

  uint32_t ExecuteV1(const CVString &device, bool succeeded);
  template <typename Operation>
  uint32_t ExecuteV3(const CVString &device, SNMP_VERSION_SUPPORTED version, const SimpleOID *nullChecked,
                     Operation operation);
  template <typename Exchange>
  int Probe(const CVString &device, Exchange exchange);

  bool Execute(const CVString &device, CSNMPUtilBase *request);
  bool Execute(const CVString &device, CSimpleOIDList *list, UtilityObjectID id);
  int InitializeLocalMediator(IP_VERSION version);
  SNMP_VERSION_SUPPORTED probeForSnmpVersion(const CVString &device);
  SNMP_VERSION_SUPPORTED getSnmpVersion(const CVString &device);
  int setSnmpVersion(const CVString &device, SNMP_VERSION_SUPPORTED version);
  bool InitV3(SNMP_VERSION_SUPPORTED version);
  static bool AcquireV3ThreadsafeMutex(VMutex &mutex);
  bool DoInitialize(const char *publicCommunity, const char *privateCommunity);
  bool StopEventSignaled() const;

  std::unique_ptr<CVmrSNMPV3> m_pSNMPV3;
  CSNMPMediator *m_pMediator;
  int32_t m_bOwnsMediator;
  std::unique_ptr<CSNMPMediator> m_upOwnedMediator;  // the mediator when owned
  CVimorMap<UtilityObjectID, CSNMPUtilBase> m_UtilityObjects;
  SNMP_VERSION_SUPPORTED m_eSnmpVersion;
  char16_t m_szLastHost[260];
  void *m_hStopEvent;
  char m_szPublicCommunity[kCommunityChars];
  char m_szPrivateCommunity[kCommunityChars];
  uint8_t m_bCommunityNamesSet;
  // The SNMPv3 mutex, opened by the object's first SNMPv3 exchange and kept
  // (opening it costs as much as taking it).
  std::unique_ptr<VMutex> m_upV3Mutex;

  static SNMP_VERSION_SUPPORTED m_ProbeOrder[3];
};
