// DeviceDiscovery: finds printers for a caller and reports them one by one
// through a callback. Each discovery method (network sweep, SNMP broadcast,
// USB, a caller-named network, the walk-up listener) runs on a worker
// thread of its own; all of them feed one pipeline (model filter,
// de-duplication, validation of network devices) and the last one to
// finish sends one completion callback.
#pragma once

#include <v2coms/export.h>
#include <v2coms/hostinterface.h>
#include <v2coms/modelstodiscover.h>
#include <v2coms/printingdevice.h>
#include <v2util/criticalresource.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class Event;
}

// One worker thread of an engine (defined inside the library).
struct DiscoveryThreadRecord;
// The engine's bookkeeping that callers never see (defined inside the
// library): the count of running methods, progress counters.
struct DiscoveryEngineState;

// Threads and callbacks. The caller's thread runs Initialize, the starters
// (DiscoverLocalDevices, ExtendSearchToNetwork, StartListeningForWalkup),
// ShutDown, StopListeningForWalkup and the destructor; worker threads run
// the methods. The callback runs on a worker thread while the engine lock
// ("DeviceDiscovery") is held, so callbacks of one engine never overlap and
// none starts after ShutDown has returned.
//
// Nothing here reports an error to the caller (nor leaves a code in the
// caller's error store): a method that
// cannot run (no networks, no socket, no answer) reports no devices and
// still takes part in completion.
//
// Calling the same engine from inside its callback: Initialize, ShutDown,
// StopListeningForWalkup, ReleaseObject, GetProgress and the starters are
// safe (the lock is re-entrant, and no starter waits for a worker). A
// callback must not destroy the engine, must not wait for another thread
// that uses the engine, and should return promptly: other workers wait for
// the lock meanwhile.
class V2COMS_API DeviceDiscovery {
 public:
  // What a callback reports.
  enum DiscoveryCallbackType : int32_t {
    CALLBACK_DEVICE_FOUND = 0,        // device: a new copy of a found record
    CALLBACK_DISCOVERY_COMPLETE = 1,  // device: null; every discovery method has finished
    CALLBACK_WALKUP_REQUEST = 2,      // device: a new copy of the record of a printer asking to be installed
  };

  // The caller's function. Every non-null device pointer is the caller's
  // to release with ReleaseObject.
  using DiscoveryCallback = void (*)(DiscoveryCallbackType type, PrintingDevice *device, void *context);

  // Running totals, for a progress display. Read without the engine lock;
  // each number is exact on its own, the set is not a snapshot.
  struct Progress {
    uint32_t nNetworks = 0;         // networks a sweep or broadcast has started on
    uint64_t nAddressesProbed = 0;  // requests sent by sweeps and broadcasts
    uint32_t nAnswers = 0;          // answers that became candidates
    uint32_t nDevicesReported = 0;  // CALLBACK_DEVICE_FOUND and CALLBACK_WALKUP_REQUEST sent
    uint32_t nThreadsRunning = 0;   // methods (walk-up listener included) not yet finished
  };

  // Why a device that answered was not reported, or why a method could not
  // run: for a diagnostic display (a program's --verbose), never needed to
  // use the engine.
  enum class DiagnosticReason : int32_t {
    IdentificationFailed = 0,  // the device answered but identification failed; detail: what failed
    NotAPrinter = 1,           // identified, but not a printer; detail: its sysObjectID or model
    FilteredOut = 2,           // left out by the model filter; detail: the model
    LanguageMissing = 3,       // lacks the required page description language; detail: the language
    MethodUnavailable = 4,     // a method could not run (no daemon, no networks); address blank
  };

  // One diagnostic. The texts are copies the observer may keep.
  struct Diagnostic {
    DiagnosticReason eReason = DiagnosticReason::IdentificationFailed;
    PrintingDevice::DiscoveryTypes eType = PrintingDevice::DISCOVERY_UNKNOWN;  // the method concerned
    CVString strAddress;  // the device's address, or blank
    CVString strDetail;   // what failed, in words
  };

  // The observer's function. Called on worker threads under the engine
  // lock, like the callback (so never at the same time as it), and under
  // the same rules; it must not throw.
  using DiagnosticObserver = void (*)(const Diagnostic &diagnostic, void *context);

  // Blank community, no callback, no methods, PDL_ANY; nothing runs.
  DeviceDiscovery();
  // Sets the stop event and the walk-up event, then waits (without a
  // limit) for every worker thread this object started. Must not be
  // called from the engine's own callback.
  virtual ~DeviceDiscovery();
  DeviceDiscovery(const DeviceDiscovery &) = delete;
  DeviceDiscovery &operator=(const DeviceDiscovery &) = delete;

  // Stores the configuration: the caller's context (passed back with every
  // callback), the callback (null: nothing is ever reported), the methods
  // DiscoverLocalDevices and ExtendSearchToNetwork start (in order;
  // duplicates start more threads), the model filter, the SNMP community
  // of every device query (blank: the SNMP layer's default, "public" in
  // requests) and the page description language every network device
  // must support (PDL_ANY: no check). Starts nothing. May be called again;
  // running methods see the new configuration from their next device on.
  void Initialize(void *context, DiscoveryCallback callback,
                  std::vector<PrintingDevice::DiscoveryTypes> types, ModelsToDiscover models,
                  const CVString &community, PrintingDevice::PDLs pdl);

  // Starts one thread per configured method, in order: DISCOVERY_USB a USB
  // thread, DISCOVERY_SNMP_BROADCAST a broadcast thread and
  // DISCOVERY_NETWORK_SWEEP a sweep thread (two passes), both over the
  // host's IPv4 networks (NetworkInterfaces::GetInterfaces), and
  // DISCOVERY_DNSSD a DNS-SD thread. Other values start nothing. Returns at
  // once.
  //
  // The DNS-SD thread asks the host's Avahi daemon (libavahi-client over
  // the system bus, loaded on first use) for the printers announcing
  // _ipp._tcp, _ipps._tcp and _pdl-datastream._tcp, browsing for the
  // setting discovery.dnssd_seconds (default 3), and makes one record per
  // IPv4 address: the model from the TXT record's "ty" (or "product"), the
  // location from "note", the languages from "pdl" (m_strLanguages), the
  // system name from the instance name, the DNS name from the resolution
  // and m_strUri from the most preferred service (_ipps, _ipp, then
  // _pdl-datastream). Records go through the pipeline like the others;
  // validation identifies them as it does every network device, but an
  // announcement that names a model answers for the device where it does
  // not answer (or SNMP does not confirm it is a printer): such a device
  // is kept, and the language check also accepts the announced languages.
  // Without the library, the daemon or the system bus the method reports
  // DiagnosticReason::MethodUnavailable once to the diagnostic observer
  // and ends at once, taking part in completion as usual.
  void DiscoverLocalDevices();

  // Whether the DNS-SD method can browse on this host now: libavahi-client
  // loads and the Avahi daemon answers on the system bus. One short
  // exchange with the bus; for a caller choosing its default methods.
  // Thread-safe.
  static bool IsDnssdAvailable();

  // Starts, for each DISCOVERY_NETWORK_SWEEP entry of the configured
  // methods, a sweep thread over the one network {address, mask}. Note the
  // order: the mask first. The texts are not checked here; a network whose
  // range cannot be formed (IPv6, not an address) is skipped by the sweep.
  // Returns at once.
  void ExtendSearchToNetwork(CVString mask, CVString address);

  // Learns further networks from the host's standard TCP/IP printer ports
  // (print queues whose device URI names a network host): identifies the
  // printer behind each port (ping, SNMP or HTTP, with its subnet mask) on
  // the caller's thread, which can take seconds per port, and starts for
  // each DISCOVERY_NETWORK_SWEEP entry of the configured methods one sweep
  // thread over the networks found, unique by broadcast address. The
  // printers themselves are not reported by this call. True when at least
  // one network was found (also when no sweep entry is configured), false
  // when there is no TCP/IP port, the ports cannot be listed, or no
  // printer gave its mask.
  bool ExtendSearchAutomatically();

  // Starts the removable-drive method on a thread of its own: it looks for
  // the address list "vimor_discovery_data.txt" in each place of the
  // setting discovery.drive_paths, in order, once a second until one has
  // it or the engine is shut down, then reports the printers among the
  // listed addresses like a network method (an empty model filter is
  // needed: the records have no model to match). Reads at most one file.
  // The thread takes part in completion. Returns at once.
  void StartRemovableDriveDiscovery();

  // Starts the walk-up listener (UDP port 1204) on a thread of its own.
  // A listener that is still running is told to stop, and the new one
  // opens the port once the old one has closed it. While a listener runs
  // no completion callback is sent.
  void StartListeningForWalkup();
  // Tells the listener to stop (it ends within a few milliseconds, or after
  // the identification in progress). From then on, until the next
  // StartListeningForWalkup, no method of this engine reports devices.
  void StopListeningForWalkup();

  // Asks every method to stop and returns without waiting. Once it has
  // returned no callback of any kind is made by this engine, and methods
  // started afterwards end without reporting. Cannot be undone.
  void ShutDown();

  // Releases a record received through the callback; null is ignored.
  static void ReleaseObject(PrintingDevice *device);

  Progress GetProgress() const;

  // Sets (null: removes) the diagnostic observer and its context. Takes
  // effect for the diagnostics made after it returns; may be called at any
  // time, from the callback too. What is reported does not change; to name
  // the variable an identification failed on, the engine asks the device
  // for each variable on its own (up to five more requests per failed
  // device, only while an observer is set). A device the model filter
  // leaves out is told once per batch that holds it (each sweep pass).
  void SetDiagnosticObserver(DiagnosticObserver observer, void *context);

 private:
  friend struct DiscoveryThreadRecord;
  friend class DiscoveryEngineAccess;

  enum class ThreadKind : int32_t { Usb, Broadcast, Sweep, Walkup, Drive, Dnssd };

  // Appends a thread record and starts its thread (under the engine lock).
  void StartThread(ThreadKind kind, std::vector<_NetworkAttributes> networks);
  uint32_t RunThread(DiscoveryThreadRecord &record);
  bool IsStopSet() const;
  // Counts a network for GetProgress (once per address and mask).
  void CountNetwork(const _NetworkAttributes &network);

  // The pipeline: model filter and de-duplication, under the engine lock.
  void ReconcileDiscoveredPrinters(std::vector<PrintingDevice> &batch);
  // Reconciles a batch of network candidates, then validates and reports
  // each one that is new; false when the stop event ended the reporting.
  bool ReportNetworkBatch(std::vector<PrintingDevice> &batch);
  // Calls the callback with a heap copy of record (under the engine lock)
  // unless the engine is stopped or the walk-up event is set.
  void SendNotificationsToCallback(const PrintingDevice &record, DiscoveryCallbackType type);
  // Passes a diagnostic to the observer (under the engine lock) unless
  // there is none or the engine is stopped.
  void ReportDiagnostic(const Diagnostic &diagnostic);
  // A discovery method has finished: the last one sends the completion.
  void SendCompletionNotification(DiscoveryThreadRecord &record);
  // Identification, printer check and language check of a network device
  // (a DNS-SD record's announcement answering for a printer that does not).
  bool ValidateNetworkPrinter(PrintingDevice &record);

  // The methods, each run on its worker thread.
  void DiscoverUsb();
  void DiscoverUsingNetworkSweep(std::vector<_NetworkAttributes> &networks);
  void DiscoverSNMPBroadcast(std::vector<_NetworkAttributes> &networks);
  void ListenForWalkup(DiscoveryThreadRecord &record);
  void DiscoverThumbDriveContent();
  void DiscoverDnssd();

  CVString m_strCommunity;
  ModelsToDiscover m_Models;
  std::vector<PrintingDevice::DiscoveryTypes> m_DiscoveryTypes;
  PrintingDevice::PDLs m_ePDL;
  std::vector<PrintingDevice> m_DiscoveredDevices;  // every record past de-duplication
  DiscoveryCallback m_pfnCallback;
  std::unique_ptr<platform::Event> m_hStopEvent;        // manual reset; set by ShutDown, never reset
  std::shared_ptr<platform::Event> m_hWalkupStopEvent;  // the current listener's; null before the first
  void *m_pCallbackContext;
  std::vector<std::unique_ptr<DiscoveryThreadRecord>> m_Threads;  // every thread ever started, in order
  CriticalResource m_Lock;                                        // "DeviceDiscovery"
  std::unique_ptr<DiscoveryEngineState> m_upState;
};
