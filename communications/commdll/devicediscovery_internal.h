// Inside the discovery engine: the worker-thread record, the engine's
// hidden bookkeeping, and what the sweep, broadcast and walk-up files share
// (the sysObjectID request and its answer).
#pragma once

#include <v2coms/devicediscovery.h>

#include <platform/event.h>
#include <platform/thread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// One worker thread of an engine; owned by DeviceDiscovery::m_Threads and
// freed only by the engine's destructor, after the thread has been joined.
struct DiscoveryThreadRecord {
  DeviceDiscovery *m_pOwner = nullptr;
  std::vector<_NetworkAttributes> m_Networks;  // sweep and broadcast threads
  platform::Thread m_hThread;
  DeviceDiscovery::ThreadKind m_eKind = DeviceDiscovery::ThreadKind::Usb;
  // Walk-up listener only: the event this listener watches (it keeps its
  // own reference, so replacing the engine's event never races with it),
  // and the listener it replaces, whose end it waits for before it opens
  // the port. Both set before the thread starts and never changed.
  std::shared_ptr<platform::Event> m_spWalkupStopEvent;
  DiscoveryThreadRecord *m_pPreviousListener = nullptr;
};

struct DiscoveryEngineState {
  // Methods started and not yet finished, the walk-up listener included.
  // Guarded by the engine lock; the thread that takes it to 0 sends the
  // completion.
  uint32_t nActive = 0;
  // The newest walk-up listener, or null. Guarded by the engine lock.
  DiscoveryThreadRecord *pListener = nullptr;
  // Set by the destructor: no thread is started from then on (a callback
  // still running could otherwise start a listener nobody stops).
  // Guarded by the engine lock.
  bool bDestroying = false;
  // The addresses in m_DiscoveredDevices, for a quick duplicate test.
  // Guarded by the engine lock.
  std::unordered_set<std::u16string> setKnownAddresses;
  // The networks sweeps and broadcasts have worked on ("address/mask"),
  // counted once however many methods and passes cover them. Guarded by
  // the engine lock.
  std::unordered_set<std::u16string> setNetworks;

  // The diagnostic observer and its context. Guarded by the engine lock.
  DeviceDiscovery::DiagnosticObserver pfnDiagnosticObserver = nullptr;
  void *pDiagnosticContext = nullptr;

  // Mirrors m_hStopEvent (set together with it, never cleared), so the
  // frequent stop tests cost no system call; waits use the event.
  std::atomic<bool> bStopped{false};

  std::atomic<uint32_t> nNetworks{0};
  std::atomic<uint64_t> nAddressesProbed{0};
  std::atomic<uint32_t> nAnswers{0};
  std::atomic<uint32_t> nDevicesReported{0};
  std::atomic<uint32_t> nRunning{0};
};

namespace discovery_detail {

// The one variable sweeps and broadcasts ask for.
inline constexpr const char *kSysObjectIdOid = "1.3.6.1.2.1.1.2.0";
inline constexpr char16_t kSysObjectIdOidText[] = u"1.3.6.1.2.1.1.2.0";
inline constexpr uint16_t kSnmpPort = 161;
// Largest answer a sweep or broadcast takes: the SNMP minimum message size
// every agent must accept. A sysObjectID answer is far smaller; a longer
// datagram is no answer to our request and is dropped.
inline constexpr size_t kMaxAnswerBytes = 484;

// The community text of sweep and broadcast requests: the engine's in
// multibyte form, or "public" when it is blank.
std::string RequestCommunity(const CVString &community);

// Parses one datagram as the GetResponse to a sysObjectID request with
// requestId. True, with the answered value in sysObjectId, only when it is
// a well-formed SNMPv1 GetResponse with error-status 0, carries requestId
// and names sysObjectID with a non-NULL value. Everything else (another
// request-id, another variable, an error status, bytes that are not SNMP)
// is false.
bool ParseSysObjectIdAnswer(const uint8_t *bytes, size_t length, int32_t requestId, CVString &sysObjectId);

}  // namespace discovery_detail
