// The discover verb's run.
#include "discover_run.h"

#include "identify_cause.h"
#include "output_json.h"

#include <v2util/cvstring.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace v2coms_tool {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void DiscoverInbox::Callback(DeviceDiscovery::DiscoveryCallbackType type, PrintingDevice *device,
                             void *context) {
  auto &self = *static_cast<DiscoverInbox *>(context);
  {
    std::lock_guard<std::mutex> lock(self.m_mutex);
    if (type == DeviceDiscovery::CALLBACK_DISCOVERY_COMPLETE) {
      ++self.m_nCompletions;
    } else if (device != nullptr) {
      if (type == DeviceDiscovery::CALLBACK_WALKUP_REQUEST) self.m_bWalkupRequest = true;
      self.m_qFound.push_back({type, *device});
    }
  }
  DeviceDiscovery::ReleaseObject(device);
  self.m_changed.notify_all();
}

void DiscoverInbox::Observer(const DeviceDiscovery::Diagnostic &diagnostic, void *context) {
  static_cast<DiscoverInbox *>(context)->Dropped(
      {diagnostic.eReason, diagnostic.eType, Utf8(diagnostic.strAddress), Utf8(diagnostic.strDetail)});
}

void DiscoverInbox::Found(FoundDevice found) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_qFound.push_back(std::move(found));
  }
  m_changed.notify_all();
}

void DiscoverInbox::Dropped(LeftOut leftOut) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_qDropped.push_back(std::move(leftOut));
  }
  m_changed.notify_all();
}

void DiscoverInbox::DirectStarted() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bDirectRunning = true;
}

void DiscoverInbox::DirectDone() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDirectRunning = false;
    m_bDirectChanged = true;
  }
  m_changed.notify_all();
}

void DiscoverInbox::Deliver(std::chrono::milliseconds timeout, DiscoverReport &report) {
  std::deque<FoundDevice> found;
  std::deque<LeftOut> dropped;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] {
      return !m_qFound.empty() || !m_qDropped.empty() || m_nCompletions != m_nCompletionsSeen ||
             m_bDirectChanged;
    });
    m_nCompletionsSeen = m_nCompletions;
    m_bDirectChanged = false;
    found.swap(m_qFound);
    dropped.swap(m_qDropped);
  }
  // Printed without the lock: the engine's threads go on meanwhile.
  for (const LeftOut &leftOut : dropped) report.Diagnostic(leftOut);
  for (FoundDevice &device : found) report.Device(std::move(device));
}

int DiscoverInbox::Completions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nCompletions;
}

bool DiscoverInbox::WalkupRequest() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bWalkupRequest;
}

bool DiscoverInbox::DirectRunning() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bDirectRunning;
}

DiscoverRun::DiscoverRun(const DiscoverPlan &plan, DiscoverReport &report) : m_plan(plan), m_report(report) {}

DiscoverRun::~DiscoverRun() {
  m_bStopDirect = true;
  m_engine.ShutDown();
  if (m_directThread.joinable()) m_directThread.join();
}

void DiscoverRun::IdentifyDirectly() {
  const CVString community = CVString::FromAnsi(m_plan.strCommunity);
  for (const std::string &address : m_plan.vDirectAddresses) {
    if (m_bStopDirect) break;
    // The engine's own steps for a candidate: identification, the printer
    // check, the language check.
    PrintingDevice device;
    device.m_eDiscoveryType = PrintingDevice::DISCOVERY_NETWORK_SWEEP;
    device.m_strSubnetMask = CVString::FromAnsi(m_plan.strDirectMask);
    LeftOut leftOut{DeviceDiscovery::DiagnosticReason::IdentificationFailed, device.m_eDiscoveryType, address,
                    ""};
    if (!device.GetIdentification(CVString::FromAnsi(address), false, false, true, community)) {
      if (m_plan.bVerbose && !m_bStopDirect) {
        leftOut.strDetail = IdentificationFailureCause(address, m_plan.strCommunity, &m_bStopDirect);
        if (!m_bStopDirect) m_inbox.Dropped(leftOut);
      }
      continue;
    }
    if (!device.IsPrinter(community)) {
      leftOut.eReason = DeviceDiscovery::DiagnosticReason::NotAPrinter;
      leftOut.strDetail = "no Printer-MIB (1.3.6.1.2.1.43); model \"" + Utf8(device.m_strModel) +
                          "\", sysObjectID " + Utf8(device.m_strSysObjectID);
      m_inbox.Dropped(leftOut);
      continue;
    }
    if (m_plan.ePdl != PrintingDevice::PDL_ANY && !device.SupportsPDL(m_plan.ePdl, community)) {
      leftOut.eReason = DeviceDiscovery::DiagnosticReason::LanguageMissing;
      leftOut.strDetail = "the language asked for is not among its interpreters (prtInterpreterLangFamily)";
      m_inbox.Dropped(leftOut);
      continue;
    }
    m_inbox.Found({DeviceDiscovery::CALLBACK_DEVICE_FOUND, device});
  }
  m_inbox.DirectDone();
}

void DiscoverRun::Start() {
  const CVString community = CVString::FromAnsi(m_plan.strCommunity);
  // The reasons cost requests of their own (the variables asked one by
  // one), so they are asked for only when they are shown.
  if (m_plan.bVerbose) m_engine.SetDiagnosticObserver(DiscoverInbox::Observer, &m_inbox);
  // The named networks first: each ExtendSearchToNetwork starts one sweep
  // per sweep entry of the configuration, so the configuration holds one.
  const std::vector<PrintingDevice::DiscoveryTypes> sweepOnly = {PrintingDevice::DISCOVERY_NETWORK_SWEEP};
  if (!m_plan.vNamedNetworks.empty()) {
    m_engine.Initialize(&m_inbox, DiscoverInbox::Callback, sweepOnly, ModelsToDiscover(), community,
                        m_plan.ePdl);
    for (const SweptNetwork &network : m_plan.vNamedNetworks) {
      m_engine.ExtendSearchToNetwork(CVString::FromAnsi(network.strMask),
                                     CVString::FromAnsi(network.strAddress));
    }
  }
  // The printer ports' networks: identifying each port's printer blocks
  // here (seconds per port); one sweep per network learnt.
  if (m_plan.bExtend) {
    m_engine.Initialize(&m_inbox, DiscoverInbox::Callback, sweepOnly, ModelsToDiscover(), community,
                        m_plan.ePdl);
    if (!m_engine.ExtendSearchAutomatically()) {
      std::fprintf(
          stderr,
          "discover: no network learnt from the printer ports (no TCP/IP queue, or no printer behind one "
          "gave its subnet mask)\n");
    }
  }
  m_engine.Initialize(&m_inbox, DiscoverInbox::Callback, m_plan.LocalTypes(), ModelsToDiscover(), community,
                      m_plan.ePdl);
  if (m_plan.nWalkupSeconds > 0) {
    m_engine.StartListeningForWalkup();
    m_bListenerStopped = false;
  }
  m_engine.DiscoverLocalDevices();
  if (!m_plan.vDirectAddresses.empty()) {
    m_inbox.DirectStarted();
    m_directThread = std::thread([this] { IdentifyDirectly(); });
  }
}

bool DiscoverRun::Finished(const DeviceDiscovery::Progress &progress, double seconds) {
  // The listener counts as running until it has been stopped or has
  // reported an install request (after which it ends by itself).
  const bool listenerRunning = !m_bListenerStopped && !m_inbox.WalkupRequest();
  const uint32_t discoveryRunning =
      progress.nThreadsRunning - (listenerRunning && progress.nThreadsRunning > 0 ? 1 : 0);
  // Stopping the listener silences the whole engine, so it waits for the
  // discovery methods to finish and for its own time to pass.
  if (!m_bListenerStopped && discoveryRunning == 0 && seconds >= m_plan.nWalkupSeconds) {
    m_engine.StopListeningForWalkup();
    m_bListenerStopped = true;
  }
  if (m_inbox.DirectRunning()) return false;
  return progress.nThreadsRunning == 0 &&
         (m_inbox.Completions() > 0 || m_plan.nWalkupSeconds > 0 || m_plan.LocalTypes().empty());
}

RunOutcome DiscoverRun::Wait() {
  const Clock::time_point start = Clock::now();
  Start();
  RunOutcome outcome;
  const Clock::time_point deadline = start + std::chrono::seconds(m_plan.nTimeoutSeconds);
  for (;;) {
    // The loop wakes every 100 ms (for the progress, the walk-up
    // listener's time and Ctrl-C), at once for an event, and polls
    // briefly once the completion has come, while the last thread ends.
    std::chrono::milliseconds wait(m_inbox.Completions() > 0 ? 5 : 100);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    m_inbox.Deliver(wait, m_report);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const DeviceDiscovery::Progress progress = m_engine.GetProgress();
    m_report.Tick(progress, seconds);
    if (m_interrupt.Interrupted()) {
      outcome.bInterrupted = true;
      break;
    }
    if (seconds >= m_plan.nTimeoutSeconds) {
      outcome.bTimedOut = true;
      break;
    }
    if (Finished(progress, seconds)) break;
  }
  m_bStopDirect = true;
  m_engine.ShutDown();
  m_inbox.Deliver(std::chrono::milliseconds(0), m_report);
  outcome.dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.progress = m_engine.GetProgress();
  return outcome;
}

}  // namespace v2coms_tool
