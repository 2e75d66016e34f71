// The discovery engine: configuration, worker threads, the shared pipeline
// (model filter, de-duplication, validation), the callback protocol and
// the completion test.
#include <v2coms/devicediscovery.h>

#include "devicediscovery_dnssd_internal.h"
#include "devicediscovery_internal.h"
#include "devicediscovery_printingdevice_internal.h"

#include <v2coms/usbdiscovery.h>

#include <new>
#include <optional>
#include <utility>

namespace {

using Lock = OwnedCriticalResource;

// The variables of identification after sysObjectID, with the names a
// person knows them by.
struct NamedOid {
  const char16_t *oid;
  const char16_t *name;
};
constexpr NamedOid kIdentificationOids[] = {
    {devicediscovery::kOidSysName, u"sysName"},
    {devicediscovery::kOidHrDeviceDescr1, u"hrDeviceDescr.1"},
    {devicediscovery::kOidSysLocation, u"sysLocation"},
    {devicediscovery::kOidSysContact, u"sysContact"},
};

// Why identification of a device that answered failed, naming the
// variable: each variable is asked on its own, because SNMPv1 fails the
// request for all four when one is missing. When every one answers now,
// identification was not attempted: the device failed it a short while
// ago. Only run for an observer; ends early (blank) once stopped is set.
CVString IdentificationFailureDetail(const CVString &address, const CVString &community,
                                     const std::atomic<bool> &stopped) {
  std::unique_ptr<CSNMPTransaction> transaction = devicediscovery::MakeTransaction(community);
  SimpleOID sysObjectId = devicediscovery::MakeRecord(devicediscovery::kOidSysObjectId);
  if (transaction->ExecuteOneOID(address, &sysObjectId) == 0) {
    return CVString(
        u"no answer for sysObjectID (1.3.6.1.2.1.1.2.0) over SNMP, nor from the HTTP attribute service");
  }
  for (const NamedOid &variable : kIdentificationOids) {
    if (stopped.load()) return CVString();
    SimpleOID record = devicediscovery::MakeRecord(variable.oid);
    if (transaction->ExecuteOneOID(address, &record) == 0) {
      return CVString::Formatted(u"the agent has no value for %s (%s)", variable.name, variable.oid);
    }
    if (variable.oid == devicediscovery::kOidHrDeviceDescr1 && CVString(record.value).IsBlank()) {
      return CVString::Formatted(u"%s (%s), the model, is empty", variable.name, variable.oid);
    }
  }
  return CVString::Formatted(u"it failed identification less than %d s ago and is not asked again until then",
                             static_cast<int>(PrintingDevice::kFailedDetectionHoldSeconds));
}

const char16_t *LanguageName(PrintingDevice::PDLs pdl) {
  switch (pdl) {
    case PrintingDevice::PDL_POSTSCRIPT:
      return u"PostScript";
    case PrintingDevice::PDL_PCL:
      return u"PCL";
    case PrintingDevice::PDL_PCL_XL:
      return u"PCL XL";
    case PrintingDevice::PDL_ANY:
      return u"any language";
  }
  return u"the language asked for";
}

}  // namespace

DeviceDiscovery::DeviceDiscovery()
    : m_ePDL(PrintingDevice::PDL_ANY),
      m_pfnCallback(nullptr),
      m_hStopEvent(std::make_unique<platform::Event>(platform::EventReset::Manual, false)),
      m_pCallbackContext(nullptr),
      m_Lock(u"DeviceDiscovery"),
      m_upState(std::make_unique<DiscoveryEngineState>()) {}

DeviceDiscovery::~DeviceDiscovery() {
  {
    Lock lock(m_Lock, __FILE__, __LINE__);
    m_upState->bDestroying = true;
    m_upState->bStopped = true;
    m_hStopEvent->Set();
    if (m_hWalkupStopEvent) m_hWalkupStopEvent->Set();
  }
  // Join by index: a callback still running may start a thread (which ends
  // at once, the stop event being set) and append its record meanwhile.
  for (size_t i = 0;; ++i) {
    DiscoveryThreadRecord *record = nullptr;
    {
      Lock lock(m_Lock, __FILE__, __LINE__);
      if (i >= m_Threads.size()) break;
      record = m_Threads[i].get();
    }
    record->m_hThread.Join();
  }
}

void DeviceDiscovery::Initialize(void *context, DiscoveryCallback callback,
                                 std::vector<PrintingDevice::DiscoveryTypes> types, ModelsToDiscover models,
                                 const CVString &community, PrintingDevice::PDLs pdl) {
  // Running methods read the configuration under the lock, so a second
  // Initialize never tears a text they are copying.
  Lock lock(m_Lock, __FILE__, __LINE__);
  m_pCallbackContext = context;
  m_pfnCallback = callback;
  m_DiscoveryTypes = std::move(types);
  m_Models = std::move(models);
  m_strCommunity = community;
  m_ePDL = pdl;
}

void DeviceDiscovery::DiscoverLocalDevices() {
  std::vector<PrintingDevice::DiscoveryTypes> types;
  {
    Lock lock(m_Lock, __FILE__, __LINE__);
    types = m_DiscoveryTypes;
  }
  // The host's networks are read once, outside the lock (the first read
  // asks the system); each network thread gets its own copy.
  std::vector<_NetworkAttributes> networks;
  for (const PrintingDevice::DiscoveryTypes type : types) {
    if (type == PrintingDevice::DISCOVERY_SNMP_BROADCAST || type == PrintingDevice::DISCOVERY_NETWORK_SWEEP) {
      networks = NetworkInterfaces::GetInterfaces();
      break;
    }
  }
  // All threads of one call start under one hold of the lock, so none of
  // them can finish (and send the completion) before the last has started.
  Lock lock(m_Lock, __FILE__, __LINE__);
  for (const PrintingDevice::DiscoveryTypes type : types) {
    switch (type) {
      case PrintingDevice::DISCOVERY_USB:
        StartThread(ThreadKind::Usb, {});
        break;
      case PrintingDevice::DISCOVERY_SNMP_BROADCAST:
        StartThread(ThreadKind::Broadcast, networks);
        break;
      case PrintingDevice::DISCOVERY_NETWORK_SWEEP:
        StartThread(ThreadKind::Sweep, networks);
        break;
      case PrintingDevice::DISCOVERY_DNSSD:
        StartThread(ThreadKind::Dnssd, {});
        break;
      default:
        // 1, 2, 5, 7, DISCOVERY_WALKUP and DISCOVERY_UNKNOWN start nothing.
        break;
    }
  }
}

void DeviceDiscovery::StartListeningForWalkup() {
  Lock lock(m_Lock, __FILE__, __LINE__);
  // The running listener (if any) is told to stop; the new one waits for
  // it to close port 1204 before opening it, so nobody here ever waits
  // for a worker (which makes this safe from inside a callback too).
  if (m_hWalkupStopEvent) m_hWalkupStopEvent->Set();
  std::shared_ptr<platform::Event> event;
  try {
    event = std::make_shared<platform::Event>(platform::EventReset::Manual, false);
  } catch (const std::bad_alloc &) {
    return;
  }
  m_hWalkupStopEvent = std::move(event);
  StartThread(ThreadKind::Walkup, {});
}

void DeviceDiscovery::StopListeningForWalkup() {
  Lock lock(m_Lock, __FILE__, __LINE__);
  if (m_hWalkupStopEvent) m_hWalkupStopEvent->Set();
}

void DeviceDiscovery::ShutDown() {
  Lock lock(m_Lock, __FILE__, __LINE__);
  m_upState->bStopped = true;
  m_hStopEvent->Set();
}

void DeviceDiscovery::ReleaseObject(PrintingDevice *device) {
  delete device;  // the one hand-off of the interface: records made by SendNotificationsToCallback
}

DeviceDiscovery::Progress DeviceDiscovery::GetProgress() const {
  Progress progress;
  progress.nNetworks = m_upState->nNetworks.load();
  progress.nAddressesProbed = m_upState->nAddressesProbed.load();
  progress.nAnswers = m_upState->nAnswers.load();
  progress.nDevicesReported = m_upState->nDevicesReported.load();
  progress.nThreadsRunning = m_upState->nRunning.load();
  return progress;
}

void DeviceDiscovery::SetDiagnosticObserver(DiagnosticObserver observer, void *context) {
  Lock lock(m_Lock, __FILE__, __LINE__);
  m_upState->pfnDiagnosticObserver = observer;
  m_upState->pDiagnosticContext = context;
}

void DeviceDiscovery::ReportDiagnostic(const Diagnostic &diagnostic) {
  Lock lock(m_Lock, __FILE__, __LINE__);
  if (m_upState->pfnDiagnosticObserver == nullptr || IsStopSet()) return;
  try {
    m_upState->pfnDiagnosticObserver(diagnostic, m_upState->pDiagnosticContext);
  } catch (...) {
    // An observer that throws must not end the worker thread.
  }
}

void DeviceDiscovery::CountNetwork(const _NetworkAttributes &network) {
  Lock lock(m_Lock, __FILE__, __LINE__);
  if (m_upState->setNetworks.insert(network.m_strIPAddress.Str() + u"/" + network.m_strSubnetMask.Str())
          .second) {
    ++m_upState->nNetworks;
  }
}

bool DeviceDiscovery::IsStopSet() const {
  return m_upState->bStopped.load();
}

// ---------------------------------------------------------------------------
// Threads

void DeviceDiscovery::StartThread(ThreadKind kind, std::vector<_NetworkAttributes> networks) {
  std::unique_ptr<DiscoveryThreadRecord> owned;
  try {
    owned = std::make_unique<DiscoveryThreadRecord>();
  } catch (const std::bad_alloc &) {
    return;
  }
  DiscoveryThreadRecord *record = owned.get();
  record->m_pOwner = this;
  record->m_Networks = std::move(networks);
  record->m_eKind = kind;

  // The append, the count and the start happen under the lock, so the
  // completion test of a finishing thread never sees a half-added record
  // and never counts down to 0 while a thread is being started.
  Lock lock(m_Lock, __FILE__, __LINE__);
  if (m_upState->bDestroying) return;
  if (kind == ThreadKind::Walkup) {
    record->m_spWalkupStopEvent = m_hWalkupStopEvent;
    record->m_pPreviousListener = m_upState->pListener;
  }
  try {
    m_Threads.push_back(std::move(owned));
  } catch (const std::bad_alloc &) {
    return;
  }
  ++m_upState->nActive;
  ++m_upState->nRunning;
  if (kind == ThreadKind::Walkup) m_upState->pListener = record;
  if (!record->m_hThread.Start([record] { return record->m_pOwner->RunThread(*record); })) {
    // The system refused a thread: the method never ran, so it does not
    // take part in completion.
    --m_upState->nActive;
    --m_upState->nRunning;
  }
}

uint32_t DeviceDiscovery::RunThread(DiscoveryThreadRecord &record) {
  try {
    switch (record.m_eKind) {
      case ThreadKind::Usb:
        DiscoverUsb();
        break;
      case ThreadKind::Broadcast:
        DiscoverSNMPBroadcast(record.m_Networks);
        break;
      case ThreadKind::Sweep:
        // Two complete passes: a device that missed the first (a lost
        // datagram, an agent still starting) gets a second chance; the
        // pipeline reports each device once.
        DiscoverUsingNetworkSweep(record.m_Networks);
        DiscoverUsingNetworkSweep(record.m_Networks);
        break;
      case ThreadKind::Walkup:
        ListenForWalkup(record);
        break;
      case ThreadKind::Drive:
        DiscoverThumbDriveContent();
        break;
      case ThreadKind::Dnssd:
        DiscoverDnssd();
        break;
    }
  } catch (...) {
    // Out of memory inside a method: it ends early, and still counts as
    // finished, so the completion is not held back for ever.
  }
  SendCompletionNotification(record);
  return 0;
}

// ---------------------------------------------------------------------------
// Pipeline

void DeviceDiscovery::ReconcileDiscoveredPrinters(std::vector<PrintingDevice> &batch) {
  Lock lock(m_Lock, __FILE__, __LINE__);
  if (m_upState->pfnDiagnosticObserver == nullptr) {
    m_Models.ValidateDiscoveredPrintingDevices(batch);
  } else {
    // The filter one record at a time, so each record it leaves out can
    // be named; it keeps the others in their order, as on the whole batch.
    std::vector<PrintingDevice> kept;
    kept.reserve(batch.size());
    for (PrintingDevice &record : batch) {
      Diagnostic diagnostic;
      diagnostic.eReason = DiagnosticReason::FilteredOut;
      diagnostic.eType = record.m_eDiscoveryType;
      diagnostic.strAddress = record.m_strIPAddress;
      diagnostic.strDetail =
          CVString::Formatted(u"model \"%s\", sysObjectID %s", record.m_strModel.GetString(),
                              record.m_strSysObjectID.GetString());
      std::vector<PrintingDevice> one;
      one.push_back(std::move(record));
      m_Models.ValidateDiscoveredPrintingDevices(one);
      if (one.empty()) {
        ReportDiagnostic(diagnostic);
      } else {
        kept.push_back(std::move(one.front()));
      }
    }
    batch = std::move(kept);
  }
  std::vector<PrintingDevice> fresh;
  fresh.reserve(batch.size());
  for (PrintingDevice &record : batch) {
    const std::u16string &address = record.m_strIPAddress.Str();
    // Records with a blank address (USB) never count as known.
    if (!address.empty() && m_upState->setKnownAddresses.count(address) != 0) continue;
    if (!address.empty()) m_upState->setKnownAddresses.insert(address);
    m_DiscoveredDevices.push_back(record);
    fresh.push_back(std::move(record));
  }
  batch = std::move(fresh);
}

bool DeviceDiscovery::ReportNetworkBatch(std::vector<PrintingDevice> &batch) {
  try {
    ReconcileDiscoveredPrinters(batch);
  } catch (const std::bad_alloc &) {
    batch.clear();
    return !IsStopSet();
  }
  for (PrintingDevice &record : batch) {
    if (IsStopSet()) return false;
    if (ValidateNetworkPrinter(record)) SendNotificationsToCallback(record, CALLBACK_DEVICE_FOUND);
  }
  return !IsStopSet();
}

bool DeviceDiscovery::ValidateNetworkPrinter(PrintingDevice &record) {
  CVString community;
  PrintingDevice::PDLs pdl;
  bool observed = false;
  {
    Lock lock(m_Lock, __FILE__, __LINE__);
    community = m_strCommunity;
    pdl = m_ePDL;
    observed = m_upState->pfnDiagnosticObserver != nullptr;
  }
  // With an observer, each refusal is explained to it; the checks and
  // their order are the same either way.
  Diagnostic diagnostic;
  diagnostic.eType = record.m_eDiscoveryType;
  diagnostic.strAddress = record.m_strIPAddress;
  // A DNS-SD announcement that names a model says the device is a printer
  // and (in "pdl") which languages it takes: it answers for a device that
  // does not answer (many ship with SNMP off), or whose SNMP does not
  // confirm it (identified over the attribute service).
  std::optional<PrintingDevice> announcement;
  if (record.m_eDiscoveryType == PrintingDevice::DISCOVERY_DNSSD && !record.m_strModel.IsBlank())
    announcement = record;
  const bool announcesLanguage = announcement && pdl != PrintingDevice::PDL_ANY &&
                                 discovery_detail::DnssdLanguagesInclude(announcement->m_strLanguages, pdl);
  if (!record.GetIdentification(false, false, true, community)) {
    if (announcement) {
      record = *announcement;
      if (IsStopSet()) return false;
      if (pdl == PrintingDevice::PDL_ANY || announcesLanguage) return true;
      if (observed) {
        diagnostic.eReason = DiagnosticReason::LanguageMissing;
        diagnostic.strDetail = CVString::Formatted(u"%s is not among its announced languages (pdl \"%s\")",
                                                   LanguageName(pdl), record.m_strLanguages.GetString());
        ReportDiagnostic(diagnostic);
      }
      return false;
    }
    if (observed && !IsStopSet()) {
      diagnostic.eReason = DiagnosticReason::IdentificationFailed;
      diagnostic.strDetail =
          IdentificationFailureDetail(record.m_strIPAddress, community, m_upState->bStopped);
      ReportDiagnostic(diagnostic);
    }
    return false;
  }
  if (IsStopSet()) return false;
  if (!record.IsPrinter(community) && !announcement) {
    if (observed) {
      diagnostic.eReason = DiagnosticReason::NotAPrinter;
      diagnostic.strDetail =
          CVString::Formatted(u"no Printer-MIB (1.3.6.1.2.1.43); model \"%s\", sysObjectID %s",
                              record.m_strModel.GetString(), record.m_strSysObjectID.GetString());
      ReportDiagnostic(diagnostic);
    }
    return false;
  }
  if (IsStopSet()) return false;
  // The language query uses the engine's community like every other query
  // of the engine: a device that answers only that community would
  // otherwise always fail the check.
  if (pdl != PrintingDevice::PDL_ANY && !record.SupportsPDL(pdl, community) && !announcesLanguage) {
    if (observed) {
      diagnostic.eReason = DiagnosticReason::LanguageMissing;
      diagnostic.strDetail = CVString::Formatted(
          u"%s is not among its interpreters (prtInterpreterLangFamily)", LanguageName(pdl));
      ReportDiagnostic(diagnostic);
    }
    return false;
  }
  // What identification left blank, the announcement fills.
  if (announcement && record.m_strModel.IsBlank()) record.m_strModel = announcement->m_strModel;
  if (announcement && record.m_strLocation.IsBlank()) record.m_strLocation = announcement->m_strLocation;
  return true;
}

void DeviceDiscovery::SendNotificationsToCallback(const PrintingDevice &record, DiscoveryCallbackType type) {
  Lock lock(m_Lock, __FILE__, __LINE__);
  if (m_pfnCallback == nullptr || IsStopSet()) return;
  if (m_hWalkupStopEvent && m_hWalkupStopEvent->IsSet()) return;
  PrintingDevice *copy = nullptr;
  try {
    copy = new PrintingDevice(record);  // released by the caller with ReleaseObject
  } catch (const std::bad_alloc &) {
    return;
  }
  ++m_upState->nDevicesReported;
  try {
    m_pfnCallback(type, copy, m_pCallbackContext);
  } catch (...) {
    // A callback that throws must not end the worker thread (the method
    // would then never count as finished). The record is the caller's.
  }
}

void DeviceDiscovery::SendCompletionNotification(DiscoveryThreadRecord &record) {
  Lock lock(m_Lock, __FILE__, __LINE__);
  if (m_upState->nActive > 0) --m_upState->nActive;
  if (m_upState->nRunning > 0) --m_upState->nRunning;
  if (record.m_eKind == ThreadKind::Walkup) {
    // The listener never reports completion; it only holds it back while
    // it runs.
    if (m_upState->pListener == &record) m_upState->pListener = nullptr;
    return;
  }
  // The count and the test are one step under the lock: of several
  // threads finishing together exactly one sees 0.
  if (m_upState->nActive != 0 || IsStopSet() || m_pfnCallback == nullptr) return;
  try {
    m_pfnCallback(CALLBACK_DISCOVERY_COMPLETE, nullptr, m_pCallbackContext);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// USB

void DeviceDiscovery::DiscoverUsb() {
  // The printers present now; their records have no address, so the
  // reconcile applies only the model filter and every run reports them
  // again. They are not validated over the network, and the stop event is
  // not tested between them: the notification sends nothing once it is set.
  std::vector<PrintingDevice> batch;
  USBDiscovery().DiscoverDevices(batch);
  ReconcileDiscoveredPrinters(batch);
  for (const PrintingDevice &record : batch) SendNotificationsToCallback(record, CALLBACK_DEVICE_FOUND);
}
