// CSNMPTransaction: version probing, the per-device version cache (memory
// and registry), SNMPv1 exchanges through cached request objects and the
// mediator, SNMPv3 exchanges under the machine-wide mutex.
#include <v2coms/snmptransaction.h>

#include "snmptransaction_internal.h"

#include <v2coms/ipaddress.h>
#include <v2coms/snmpmediator.h>
#include <v2util/bytebuffer.h>
#include <v2util/drivercontext.h>
#include <v2util/registrykey.h>
#include <v2util/vmutex.h>

#include <platform/crypto_api.h>
#include <platform/event.h>

#include <atomic>
#include <cstring>
#include <exception>

namespace {

// OpenSSL 1.0.2j, the oldest crypto library the SNMPv3 security accepts.
constexpr unsigned long kMinCryptoVersion = 0x100020AFUL;
constexpr size_t kLastHostChars = 260;
constexpr size_t kVersionBytes = 4;

std::atomic<snmp_detail::SnmpV3MutexObserver> g_mutexObserver{nullptr};
std::atomic<void *> g_mutexObserverContext{nullptr};

void NotifyMutexObserver(bool held) {
  if (snmp_detail::SnmpV3MutexObserver observer = g_mutexObserver.load()) {
    observer(g_mutexObserverContext.load(), held);
  }
}

// net-snmp's SNMPv3 security uses the process's libcrypto; it is usable
// when it is present and recent enough. Checked once per process.
bool CryptoLibraryUsable() {
  static const bool usable = [] {
    const platform::CryptoApi *crypto = platform::CryptoOrNull();
    return crypto != nullptr && crypto->OpenSSL_version_num() >= kMinCryptoVersion;
  }();
  return usable;
}

// The hive of the version cache: the machine's inside the print spooler.
HKEY CacheHive() {
  return DriverLoadedContext::IsSpoolerContext() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The version stored for device under an open key; SNMP_VERSION_UNKNOWN
// when there is none or it is not 4 bytes.
SNMP_VERSION_SUPPORTED ReadStoredVersion(const RegistryKey &key, const CVString &device) {
  try {
    const ByteBuffer stored = key.GetBytesValue(device);
    if (stored.getDword() != kVersionBytes) return SNMP_VERSION_UNKNOWN;
    const uint8_t *bytes = stored.getLpbyte();
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<SNMP_VERSION_SUPPORTED>(static_cast<int32_t>(value));
  } catch (const std::exception &) {
    return SNMP_VERSION_UNKNOWN;
  }
}

void CopyCommunity(char *field, const char *text) {
  v2util::CopyToField(field, kCommunityChars, text ? text : "");
}

}  // namespace

SNMP_VERSION_SUPPORTED CSNMPTransaction::m_ProbeOrder[3] = {SNMP_VERSION_1, SNMP_VERSION_3_SHA,
                                                            SNMP_VERSION_3_MD5};

// Holds the SNMPv3 mutex for a scope (after a successful wait).
class CSNMPTransaction::V3MutexHold {
 public:
  explicit V3MutexHold(VMutex &mutex) : m_mutex(mutex) { NotifyMutexObserver(true); }
  ~V3MutexHold() {
    NotifyMutexObserver(false);
    m_mutex.Release();
  }
  V3MutexHold(const V3MutexHold &) = delete;
  V3MutexHold &operator=(const V3MutexHold &) = delete;

 private:
  VMutex &m_mutex;
};

// ---------------------------------------------------------------------------
// Construction and set-up

CSNMPTransaction::CSNMPTransaction(void *stopEvent)
    : m_pMediator(nullptr),
      m_bOwnsMediator(1),
      m_eSnmpVersion(SNMP_VERSION_UNKNOWN),
      m_szLastHost{},
      m_hStopEvent(stopEvent),
      m_szPublicCommunity{},
      m_szPrivateCommunity{},
      m_bCommunityNamesSet(0) {}

CSNMPTransaction::CSNMPTransaction(CSNMPMediator *mediator) : CSNMPTransaction(static_cast<void *>(nullptr)) {
  m_pMediator = mediator;
  m_bOwnsMediator = mediator ? 0 : 1;
}

CSNMPTransaction::CSNMPTransaction(const char *publicCommunity, const char *privateCommunity)
    : CSNMPTransaction(static_cast<void *>(nullptr)) {
  setCommunityNames(publicCommunity, privateCommunity);
}

CSNMPTransaction::~CSNMPTransaction() {
  m_UtilityObjects.RemoveAll();
  m_pSNMPV3.reset();
  m_upV3Mutex.reset();
}

bool CSNMPTransaction::initialize(const CVString &device, const char *publicCommunity,
                                  const char *privateCommunity) {
  if (!publicCommunity || !*publicCommunity || !privateCommunity || !*privateCommunity) return false;
  probeForSnmpVersion(device);
  return DoInitialize(publicCommunity, privateCommunity);
}

bool CSNMPTransaction::initialize(const char *publicCommunity, const char *privateCommunity) {
  if (!publicCommunity || !*publicCommunity || !privateCommunity || !*privateCommunity) return false;
  return DoInitialize(publicCommunity, privateCommunity);
}

bool CSNMPTransaction::DoInitialize(const char *publicCommunity, const char *privateCommunity) {
  setCommunityNames(publicCommunity, privateCommunity);
  return true;
}

void CSNMPTransaction::setCommunityNames(const char *publicCommunity, const char *privateCommunity) {
  CopyCommunity(m_szPublicCommunity, publicCommunity);
  CopyCommunity(m_szPrivateCommunity, privateCommunity);
  m_bCommunityNamesSet = 1;
}

void CSNMPTransaction::SetSNMPV3AuthProtocolDefault(SNMP_VERSION_SUPPORTED version) {
  m_ProbeOrder[0] = SNMP_VERSION_1;
  if (version == SNMP_VERSION_3_MD5) {
    m_ProbeOrder[1] = SNMP_VERSION_3_MD5;
    m_ProbeOrder[2] = SNMP_VERSION_3_SHA;
  } else if (version == SNMP_VERSION_3_SHA) {
    m_ProbeOrder[1] = SNMP_VERSION_3_SHA;
    m_ProbeOrder[2] = SNMP_VERSION_3_MD5;
  }
}

void CSNMPTransaction::GetProbeOrder(SNMP_VERSION_SUPPORTED (&order)[3]) {
  for (int i = 0; i < 3; ++i) order[i] = m_ProbeOrder[i];
}

void CSNMPTransaction::GetLastError(SVError &error) {
  CErrorMap::GetInstance()->GetErrorObj(error);
}

void CSNMPTransaction::ClearSnmpVersion(const CVString &device) {
  setSnmpVersion(device, SNMP_VERSION_UNKNOWN);
}

// ---------------------------------------------------------------------------
// Probing and the two kinds of exchange

template <typename Exchange>
int CSNMPTransaction::Probe(const CVString &device, Exchange exchange) {
  const SNMP_VERSION_SUPPORTED known = getSnmpVersion(device);
  if (known != SNMP_VERSION_UNKNOWN) {
    const uint32_t result = exchange(known);
    if (result == kSnmpSuccess) return 1;
    if (result == kSnmpStop) return 0;
  }
  for (SNMP_VERSION_SUPPORTED version : m_ProbeOrder) {
    if (StopEventSignaled()) break;
    if (version == known) continue;
    const uint32_t result = exchange(version);
    if (result == kSnmpStop) break;
    if (result == kSnmpSuccess) return 1;
  }
  return 0;
}

// The answer of an SNMPv1 exchange. The thread's code is taken (and so
// cleared) to tell an unacceptable answer (14000: agent error-status, other
// variable, NULL value), after which no other version is worth trying, from
// no answer at all.
uint32_t CSNMPTransaction::ExecuteV1(const CVString &device, bool succeeded) {
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
  if (succeeded) {
    setSnmpVersion(device, SNMP_VERSION_1);
    return kSnmpSuccess;
  }
  if (error.code == static_cast<uint32_t>(V2Error::SnmpParse)) {
    setSnmpVersion(device, SNMP_VERSION_1);
    return kSnmpStop;
  }
  return kSnmpTryAnother;
}

// One SNMPv3 exchange: under the machine-wide mutex (held across the
// crypto check, the adapter set-up and the exchange), the adapter's
// operation. A single get or get-next whose value came back as type 5 (no
// such object or instance, end of view) answers kSnmpStop.
template <typename Operation>
uint32_t CSNMPTransaction::ExecuteV3(const CVString &device, SNMP_VERSION_SUPPORTED version,
                                     const SimpleOID *nullChecked, Operation operation) {
  if (!m_upV3Mutex || !m_upV3Mutex->IsValid()) m_upV3Mutex = std::make_unique<VMutex>(kSnmpV3MutexName);
  VMutex &mutex = *m_upV3Mutex;
  if (!AcquireV3ThreadsafeMutex(mutex)) return kSnmpTryAnother;
  V3MutexHold hold(mutex);
  if (!InitV3(version)) return kSnmpTryAnother;
  if (!operation(*m_pSNMPV3)) return kSnmpTryAnother;
  setSnmpVersion(device, version);
  if (nullChecked && nullChecked->type == kAsnNull) return kSnmpStop;
  return kSnmpSuccess;
}

// ---------------------------------------------------------------------------
// The exchanges

int CSNMPTransaction::ExecuteOneOID(const CVString &device, SimpleOID *record) {
  if (device.IsBlank() || !record) return 0;
  return Probe(device,
               [&](SNMP_VERSION_SUPPORTED version) { return ExecuteOneOID(device, record, version); });
}

uint32_t CSNMPTransaction::ExecuteOneOID(const CVString &device, SimpleOID *record,
                                         SNMP_VERSION_SUPPORTED version) {
  if (StopEventSignaled()) return kSnmpTryAnother;
  CErrorMap::GetInstance()->SetErrorCode(0);
  switch (version) {
    case SNMP_VERSION_1: {
      CSimpleOIDList list(0);
      list.AddItem(record);
      return ExecuteV1(device, Execute(device, &list, UTILITY_SIMPLE_GET));
    }
    case SNMP_VERSION_3_SHA:
    case SNMP_VERSION_3_MD5:
      return ExecuteV3(device, version, record,
                       [&](CVmrSNMPV3 &adapter) { return adapter.getOneOID(device, record); });
    default:
      return kSnmpTryAnother;
  }
}

int CSNMPTransaction::ExecuteMultOID(const CVString &device, CSimpleOIDList *list) {
  if (device.IsBlank() || !list) return 0;
  return Probe(device, [&](SNMP_VERSION_SUPPORTED version) { return ExecuteMultOID(device, list, version); });
}

uint32_t CSNMPTransaction::ExecuteMultOID(const CVString &device, CSimpleOIDList *list,
                                          SNMP_VERSION_SUPPORTED version) {
  if (StopEventSignaled()) return kSnmpTryAnother;
  CErrorMap::GetInstance()->SetErrorCode(0);
  switch (version) {
    case SNMP_VERSION_1:
      return ExecuteV1(device, Execute(device, list, UTILITY_MULTI_GET));
    case SNMP_VERSION_3_SHA:
    case SNMP_VERSION_3_MD5:
      return ExecuteV3(device, version, nullptr,
                       [&](CVmrSNMPV3 &adapter) { return adapter.getMultipleOIDs(device, list); });
    default:
      return kSnmpTryAnother;
  }
}

int CSNMPTransaction::ExecuteMultOID(const CVString &device, MultiSimpleObject *records) {
  if (!records) return 0;
  CSimpleOIDList list(0);
  list.AddItems(*records);
  return ExecuteMultOID(device, &list);
}

int CSNMPTransaction::ExecuteMultOID(const CVString &device, OIDMultiValuePair *pairs) {
  if (!pairs) return 0;
  const int32_t count = pairs->entries ? pairs->count : 0;
  CSimpleOIDList list(1);
  for (int32_t i = 0; i < count; ++i) {
    if (!list.AddOID(pairs->entries[i].oid)) return 0;
  }
  const int result = ExecuteMultOID(device, &list);
  if (result != 1) return result;
  for (int32_t i = 0; i < count; ++i) {
    const OIDValueEntry &entry = pairs->entries[i];
    const SimpleOID *record = list.GetItem(static_cast<size_t>(i));
    if (entry.intOut) {
      *entry.intOut = record->intValue;
    } else if (entry.textOut && entry.textChars > 0) {
      v2util::CopyToField(entry.textOut, static_cast<size_t>(entry.textChars), record->value);
    }
  }
  return result;
}

int CSNMPTransaction::ExecuteGetNextOID(const CVString &device, const char16_t *startOid, SimpleOID *record) {
  if (device.IsBlank() || !record) return 0;
  return Probe(device, [&](SNMP_VERSION_SUPPORTED version) {
    return ExecuteGetNextOID(device, startOid, record, version);
  });
}

uint32_t CSNMPTransaction::ExecuteGetNextOID(const CVString &device, const char16_t *startOid,
                                             SimpleOID *record, SNMP_VERSION_SUPPORTED version) {
  if (StopEventSignaled()) return kSnmpTryAnother;
  switch (version) {
    case SNMP_VERSION_1: {
      CErrorMap::GetInstance()->SetErrorCode(0);
      CSimpleOIDList list(0);
      list.AddItem(record);
      // A request object of this call only.
      std::unique_ptr<CSimpleGetNextSNMP> request =
          m_bCommunityNamesSet ? std::make_unique<CSimpleGetNextSNMP>(startOid, &list, m_szPublicCommunity,
                                                                      m_szPrivateCommunity)
                               : std::make_unique<CSimpleGetNextSNMP>(startOid, &list);
      return ExecuteV1(device, Execute(device, request.get()));
    }
    case SNMP_VERSION_3_SHA:
    case SNMP_VERSION_3_MD5:
      return ExecuteV3(device, version, record,
                       [&](CVmrSNMPV3 &adapter) { return adapter.getNextOID(device, startOid, record); });
    default:
      return kSnmpTryAnother;
  }
}

int CSNMPTransaction::ExecuteGetMultiNextOID(const CVString &device, const char16_t *, CSimpleOIDList *) {
  CIPAddress address(device);
  InitializeLocalMediator(address.GetIPVer());
  return 0;
}

int CSNMPTransaction::ExecuteSetMultiOID(const CVString &device, CSimpleOIDList *list) {
  if (device.IsBlank() || !list) return 0;
  return Probe(device,
               [&](SNMP_VERSION_SUPPORTED version) { return ExecuteSetMultiOID(device, list, version); });
}

uint32_t CSNMPTransaction::ExecuteSetMultiOID(const CVString &device, CSimpleOIDList *list,
                                              SNMP_VERSION_SUPPORTED version) {
  if (StopEventSignaled()) return kSnmpTryAnother;
  switch (version) {
    case SNMP_VERSION_1:
      CErrorMap::GetInstance()->SetErrorCode(0);
      return ExecuteV1(device, Execute(device, list, UTILITY_SET_MULTI));
    case SNMP_VERSION_3_SHA:
    case SNMP_VERSION_3_MD5:
      return ExecuteV3(device, version, nullptr,
                       [&](CVmrSNMPV3 &adapter) { return adapter.setMultipleOIDs(device, list); });
    default:
      return kSnmpTryAnother;
  }
}

int CSNMPTransaction::ExecuteSetMultiOID(const CVString &device, MultiSimpleObject *records) {
  if (!records) return 0;
  CSimpleOIDList list(0);
  list.AddItems(*records);
  return ExecuteSetMultiOID(device, &list);
}

int CSNMPTransaction::ExecuteSetOneOID(const CVString &device, SimpleOID *record) {
  if (!record) return 0;
  CSimpleOIDList list(0);
  list.AddItem(record);
  return ExecuteSetMultiOID(device, &list);
}

// ---------------------------------------------------------------------------
// SNMPv1 request objects and the mediator

bool CSNMPTransaction::Execute(const CVString &device, CSimpleOIDList *list, UtilityObjectID id) {
  CSNMPUtilBase *request = m_UtilityObjects.GetItem(id);
  if (!request) {
    std::unique_ptr<CSNMPUtilBase> made;
    const bool named = m_bCommunityNamesSet != 0;
    switch (id) {
      case UTILITY_SIMPLE_GET:
        made = named ? std::make_unique<CSimpleSNMP>(list, m_szPublicCommunity, m_szPrivateCommunity)
                     : std::make_unique<CSimpleSNMP>();
        break;
      case UTILITY_MULTI_GET:
        made = named ? std::make_unique<CSimpleMultiSNMP>(list, m_szPublicCommunity, m_szPrivateCommunity)
                     : std::make_unique<CSimpleMultiSNMP>();
        break;
      case UTILITY_SET_MULTI:
        made = named ? std::make_unique<CSetMultiSNMP>(list, m_szPublicCommunity, m_szPrivateCommunity)
                     : std::make_unique<CSetMultiSNMP>();
        break;
      default:
        return false;
    }
    if (!made->CreateWrapper()) return false;
    request = made.get();
    m_UtilityObjects.InsertItem(id, made.release());
  }
  request->SetList(list);
  return Execute(device, request);
}

bool CSNMPTransaction::Execute(const CVString &device, CSNMPUtilBase *request) {
  CIPAddress address(device);
  InitializeLocalMediator(address.GetIPVer());
  CErrorMap::GetInstance()->SetErrorCode(0);
  // A device text that resolves to no address made no mediator.
  if (!m_pMediator) return false;
  if (m_pMediator->SendRequest(device, request) == 0) return false;
  return m_pMediator->GetResponse(request) > 0;
}

// The first device decides the socket's family for the life of the object:
// an object that first spoke to an IPv6 device cannot reach IPv4 devices.
int CSNMPTransaction::InitializeLocalMediator(IP_VERSION version) {
  if (m_pMediator) return 1;
  // Nothing is made for a text that does not resolve, so that a later
  // device still gets a working socket.
  if (version != IP_VERSION_4 && version != IP_VERSION_6) return 1;
  m_upOwnedMediator = std::make_unique<CSNMPMediator>();
  m_pMediator = m_upOwnedMediator.get();
  m_bOwnsMediator = 1;
  m_pMediator->Initialize(version == IP_VERSION_6 ? CVString(u"::") : CVString(u"0.0.0.0"),
                          CSNMPMediator::kSnmpPort);
  return 1;
}

// ---------------------------------------------------------------------------
// The version cache

SNMP_VERSION_SUPPORTED CSNMPTransaction::getSnmpVersion(const CVString &device) {
  if (device.CompareNoCase(m_szLastHost) != 0) {
    v2util::CopyToField(m_szLastHost, kLastHostChars, device.Str());
    m_eSnmpVersion = SNMP_VERSION_UNKNOWN;
  }
  if (m_eSnmpVersion == SNMP_VERSION_UNKNOWN) probeForSnmpVersion(device);
  return m_eSnmpVersion;
}

SNMP_VERSION_SUPPORTED CSNMPTransaction::probeForSnmpVersion(const CVString &device) {
  try {
    // Named, not opened: a device nobody has remembered yet costs one read.
    RegistryKey key;
    key.NameRegistryKey(CacheHive(), kSnmpVersionRegistryKey, KEY_ALL_ACCESS);
    m_eSnmpVersion = ReadStoredVersion(key, device);
  } catch (const std::exception &) {
    return m_eSnmpVersion;  // the key cannot be opened: nothing learned
  }
  if (m_eSnmpVersion == SNMP_VERSION_UNKNOWN) {
    // The machine's value, e.g. one the spooler stored. Only read, so no
    // key is made in the machine's hive for it.
    try {
      RegistryKey key;
      if (key.OpenRegistryKey(HKEY_LOCAL_MACHINE, kSnmpVersionRegistryKey, KEY_READ)) {
        m_eSnmpVersion = ReadStoredVersion(key, device);
      }
    } catch (const std::exception &) {
    }
  }
  return m_eSnmpVersion;
}

int CSNMPTransaction::setSnmpVersion(const CVString &device, SNMP_VERSION_SUPPORTED version) {
  if (version == m_eSnmpVersion) return 0;
  m_eSnmpVersion = version;
  const uint32_t value = static_cast<uint32_t>(version);
  const uint8_t bytes[kVersionBytes] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  const HKEY hive = CacheHive();
  try {
    // Inside the spooler the value is written as the spooler itself, not
    // as the user it is serving.
    RevertToPrinterSelfWrapper revert;
    if (hive == HKEY_LOCAL_MACHINE) revert.RemoveImpersonationToken();
    // The write creates the key when it is missing.
    RegistryKey key;
    key.NameRegistryKey(hive, kSnmpVersionRegistryKey, KEY_ALL_ACCESS);
    key.SetBytesValue(device, bytes, sizeof(bytes));
  } catch (const std::exception &) {
    // The cache is an optimisation: a failed write only costs a probe later.
  }
  return 0;
}

// ---------------------------------------------------------------------------
// SNMPv3 set-up

bool CSNMPTransaction::AcquireV3ThreadsafeMutex(VMutex &mutex) {
  // Short waits, so that a holder that died is noticed within one of them.
  for (int i = 0; i < kMutexWaits; ++i) {
    const uint32_t status = mutex.Wait(kMutexWaitMs);
    if (status == VMutex::kWaitTimeout) continue;
    // A failed wait does not hold the mutex: no SNMPv3 work without it.
    return status == VMutex::kWaitObject0;
  }
  return false;
}

bool CSNMPTransaction::InitV3(SNMP_VERSION_SUPPORTED version) {
  const bool cryptoUsable = CryptoLibraryUsable();
  if (m_pSNMPV3 && m_pSNMPV3->getVersion() != version) m_pSNMPV3.reset();
  if (!cryptoUsable) return false;
  if (m_pSNMPV3) return true;
  auto adapter = std::make_unique<CVmrSNMPV3>();
  if (!adapter->initialize(version)) return false;
  m_pSNMPV3 = std::move(adapter);
  return true;
}

bool CSNMPTransaction::StopEventSignaled() const {
  // The wait takes the signal of an auto-reset event, as a Windows wait does.
  auto *event = static_cast<platform::Event *>(m_hStopEvent);
  return event && event->Wait(0);
}

void snmp_detail::SetSnmpV3MutexObserver(SnmpV3MutexObserver observer, void *context) {
  g_mutexObserverContext.store(context);
  g_mutexObserver.store(observer);
}
