// The side channel: filters of the job ask the backend (through libcups's
// side-channel API on the descriptor CUPS gives both) for the printer's
// device ID, its state, or SNMP variables; the backend answers on a thread
// of its own while the job's bytes flow.
#pragma once

#include "status_monitor.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <v2util/vevent.h>

namespace cups_backend {

// How a request is answered, apart from the channel (so the answers can be
// tested without one).
class SideChannelAnswers {
 public:
  // address: the printer's (blank for a USB printer: no SNMP); deviceId
  // computes the device ID the first time it is asked for.
  SideChannelAnswers(std::string address, std::string community, std::function<std::string()> deviceId,
                     StatusMonitor *monitor, void *stopHandle);

  // One request: command and its data in, status and data out (data holds
  // at most maxData bytes).
  void Answer(int command, const std::string &request, int &status, std::string &response, size_t maxData);

 private:
  void AnswerSnmp(bool next, const std::string &oid, int &status, std::string &response, size_t maxData);

  std::string m_strAddress;
  std::string m_strCommunity;
  std::function<std::string()> m_deviceId;
  std::optional<std::string> m_cachedDeviceId;
  StatusMonitor *m_pMonitor;  // null for a USB printer
  void *m_hStop;
};

class SideChannelResponder {
 public:
  explicit SideChannelResponder(SideChannelAnswers answers);
  ~SideChannelResponder();
  SideChannelResponder(const SideChannelResponder &) = delete;
  SideChannelResponder &operator=(const SideChannelResponder &) = delete;

 private:
  void Run();

  SideChannelAnswers m_answers;
  VEvent m_stop;
  std::thread m_thread;
};

}  // namespace cups_backend
