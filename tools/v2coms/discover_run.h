// The discover verb's run: the library's engine with the plan's methods
// and networks, the addresses of /31 and /32 networks identified directly
// on a thread of the run's own, all feeding one report until the engine
// has finished, the time is up or Ctrl-C is pressed.
#pragma once

#include "discover_plan.h"
#include "discover_report.h"
#include "interrupt.h"

#include <v2coms/devicediscovery.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace v2coms_tool {

// What the engine's worker threads and the direct identification hand to
// the main thread.
class DiscoverInbox {
 public:
  static void Callback(DeviceDiscovery::DiscoveryCallbackType type, PrintingDevice *device, void *context);
  static void Observer(const DeviceDiscovery::Diagnostic &diagnostic, void *context);

  void Found(FoundDevice found);
  void Dropped(LeftOut leftOut);
  // The direct identification has started (before its thread) or ended.
  void DirectStarted();
  void DirectDone();

  // Waits up to timeout for something new, then hands what came to report.
  void Deliver(std::chrono::milliseconds timeout, DiscoverReport &report);
  int Completions();
  bool WalkupRequest();
  bool DirectRunning();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<FoundDevice> m_qFound;
  std::deque<LeftOut> m_qDropped;
  int m_nCompletions = 0;
  int m_nCompletionsSeen = 0;
  bool m_bWalkupRequest = false;
  bool m_bDirectRunning = false;
  bool m_bDirectChanged = false;
};

class DiscoverRun {
 public:
  DiscoverRun(const DiscoverPlan &plan, DiscoverReport &report);
  // Stops the engine and waits for its threads and the direct
  // identification (which ends after the address it is asking).
  ~DiscoverRun();
  DiscoverRun(const DiscoverRun &) = delete;
  DiscoverRun &operator=(const DiscoverRun &) = delete;

  // Starts everything and waits until the run is over; the engine is shut
  // down (nothing more is reported) when it returns.
  RunOutcome Wait();

 private:
  void Start();
  void IdentifyDirectly();
  bool Finished(const DeviceDiscovery::Progress &progress, double seconds);

  const DiscoverPlan &m_plan;
  DiscoverReport &m_report;
  InterruptCatcher m_interrupt;
  DiscoverInbox m_inbox;
  DeviceDiscovery m_engine;
  std::atomic<bool> m_bStopDirect{false};
  std::thread m_directThread;
  bool m_bListenerStopped = true;
};

}  // namespace v2coms_tool
