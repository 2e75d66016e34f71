// The printer's condition during and after a job: the supplies and the
// error state read over SNMP (the version the printer answers, remembered
// by the library), reported to CUPS as ATTR: and STATE: lines whenever
// they change, and kept for the side channel's CUPS_SC_CMD_GET_STATE.
#pragma once

#include "backend_log.h"
#include "printer_state.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <v2util/vevent.h>

namespace cups_backend {

// How often the printer is asked while a job runs.
inline constexpr unsigned kStatusPollMs = 5000;

class StatusMonitor {
 public:
  // stopHandle: the job's stop event (ends a poll early).
  StatusMonitor(std::string address, std::string community, BackendLog &log, void *stopHandle);
  ~StatusMonitor();
  StatusMonitor(const StatusMonitor &) = delete;
  StatusMonitor &operator=(const StatusMonitor &) = delete;

  // Polls every kStatusPollMs on a thread of its own until Stop.
  void Start();
  // Ends the thread (waits for a poll in progress).
  void Stop();
  // One poll on the caller's thread; reports what changed.
  void PollNow();
  // The poll after the job, when an earlier poll got an answer (a printer
  // without SNMP would only make the job's end wait).
  void FinalPoll();

  // The CUPS_SC_STATE_* bits of the last poll (online when the printer
  // answered).
  int SideChannelState() const { return m_nState.load(); }
  // Whether a poll has ended (with or without an answer).
  bool HasPolled() const { return m_bPolled.load(); }

 private:
  std::string m_strAddress;
  std::string m_strCommunity;
  BackendLog &m_log;
  void *m_hJobStop;
  VEvent m_threadStop;
  std::thread m_thread;
  std::mutex m_pollMutex;  // one poll at a time; guards the fields below
  std::set<std::string> m_reported;
  std::string m_strLastAttributes;
  bool m_bFirst = true;
  bool m_bAnswered = false;
  bool m_bSilenceReported = false;
  std::atomic<int> m_nState{1};
  std::atomic<bool> m_bPolled{false};
};

}  // namespace cups_backend
