// The SNMP broadcast: one GetRequest for sysObjectID to each network's
// directed broadcast address, every answer that comes back taken as a
// candidate, up to three attempts per network.
#include <v2coms/devicediscovery.h>

#include "devicediscovery_internal.h"
#include "ipaddress_ipv4_internal.h"

#include <v2coms/ipaddress.h>
#include <v2coms/snmputil.h>
#include <v2coms/snmpwrapper.h>

#include <platform/errno_map.h>
#include <platform/poll_set.h>
#include <platform/socket.h>

#include <chrono>
#include <optional>
#include <random>
#include <set>

namespace {

using namespace discovery_detail;
using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 3;
// How long an attempt waits for the first answer, and for each next one.
constexpr auto kAnswerWait = std::chrono::seconds(2);
// Bounds of one attempt's reading, so a network that keeps sending cannot
// hold the thread: at most this many datagrams and this long in all.
constexpr int kMaxDatagramsPerAttempt = 4096;
constexpr auto kMaxReadingTime = std::chrono::seconds(20);

enum class Wait { Readable, Nothing, Stopped };

// Waits up to timeout for a datagram on socket or for the stop event.
Wait WaitForDatagram(const platform::Socket &socket, const platform::Event &stop,
                     std::chrono::microseconds timeout) {
  platform::PollSet set;
  const size_t stopEntry = set.AddEvent(stop);
  const size_t socketEntry = set.AddSocket(socket);
  const platform::SocketResult ready = set.Wait(timeout);
  if (!ready.Ok()) return Wait::Nothing;  // a failed wait ends the attempts like silence does
  if (set.IsReady(stopEntry)) return Wait::Stopped;
  return set.IsReady(socketEntry) ? Wait::Readable : Wait::Nothing;
}

// A request-id nobody on the network can predict, so an answer that
// carries it really answers this request.
int32_t NewRequestId() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<int32_t>(generator() & 0x7FFFFFFF);
}

// The broadcast socket: IPv4, any local address and port, allowed to send
// to broadcast addresses, non-blocking.
bool OpenBroadcastSocket(platform::Socket &socket) {
  if (socket.Open(platform::kAfInet, platform::kSockDgram, platform::kIpprotoUdp) != 0) return false;
  alignas(8) uint8_t local[platform::kSockAddrStorageSize] = {};
  platform::SetSockAddrFamily(local, platform::kAfInet);
  if (socket.Bind(reinterpret_cast<const sockaddr *>(local), platform::kSockAddrInSize) != 0) return false;
  const int on = 1;
  if (socket.SetOption(platform::kSolSocket, platform::kSoBroadcast, &on, sizeof on) != 0) return false;
  return platform::SetNonBlocking(socket, true) == 0;
}

// One network's broadcast: its target, the senders taken so far (over all
// attempts) and the reading of one attempt's answers.
class BroadcastNetwork {
 public:
  BroadcastNetwork(const CVString &target, ip_detail::IPv4Address targetAddress, CVString mask,
                   std::string community)
      : m_strTarget(target), m_strMask(std::move(mask)), m_strCommunity(std::move(community)) {
    platform::SetSockAddrFamily(m_destination, platform::kAfInet);
    platform::SetSockAddrPort(m_destination, kSnmpPort);
    platform::SetSockAddrIPv4(m_destination, targetAddress.NetworkOrder());
  }

  // Opens a fresh socket and sends the request with a new request-id;
  // false when either fails.
  bool Send(platform::Socket &socket) {
    if (!OpenBroadcastSocket(socket)) return false;
    uint8_t request[kSnmpRequestBufferSize];
    m_nRequestId = NewRequestId();
    const int length = CSNMPWrapper::BuildGetRequest(request, sizeof request, m_strCommunity.c_str(),
                                                     kSysObjectIdOid, m_nRequestId);
    if (length <= 0) return false;
    return socket
        .SendTo(request, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr *>(m_destination),
                platform::kSockAddrInSize)
        .Ok();
  }

  // Reads the answers of the attempt into batch until none has come for 2
  // seconds (or the attempt's bounds are reached). Wait::Nothing when not
  // even a first datagram came, Wait::Stopped when the stop event ended
  // the reading, else Wait::Readable.
  Wait Read(platform::Socket &socket, const platform::Event &stop, std::vector<PrintingDevice> &batch) {
    const Clock::time_point readingEnd = Clock::now() + kMaxReadingTime;
    Wait wait = WaitForDatagram(socket, stop, kAnswerWait);
    if (wait != Wait::Readable) return wait;
    int datagrams = 0;
    while (wait == Wait::Readable && datagrams < kMaxDatagramsPerAttempt) {
      for (; datagrams < kMaxDatagramsPerAttempt; ++datagrams) {
        if (stop.IsSet()) return Wait::Stopped;
        if (!TakeOne(socket, batch)) break;  // nothing more waits
      }
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(readingEnd - Clock::now());
      if (left.count() <= 0) break;
      wait = WaitForDatagram(socket, stop, std::min<std::chrono::microseconds>(left, kAnswerWait));
      if (wait == Wait::Stopped) return wait;
    }
    return Wait::Readable;
  }

 private:
  // Reads one datagram; false when none was waiting (or the read failed).
  // Only an answer to this very request is a candidate: stray datagrams,
  // other request-ids and bytes that are not SNMP say nothing about a
  // printer. A sender is taken once per network, and never the broadcast
  // address itself.
  bool TakeOne(platform::Socket &socket, std::vector<PrintingDevice> &batch) {
    uint8_t buffer[kMaxAnswerBytes];
    const platform::ReceiveResult got = socket.RecvFrom(buffer, sizeof buffer);
    if (!got.Ok()) return false;
    if (got.truncated || got.length <= 0) return true;
    CVString sysObjectId;
    if (!ParseSysObjectIdAnswer(buffer, static_cast<size_t>(got.length), m_nRequestId, sysObjectId))
      return true;
    const CVString sender = CIPAddress::ConvertSockaddrToStr(reinterpret_cast<const sockaddr *>(got.sender),
                                                             CIPAddress::kNiNumericHost);
    if (sender.IsEmpty() || sender == m_strTarget || !m_setSeen.insert(sender.Str()).second) return true;
    PrintingDevice record;
    record.m_strIPAddress = sender;
    record.m_strSubnetMask = m_strMask;
    record.m_strSysObjectID = sysObjectId;
    record.m_eDiscoveryType = PrintingDevice::DISCOVERY_SNMP_BROADCAST;
    batch.push_back(std::move(record));
    return true;
  }

  CVString m_strTarget;
  CVString m_strMask;
  std::string m_strCommunity;
  alignas(8) uint8_t m_destination[platform::kSockAddrStorageSize] = {};
  int32_t m_nRequestId = 0;
  std::set<std::u16string> m_setSeen;
};

}  // namespace

void DeviceDiscovery::DiscoverSNMPBroadcast(std::vector<_NetworkAttributes> &networks) {
  for (const _NetworkAttributes &network : networks) {
    if (IsStopSet()) return;
    const CVString target =
        CIPAddress::CreateBroadcastOrMulticast(network.m_strIPAddress, network.m_strSubnetMask);
    // IPv4 only: an IPv6 network (multicast target) or a text that is no
    // address is skipped.
    const std::optional<ip_detail::IPv4Address> targetAddress = ip_detail::IPv4Address::Parse(target.Str());
    if (!targetAddress) continue;
    CountNetwork(network);
    std::string community;
    {
      OwnedCriticalResource lock(m_Lock, __FILE__, __LINE__);
      community = RequestCommunity(m_strCommunity);
    }
    BroadcastNetwork broadcast(target, *targetAddress, network.m_strSubnetMask, std::move(community));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (IsStopSet()) return;
      platform::Socket socket;
      if (!broadcast.Send(socket)) break;
      ++m_upState->nAddressesProbed;
      std::vector<PrintingDevice> batch;
      const Wait read = broadcast.Read(socket, *m_hStopEvent, batch);
      if (read == Wait::Stopped) return;
      // Nobody answered this attempt: the later ones would fare no better.
      if (read == Wait::Nothing) break;
      m_upState->nAnswers += static_cast<uint32_t>(batch.size());
      if (!ReportNetworkBatch(batch)) return;
    }
  }
}
