// The walk-up listener: printers announce themselves on UDP port 1204; a
// query (type 0) is answered with the current user's name, an install
// request (type 2) is reported to the caller and ends the listener. Only
// printers that pass identification, the language check and the model
// filter are answered or reported.
#include <v2coms/devicediscovery.h>

#include "devicediscovery_internal.h"
#include "devicediscovery_walkup_internal.h"

#include <v2coms/ipaddress.h>

#include <platform/errno_map.h>
#include <platform/poll_set.h>
#include <platform/socket.h>
#include <platform/user.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

namespace discovery_detail {

namespace {

constexpr std::string_view kPrefix("vimor\x01", 6);
constexpr std::string_view kOpenTag("<type>");
constexpr std::string_view kCloseTag("</type>");

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A decimal number with optional white space around it; false for
// anything else, a blank text included.
bool ParseType(std::string_view text, int &type) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  type = value;
  return true;
}

}  // namespace

WalkupKind ClassifyWalkupDatagram(const uint8_t *bytes, size_t length) {
  if (bytes == nullptr || length < kMinWalkupDatagram) return WalkupKind::Drop;
  // The datagram is read as a C string: it ends at its first zero byte.
  std::string_view text(reinterpret_cast<const char *>(bytes), length);
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.substr(0, kPrefix.size()) != kPrefix) return WalkupKind::Drop;
  const size_t open = text.find(kOpenTag);
  const size_t close = text.find(kCloseTag);
  if (open == std::string_view::npos || close == std::string_view::npos) return WalkupKind::Drop;
  const size_t valueStart = open + kOpenTag.size();
  if (close < valueStart) return WalkupKind::Drop;
  int type = -1;
  if (!ParseType(text.substr(valueStart, close - valueStart), type)) return WalkupKind::Drop;
  if (type == 0) return WalkupKind::Query;
  if (type == 2) return WalkupKind::Install;
  return WalkupKind::Drop;
}

std::string BuildWalkupAnswer(const std::string &userName) {
  // The name as the system's wide user-name buffer would hold it: at most
  // 256 UTF-16 units, then back to multibyte text.
  CVString wide = CVString::FromAnsi(userName);
  if (wide.GetLength() > static_cast<int>(kWalkupMaxUserChars))
    wide = wide.Left(static_cast<int>(kWalkupMaxUserChars));
  std::string name = wide.GetAsMultiByte();
  if (wide.IsBlank()) name = kWalkupDefaultUser;
  std::string answer;
  answer.reserve(40 + name.size());
  answer += "vimor";
  answer += '\x01';
  answer += '\x03';
  answer += '3';
  answer += "<type>1</type><user>";
  answer += name;
  answer += "</user>";
  answer += '\0';
  return answer;
}

std::string WalkupUserName() {
  const std::optional<std::string> name = platform::CurrentUserName();
  return name && !name->empty() ? *name : std::string(kWalkupDefaultUser);
}

}  // namespace discovery_detail

namespace {

using namespace discovery_detail;

// How long one wait lasts at most; the walk-up event ends it at once, so
// this only bounds how long a lost wake-up could go unnoticed.
constexpr auto kListenWait = std::chrono::milliseconds(500);
// Datagrams read per wake-up before the event is looked at again.
constexpr int kMaxDatagramsPerWake = 64;
// How long the listener waits for the one it replaces to close the port,
// between looks at its own event.
constexpr uint32_t kPreviousListenerPollMs = 20;

// The listener's socket on port 1204 and its wait together with the
// walk-up event.
class WalkupSocket {
 public:
  enum class Next {
    Datagram,  // one datagram of acceptable size is in the buffer
    Again,     // nothing (yet): look at the event and wait again
    End,       // the event is set, or the wait failed: the listener ends
  };

  bool Open() {
    if (m_socket.Open(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp) != 0) return false;
    alignas(8) uint8_t local[platform::kSockAddrStorageSize] = {};
    platform::SetSockAddrFamily(local, platform::kAfInet);
    platform::SetSockAddrPort(local, kWalkupPort);
    if (m_socket.Bind(reinterpret_cast<const sockaddr *>(local), platform::kSockAddrInSize) != 0)
      return false;
    return platform::SetNonBlocking(m_socket, true) == 0;
  }
  void Close() { m_socket.Close(); }

  // The next datagram, waiting for it up to kListenWait; the event ends
  // the wait at once. At most kMaxDatagramsPerWake are read per wake-up.
  Next Receive(const platform::Event &event) {
    if (event.IsSet()) return Next::End;
    if (m_nReadsLeft == 0) {
      m_set.Clear();
      const size_t eventEntry = m_set.AddEvent(event);
      const size_t socketEntry = m_set.AddSocket(m_socket);
      if (!m_set.Wait(kListenWait).Ok() || m_set.IsReady(eventEntry)) return Next::End;
      if (!m_set.IsReady(socketEntry)) return Next::Again;
      m_nReadsLeft = kMaxDatagramsPerWake;
    }
    --m_nReadsLeft;
    m_got = m_socket.RecvFrom(m_buffer, sizeof m_buffer);
    if (!m_got.Ok()) {
      m_nReadsLeft = 0;  // nothing more waits (or a stray ICMP error): wait again
      return Next::Again;
    }
    if (m_got.truncated || m_got.length <= 0) return Next::Again;
    return Next::Datagram;
  }

  const uint8_t *Bytes() const { return m_buffer; }
  size_t Length() const { return static_cast<size_t>(m_got.length); }
  const sockaddr *Sender() const { return reinterpret_cast<const sockaddr *>(m_got.sender); }

  // Sends bytes to the last datagram's sender, port 1204. A failed answer
  // is not retried; the printer asks again.
  void AnswerSender(const std::string &bytes) {
    alignas(8) uint8_t destination[platform::kSockAddrStorageSize] = {};
    std::memcpy(destination, m_got.sender, std::min(m_got.senderLength, sizeof destination));
    platform::SetSockAddrPort(destination, kWalkupPort);
    const size_t length = platform::SockAddrFamily(destination) == platform::kAfInet6
                              ? platform::kSockAddrIn6Size
                              : platform::kSockAddrInSize;
    (void)m_socket.SendTo(bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(destination),
                          length);
  }

 private:
  platform::Socket m_socket;
  platform::PollSet m_set;
  platform::ReceiveResult m_got;
  int m_nReadsLeft = 0;
  uint8_t m_buffer[kMaxWalkupDatagram];
};

}  // namespace

void DeviceDiscovery::ListenForWalkup(DiscoveryThreadRecord &self) {
  const std::shared_ptr<platform::Event> event = self.m_spWalkupStopEvent;
  if (!event || event->IsSet()) return;
  // The listener this one replaces has been told to stop; it still holds
  // the port until it has finished what it was doing.
  if (DiscoveryThreadRecord *previous = self.m_pPreviousListener) {
    while (!previous->m_hThread.WaitFinished(kPreviousListenerPollMs)) {
      if (event->IsSet()) return;
    }
  }
  WalkupSocket socket;
  if (!socket.Open()) return;
  const std::string answer = BuildWalkupAnswer(WalkupUserName());
  for (;;) {
    const WalkupSocket::Next next = socket.Receive(*event);
    if (next == WalkupSocket::Next::End) return;
    if (next == WalkupSocket::Next::Again) continue;
    // The datagram's form is checked before anything is sent to its
    // sender: malformed datagrams cost nothing.
    const WalkupKind kind = ClassifyWalkupDatagram(socket.Bytes(), socket.Length());
    if (kind == WalkupKind::Drop) continue;

    PrintingDevice record;
    record.m_strIPAddress = CIPAddress::ConvertSockaddrToStr(socket.Sender(), CIPAddress::kNiNumericHost);
    if (record.m_strIPAddress.IsBlank()) continue;
    record.m_eDiscoveryType = PrintingDevice::DISCOVERY_WALKUP;
    CVString name;
    if (CIPAddress::ConvertIPAddressToDNS(record.m_strIPAddress, name)) record.m_strDNSName = name;
    if (!ValidateNetworkPrinter(record)) continue;
    std::vector<PrintingDevice> batch{record};
    {
      // The filter only reads the list, but Initialize may replace it.
      OwnedCriticalResource lock(m_Lock, __FILE__, __LINE__);
      m_Models.ValidateDiscoveredPrintingDevices(batch);
    }
    if (batch.empty()) continue;

    if (kind == WalkupKind::Query) {
      socket.AnswerSender(answer);
      continue;
    }
    // An install request ends the listener. The port is closed first, so
    // a callback that starts listening again can open it at once.
    socket.Close();
    SendNotificationsToCallback(batch.front(), CALLBACK_WALKUP_REQUEST);
    return;
  }
}
