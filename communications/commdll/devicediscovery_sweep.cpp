// The network sweep: one SNMPv1 GetRequest for sysObjectID to every host
// address of each network, a batch of addresses in flight at a time, each
// from a non-blocking UDP socket of its own, with one wait over all of them
// and the engine's stop event. Also the request and answer helpers the
// broadcast shares.
#include <v2coms/devicediscovery.h>

#include "devicediscovery_internal.h"
#include "devicediscovery_sweep_internal.h"
#include "ipaddress_ipv4_internal.h"

#include <v2coms/snmprecords.h>
#include <v2coms/snmputil.h>
#include <v2coms/snmpwrapper.h>
#include <v2coms/vsocket.h>

#include <platform/errno_map.h>
#include <platform/poll_set.h>
#include <platform/settings.h>
#include <platform/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace discovery_detail {

using ip_detail::IPv4Address;

std::string RequestCommunity(const CVString &community) {
  if (community.IsBlank()) return kDefaultPublicCommunity;
  return community.GetAsMultiByte();
}

bool ParseSysObjectIdAnswer(const uint8_t *bytes, size_t length, int32_t requestId, CVString &sysObjectId) {
  if (bytes == nullptr || length == 0 || length > kMaxAnswerBytes) return false;
  CSimpleOIDList list(1);
  SimpleOID *record = list.AddOID(kSysObjectIdOidText);
  if (record == nullptr) return false;
  CSimpleSNMP request(&list, nullptr, nullptr);
  RecvFromInfo info;
  info.SetData(reinterpret_cast<const char *>(bytes), static_cast<int32_t>(length));
  uint32_t answeredId = 0;
  // With a receiver the parser takes any request-id and tells it; the
  // comparison below is what makes an answer ours.
  const int32_t tag = request.ParseResponse(&info, &answeredId);
  if (tag <= 0 || static_cast<int32_t>(answeredId) != requestId) return false;
  if (record->type != kAsnObjectId && record->type != kAsnOctetString) return false;
  sysObjectId = CVString(record->value);
  return true;
}

bool SweepRange::Reset(const CVString &address, const CVString &mask, uint64_t maxAddresses) {
  *this = SweepRange();
  const std::optional<IPv4Address> host = IPv4Address::Parse(address.Str());
  const std::optional<IPv4Address> bits = IPv4Address::Parse(mask.Str());
  if (!host || !bits) return false;
  m_nMax = maxAddresses;
  // /31 and /32 (and the odd non-contiguous mask) leave no host address
  // between the network and the broadcast address.
  const ip_detail::IPv4HostRange hosts = ip_detail::HostRange(*host, *bits);
  if (hosts.bEmpty) return true;
  m_uFirst = hosts.first.HostOrder();
  m_uLast = hosts.last.HostOrder();
  m_uNext = m_uFirst;
  m_bEmpty = false;
  return true;
}

bool SweepRange::Next(uint32_t &hostOrder) {
  if (m_bEmpty || m_nGiven >= m_nMax) return false;
  // Addresses ending in .0 are skipped after the first, as a network
  // address of a /24 would be; a /16 still covers its .255 addresses.
  while (m_uNext <= m_uLast && m_uNext != m_uFirst && (m_uNext & 0xFF) == 0) ++m_uNext;
  if (m_uNext > m_uLast) return false;
  hostOrder = static_cast<uint32_t>(m_uNext);
  ++m_uNext;
  ++m_nGiven;
  return true;
}

size_t SweepInFlight() {
  int64_t wanted = platform::Settings::GetInt(platform::kSettingSweepInFlight, kDefaultSweepInFlight);
  wanted = std::clamp<int64_t>(wanted, 1, kMaxSweepInFlight);
  // Each request holds a descriptor; leave room for the rest of the
  // process (and a second sweep running beside this one).
  constexpr size_t kReserve = 64;
  const size_t limit = platform::DescriptorLimit();
  const size_t room = limit > 2 * kReserve ? (limit - kReserve) / 2 : 1;
  return std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(wanted), room));
}

uint64_t SweepMaxAddresses() {
  const int64_t cap =
      platform::Settings::GetInt(platform::kSettingSweepMaxAddresses, kDefaultSweepMaxAddresses);
  return cap < 0 ? 0 : static_cast<uint64_t>(cap);
}

int32_t SweepRequestId(uint32_t hostOrder) {
  const uint32_t littleEndian = ((hostOrder >> 24) & 0xFFu) | (((hostOrder >> 16) & 0xFFu) << 8) |
                                (((hostOrder >> 8) & 0xFFu) << 16) | ((hostOrder & 0xFFu) << 24);
  return static_cast<int32_t>(littleEndian);
}

}  // namespace discovery_detail

namespace {

using namespace discovery_detail;
using Clock = std::chrono::steady_clock;

// One address in flight.
struct Slot {
  platform::Socket socket;
  uint32_t uTarget = 0;  // host order
  bool bActive = false;
};

enum class SendOutcome {
  Sent,
  SkipTarget,    // this address cannot be asked (no route to it, a broadcast address...)
  NoSocket,      // out of descriptors or buffers: end this batch's send phase
  AbandonRange,  // the network itself is unreachable: no further batch
};

bool IsNetworkWide(uint32_t error) {
  return error == platform::kWsaEnetunreach || error == platform::kWsaEnetdown;
}

// Reads and drops what waits on a reused slot socket: a late answer of its
// previous target, or that target's pending error (port unreachable).
void DrainStale(platform::Socket &socket) {
  uint8_t scratch[kMaxAnswerBytes];
  for (int i = 0; i < 16; ++i) {
    const platform::ReceiveResult got = socket.RecvFrom(scratch, sizeof scratch);
    if (!got.Ok() && got.error == platform::kWsaEwouldblock) return;
  }
}

// Points the slot's socket at the target and sends the request. The
// socket is opened on first use and kept for the slot's later targets; it
// is connected to the target, so the kernel passes it datagrams from the
// target's port 161 only.
SendOutcome SendProbe(Slot &slot, uint32_t target, const std::string &community, uint8_t *request,
                      int requestSize) {
  slot.bActive = false;
  const bool reused = slot.socket.IsOpen();
  if (!reused) {
    const int type = platform::kSockDgram | platform::kSockNonBlock;
    if (const uint32_t error = slot.socket.Open(platform::kAfInet, type, platform::kIpprotoUdp)) {
      const bool exhausted = error == platform::kWsaEmfile || error == platform::kWsaEnobufs;
      return exhausted ? SendOutcome::NoSocket : SendOutcome::AbandonRange;
    }
  }
  alignas(8) uint8_t address[platform::kSockAddrStorageSize] = {};
  platform::SetSockAddrFamily(address, platform::kAfInet);
  platform::SetSockAddrPort(address, kSnmpPort);
  platform::SetSockAddrIPv4(address, IPv4Address(target).NetworkOrder());
  if (const uint32_t error =
          slot.socket.Connect(reinterpret_cast<const sockaddr *>(address), platform::kSockAddrInSize)) {
    return IsNetworkWide(error) ? SendOutcome::AbandonRange : SendOutcome::SkipTarget;
  }
  // After the connect only the new target gets through; what came before
  // it on a reused socket is dropped here.
  if (reused) DrainStale(slot.socket);
  const int length = CSNMPWrapper::BuildGetRequest(request, requestSize, community.c_str(), kSysObjectIdOid,
                                                   SweepRequestId(target));
  if (length <= 0) return SendOutcome::AbandonRange;  // the community does not fit: no request will
  platform::SocketResult sent = slot.socket.Send(request, static_cast<size_t>(length), 0);
  // A send can fail with an error the previous target left behind after
  // the drain (a late port unreachable); that failure consumed it, so one
  // more try tells the target's own outcome.
  if (!sent.Ok() && !IsNetworkWide(sent.error))
    sent = slot.socket.Send(request, static_cast<size_t>(length), 0);
  if (!sent.Ok()) return IsNetworkWide(sent.error) ? SendOutcome::AbandonRange : SendOutcome::SkipTarget;
  slot.uTarget = target;
  slot.bActive = true;
  return SendOutcome::Sent;
}

// One batch of the sweep: the slots, their send phase and their receive
// phase.
class SweepBatch {
 public:
  SweepBatch(size_t inFlight, std::string community, CVString mask)
      : m_vSlots(inFlight), m_strCommunity(std::move(community)), m_strMask(std::move(mask)) {}

  // Fills the slots from range; false when the range is to be abandoned.
  // nSent counts the requests that went out.
  bool Send(SweepRange &range, const std::atomic<bool> &stopped, uint64_t &nSent) {
    uint8_t request[kSnmpRequestBufferSize];
    for (Slot &slot : m_vSlots) {
      if (stopped.load()) return true;
      for (;;) {
        uint32_t target = m_uHeldTarget;
        if (!m_bHeldTarget && !range.Next(target)) return true;
        m_bHeldTarget = false;
        const SendOutcome outcome = SendProbe(slot, target, m_strCommunity, request, sizeof request);
        if (outcome == SendOutcome::Sent) {
          ++nSent;
          break;
        }
        if (outcome == SendOutcome::AbandonRange) return false;
        if (outcome == SendOutcome::NoSocket) {
          // Out of descriptors: the slots in flight go on, and this target
          // is the first of the next batch.
          m_uHeldTarget = target;
          m_bHeldTarget = true;
          return true;
        }
      }
    }
    return true;
  }

  // Waits for the answers until every slot is done or the reply window
  // has passed; false when the stop event ended the wait.
  bool Receive(const platform::Event &stop, std::vector<PrintingDevice> &batch) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSweepReplyWindowMs);
    platform::PollSet set;
    set.Reserve(m_vSlots.size() + 1);
    std::vector<size_t> slotOfEntry;
    slotOfEntry.reserve(m_vSlots.size());
    for (;;) {
      set.Clear();
      slotOfEntry.clear();
      const size_t stopEntry = set.AddEvent(stop);
      for (size_t i = 0; i < m_vSlots.size(); ++i) {
        if (!m_vSlots[i].bActive) continue;
        set.AddSocket(m_vSlots[i].socket);
        slotOfEntry.push_back(i);
      }
      if (slotOfEntry.empty()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      // The window has passed: the targets still silent are given up.
      if (left.count() <= 0) return true;
      const platform::SocketResult ready = set.Wait(left);
      if (!ready.Ok()) {
        // A failing wait is retried until the window ends, not for ever.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (set.IsReady(stopEntry)) return false;
      for (size_t entry = 0; entry < slotOfEntry.size(); ++entry) {
        if (set.IsReady(stopEntry + 1 + entry)) Drain(m_vSlots[slotOfEntry[entry]], batch);
      }
    }
  }

  // Ends the batch; the sockets stay open for the next one.
  void EndBatch() {
    for (Slot &slot : m_vSlots) slot.bActive = false;
  }

  uint32_t Answers() const { return m_nAnswers; }

 private:
  // Reads the datagram waiting on a ready slot. The slot's socket is
  // connected, so only the target itself can have sent it; whatever it is,
  // the target has answered and the slot is done. Only a well-formed
  // answer to this very request becomes a candidate.
  void Drain(Slot &slot, std::vector<PrintingDevice> &batch) {
    uint8_t buffer[kMaxAnswerBytes];
    const platform::ReceiveResult got = slot.socket.RecvFrom(buffer, sizeof buffer);
    if (!got.Ok() && got.error == platform::kWsaEwouldblock) return;  // woken for nothing: keep waiting
    slot.bActive = false;
    // An error (the target refused: port unreachable), or an oversized
    // datagram, which cannot be an answer to our request.
    if (!got.Ok() || got.truncated || got.length <= 0) return;
    CVString sysObjectId;
    if (!ParseSysObjectIdAnswer(buffer, static_cast<size_t>(got.length), SweepRequestId(slot.uTarget),
                                sysObjectId)) {
      return;
    }
    PrintingDevice record;
    record.m_strIPAddress = IPv4Address(slot.uTarget).ToText();
    record.m_strSubnetMask = m_strMask;
    record.m_strSysObjectID = sysObjectId;
    record.m_eDiscoveryType = PrintingDevice::DISCOVERY_NETWORK_SWEEP;
    batch.push_back(std::move(record));
    ++m_nAnswers;
  }

  std::vector<Slot> m_vSlots;
  std::string m_strCommunity;
  CVString m_strMask;
  uint32_t m_nAnswers = 0;
  uint32_t m_uHeldTarget = 0;
  bool m_bHeldTarget = false;
};

}  // namespace

void DeviceDiscovery::DiscoverUsingNetworkSweep(std::vector<_NetworkAttributes> &networks) {
  const size_t inFlight = SweepInFlight();
  const uint64_t maxAddresses = SweepMaxAddresses();
  for (const _NetworkAttributes &network : networks) {
    if (IsStopSet()) return;
    SweepRange range;
    if (!range.Reset(network.m_strIPAddress, network.m_strSubnetMask, maxAddresses)) continue;
    CountNetwork(network);
    std::string community;
    {
      OwnedCriticalResource lock(m_Lock, __FILE__, __LINE__);
      community = RequestCommunity(m_strCommunity);
    }
    SweepBatch batch(inFlight, std::move(community), network.m_strSubnetMask);
    bool more = true;
    while (more && !IsStopSet()) {
      uint64_t sent = 0;
      more = batch.Send(range, m_upState->bStopped, sent);
      m_upState->nAddressesProbed += sent;
      std::vector<PrintingDevice> found;
      const bool waited = batch.Receive(*m_hStopEvent, found);
      batch.EndBatch();
      if (!waited) return;
      m_upState->nAnswers += static_cast<uint32_t>(found.size());
      if (!ReportNetworkBatch(found)) return;
      // The range is used up, or not a single socket could be opened.
      if (sent == 0) break;
    }
  }
}
