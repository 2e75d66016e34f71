// Answering the side channel.
#include "side_channel.h"

#include "snmp_reader.h"

#include <cups/sidechannel.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace cups_backend {

namespace {

// libcups's largest side-channel message body.
constexpr int kMaxSideChannelData = 65535;
// How long one read waits before the thread looks at its stop event.
constexpr double kReadTimeoutSeconds = 0.5;

bool IsDottedOid(const std::string &oid) {
  if (oid.empty() || oid.size() >= kSimpleOidChars) return false;
  bool digit = false;
  for (const char c : oid) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && digit) {
      digit = false;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

SideChannelAnswers::SideChannelAnswers(std::string address, std::string community,
                                       std::function<std::string()> deviceId, StatusMonitor *monitor,
                                       void *stopHandle)
    : m_strAddress(std::move(address)),
      m_strCommunity(std::move(community)),
      m_deviceId(std::move(deviceId)),
      m_pMonitor(monitor),
      m_hStop(stopHandle) {}

void SideChannelAnswers::Answer(int command, const std::string &request, int &status, std::string &response,
                                size_t maxData) {
  response.clear();
  status = CUPS_SC_STATUS_OK;
  switch (command) {
    case CUPS_SC_CMD_DRAIN_OUTPUT:
      // Every byte is handed to the socket before the next is read.
      return;
    case CUPS_SC_CMD_GET_BIDI:
      response.assign(
          1, static_cast<char>(m_strAddress.empty() ? CUPS_SC_BIDI_NOT_SUPPORTED : CUPS_SC_BIDI_SUPPORTED));
      return;
    case CUPS_SC_CMD_GET_CONNECTED:
      response.assign(1, static_cast<char>(1));
      return;
    case CUPS_SC_CMD_GET_STATE: {
      // Asked before the first poll has ended: poll now (polls never
      // overlap), so the answer is the printer's.
      if (m_pMonitor && !m_pMonitor->HasPolled()) m_pMonitor->PollNow();
      const int state = m_pMonitor ? m_pMonitor->SideChannelState() : CUPS_SC_STATE_ONLINE;
      response.assign(1, static_cast<char>(state));
      return;
    }
    case CUPS_SC_CMD_GET_DEVICE_ID:
      if (!m_cachedDeviceId) m_cachedDeviceId = m_deviceId ? m_deviceId() : std::string();
      if (m_cachedDeviceId->empty()) {
        status = CUPS_SC_STATUS_NO_RESPONSE;
        return;
      }
      response = m_cachedDeviceId->substr(0, maxData);
      return;
    case CUPS_SC_CMD_SNMP_GET:
    case CUPS_SC_CMD_SNMP_GET_NEXT:
      AnswerSnmp(command == CUPS_SC_CMD_SNMP_GET_NEXT, request, status, response, maxData);
      return;
    default:
      status = CUPS_SC_STATUS_NOT_IMPLEMENTED;
      return;
  }
}

void SideChannelAnswers::AnswerSnmp(bool next, const std::string &request, int &status, std::string &response,
                                    size_t maxData) {
  // The request is the OID text, NUL-terminated by libcups.
  const std::string oid = request.substr(0, request.find('\0'));
  if (m_strAddress.empty() || !IsDottedOid(oid)) {
    status = CUPS_SC_STATUS_NOT_IMPLEMENTED;
    return;
  }
  SnmpReader reader(m_strAddress, m_strCommunity, m_hStop);
  const std::optional<SnmpValue> value = next ? reader.GetNext(oid) : reader.Get(oid);
  if (!value) {
    status = CUPS_SC_STATUS_IO_ERROR;
    return;
  }
  // "OID\0VALUE", as libcups's cupsSideChannelSNMPGet takes it apart.
  response = value->strOid;
  response += '\0';
  response += value->strText;
  if (response.size() > maxData) {
    status = CUPS_SC_STATUS_TOO_BIG;
    response.clear();
  }
}

SideChannelResponder::SideChannelResponder(SideChannelAnswers answers) : m_answers(std::move(answers)) {
  m_thread = std::thread([this] { Run(); });
}

SideChannelResponder::~SideChannelResponder() {
  m_stop.Set();
  m_thread.join();
}

void SideChannelResponder::Run() {
  std::vector<char> data(kMaxSideChannelData + 1);
  while (!m_stop.Wait(0)) {
    cups_sc_command_t command = CUPS_SC_CMD_NONE;
    cups_sc_status_t status = CUPS_SC_STATUS_NONE;
    int length = kMaxSideChannelData;
    const auto started = std::chrono::steady_clock::now();
    if (cupsSideChannelRead(&command, &status, data.data(), &length, kReadTimeoutSeconds) != 0) {
      // A time-out, or no side channel at all (run outside CUPS), which
      // fails at once: do not spin on it.
      if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(100)) m_stop.Wait(500);
      continue;
    }
    const std::string request(data.data(), static_cast<size_t>(std::max(length, 0)));
    int answerStatus = CUPS_SC_STATUS_OK;
    std::string response;
    m_answers.Answer(command, request, answerStatus, response, kMaxSideChannelData);
    cupsSideChannelWrite(command, static_cast<cups_sc_status_t>(answerStatus), response.data(),
                         static_cast<int>(response.size()), 1.0);
  }
}

}  // namespace cups_backend
