// Polling the printer's supplies and error state for CUPS.
#include "status_monitor.h"

#include "snmp_reader.h"

#include <cups/sidechannel.h>

namespace cups_backend {

namespace {

int StateBits(const std::set<std::string> &keywords) {
  int state = CUPS_SC_STATE_ONLINE;
  auto has = [&](const char *keyword) { return keywords.count(keyword) != 0; };
  if (has("media-low-report")) state |= CUPS_SC_STATE_MEDIA_LOW;
  if (has("media-empty-warning")) state |= CUPS_SC_STATE_MEDIA_EMPTY;
  if (has("toner-low-report")) state |= CUPS_SC_STATE_MARKER_LOW;
  if (has("toner-empty-warning")) state |= CUPS_SC_STATE_MARKER_EMPTY;
  if (has("media-jam-warning") || has("door-open-report") || has("other-warning"))
    state |= CUPS_SC_STATE_ERROR;
  if (has("offline-report")) state &= ~CUPS_SC_STATE_ONLINE;
  return state;
}

}  // namespace

StatusMonitor::StatusMonitor(std::string address, std::string community, BackendLog &log, void *stopHandle)
    : m_strAddress(std::move(address)),
      m_strCommunity(std::move(community)),
      m_log(log),
      m_hJobStop(stopHandle) {}

StatusMonitor::~StatusMonitor() {
  Stop();
}

void StatusMonitor::Start() {
  if (m_thread.joinable()) return;
  m_thread = std::thread([this] {
    do {
      PollNow();
    } while (!m_threadStop.Wait(kStatusPollMs));
  });
}

void StatusMonitor::Stop() {
  m_threadStop.Set();
  if (m_thread.joinable()) m_thread.join();
}

void StatusMonitor::FinalPoll() {
  {
    std::lock_guard<std::mutex> lock(m_pollMutex);
    if (!m_bAnswered) return;
  }
  PollNow();
}

void StatusMonitor::PollNow() {
  std::lock_guard<std::mutex> lock(m_pollMutex);
  struct MarkPolled {
    std::atomic<bool> &flag;
    ~MarkPolled() { flag.store(true); }
  } markPolled{m_bPolled};
  SnmpReader reader(m_strAddress, m_strCommunity, m_hJobStop);
  const std::optional<std::string> errorState = reader.ReadErrorState();
  if (!errorState) {
    // No answer at all: asking for the supplies would only wait again.
    if (!m_bSilenceReported)
      m_log.Message("DEBUG", "the printer does not answer SNMP: no supply levels or state");
    m_bSilenceReported = true;
    return;
  }
  m_bAnswered = true;
  const std::set<std::string> now = StateKeywords(*errorState);
  m_log.Write(StateChangeLines(m_reported, now, m_bFirst));
  m_reported = now;
  m_bFirst = false;
  m_nState.store(StateBits(now));

  const std::string attributes = MarkerAttributeLines(reader.ReadSupplies());
  if (attributes != m_strLastAttributes) {
    m_log.Write(attributes);
    m_strLastAttributes = attributes;
  }
}

}  // namespace cups_backend
