// ICMP and ICMPv6 echo over a Linux ping socket (SOCK_DGRAM) or a raw
// socket, with the matching of answers to the request that was sent.
#include <platform/icmp.h>

#include <platform/errno_map.h>

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpDestUnreach = 3;
constexpr uint8_t kIcmpSourceQuench = 4;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpTimeExceeded = 11;
constexpr uint8_t kIcmpParamProblem = 12;
constexpr uint8_t kIcmp6DestUnreach = 1;
constexpr uint8_t kIcmp6PacketTooBig = 2;
constexpr uint8_t kIcmp6TimeExceeded = 3;
constexpr uint8_t kIcmp6ParamProblem = 4;
constexpr uint8_t kIcmp6EchoRequest = 128;
constexpr uint8_t kIcmp6EchoReply = 129;
constexpr uint8_t kIpProtoIcmp = 1;
constexpr uint8_t kIpProtoIcmp6 = 58;

constexpr size_t kEchoHeaderSize = 8;
constexpr size_t kIPv4MinHeader = 20;
constexpr size_t kIPv6HeaderSize = 40;
// A receive buffer for any answer to a request of kMaxEchoPayload bytes,
// with the IP header a raw socket hands over.
constexpr size_t kReceiveBufferSize = 2048;
// Packets looked at per wake-up and per echo: a flood of foreign ICMP
// traffic cannot keep one echo busy beyond its time-out or this count.
constexpr int kPacketsPerWake = 64;
constexpr int kPacketsPerEcho = 4096;

uint16_t ReadBE16(const uint8_t *p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void WriteBE16(uint8_t *p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

// A raw socket's identifier: different for every socket of this process
// and, through the process id, unlikely to equal another process's.
uint16_t NextIdentifier() {
  static std::atomic<uint32_t> counter{static_cast<uint32_t>(getpid()) * 2654435761u};
  return static_cast<uint16_t>(counter.fetch_add(0x9E37, std::memory_order_relaxed) >> 7);
}

// Lets the kernel drop, before they reach a raw socket's queue, the ICMP
// messages that are not about this socket's requests: every raw ICMP
// socket of the host gets a copy of every echo reply and every error, so
// without it concurrent pings (a sweep has many in flight) and the port
// unreachables of UDP to closed ports (not rate-limited on loopback) fill
// each other's queues and push out their own answers. Kept: echo replies
// with our identifier, and errors that quote an ICMP request with it (the
// quote is of our own request, whose header has no options). An IPv4 raw
// socket sees the IP header first; an IPv6 one starts at the ICMPv6 header.
void AttachIdentifierFilter(int fd, bool ipv4, uint16_t identifier) {
  const uint16_t load = ipv4 ? BPF_IND : BPF_ABS;  // IPv4 offsets count from the ICMP header in X
  const uint32_t echoReply = ipv4 ? kIcmpEchoReply : kIcmp6EchoReply;
  // Offsets in an error: its 8-byte header, then the quoted IP header (20
  // or 40 bytes) with the quoted protocol at 9 or 6, then the quoted ICMP
  // header with the identifier at 4.
  const uint32_t quotedProtocolAt = ipv4 ? 8 + 9 : 8 + 6;
  const uint32_t quotedProtocol = ipv4 ? IPPROTO_ICMP : IPPROTO_ICMPV6;
  const uint32_t quotedIdentifierAt = (ipv4 ? 8 + 20 : 8 + 40) + 4;
  std::vector<sock_filter> code;
  if (ipv4) code.push_back(BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0));  // X: the IP header length
  const sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_B | load, 0),                         // the type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, echoReply, 0, 2),       // a reply: on, else to the error test
      BPF_STMT(BPF_LD | BPF_H | load, 4),                         // its identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 4, 5),      // ours: keep, else drop
      BPF_STMT(BPF_LD | BPF_B | load, quotedProtocolAt),          // an error: what it quotes
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quotedProtocol, 0, 3),  // an ICMP request: on, else drop
      BPF_STMT(BPF_LD | BPF_H | load, quotedIdentifierAt),        // its identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),      // ours: keep, else drop
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),                     // keep it whole
      BPF_STMT(BPF_RET | BPF_K, 0),                               // drop it
  };
  code.insert(code.end(), std::begin(program), std::end(program));
  const sock_fprog filter{static_cast<unsigned short>(code.size()), code.data()};
  // Without the filter the socket still works, only with more to skip.
  setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof(filter));
}

uint32_t StatusOfIcmpError(uint8_t type, uint8_t code) {
  switch (type) {
    case kIcmpDestUnreach:
      switch (code) {
        case 0:
        case 6:
        case 9:
        case 11:
          return kIpDestNetUnreachable;
        case 2:
          return kIpDestProtUnreachable;
        case 3:
          return kIpDestPortUnreachable;
        case 4:
          return kIpPacketTooBig;
        default:
          return kIpDestHostUnreachable;
      }
    case kIcmpTimeExceeded:
      return code == 0 ? kIpTtlExpiredTransit : kIpTtlExpiredReassem;
    case kIcmpParamProblem:
      return kIpParamProblem;
    case kIcmpSourceQuench:
      return kIpSourceQuench;
    default:
      return kIpGeneralFailure;
  }
}

uint32_t StatusOfIcmp6Error(uint8_t type, uint8_t code) {
  switch (type) {
    case kIcmp6DestUnreach:
      switch (code) {
        case 0:
          return kIpDestNetUnreachable;
        case 1:
          return kIpDestProtUnreachable;
        case 3:
          return kIpDestHostUnreachable;
        case 4:
          return kIpDestPortUnreachable;
        default:
          return kIpDestUnreachable;
      }
    case kIcmp6PacketTooBig:
      return kIpPacketTooBig;
    case kIcmp6TimeExceeded:
      return code == 0 ? kIpTtlExpiredTransit : kIpTimeExceeded;
    case kIcmp6ParamProblem:
      return kIpParamProblem;
    default:
      return kIpGeneralFailure;
  }
}

bool IsIcmpError(uint8_t type) {
  return type == kIcmpDestUnreach || type == kIcmpSourceQuench || type == kIcmpTimeExceeded ||
         type == kIcmpParamProblem;
}

bool IsIcmp6Error(uint8_t type) {
  return type >= kIcmp6DestUnreach && type <= kIcmp6ParamProblem;
}

// What one echo looks for in the packets that come in.
struct Expected {
  int family;
  uint16_t identifier;
  uint16_t sequence;
  std::span<const uint8_t> payload;
  const uint8_t *destinationBytes;  // 4 or 16 address bytes
};

// The echo header (and payload, when withPayload) of our request or its
// reply at icmp[0..length).
bool EchoMatches(const uint8_t *icmp, size_t length, uint8_t type, const Expected &expected,
                 bool withPayload) {
  if (length < kEchoHeaderSize || icmp[0] != type) return false;
  if (ReadBE16(icmp + 4) != expected.identifier || ReadBE16(icmp + 6) != expected.sequence) return false;
  if (!withPayload) return true;
  const size_t payloadLength = length - kEchoHeaderSize;
  return payloadLength == expected.payload.size() &&
         (payloadLength == 0 ||
          std::memcmp(icmp + kEchoHeaderSize, expected.payload.data(), payloadLength) == 0);
}

// An ICMP error message quoting an IPv4 packet: our request to our
// destination (the quote holds the IP header and at least 8 bytes).
bool QuotesOurIPv4Request(const uint8_t *quote, size_t length, const Expected &expected) {
  if (length < kIPv4MinHeader || (quote[0] >> 4) != 4) return false;
  const size_t headerLength = static_cast<size_t>(quote[0] & 0x0F) * 4;
  if (headerLength < kIPv4MinHeader || length < headerLength + kEchoHeaderSize) return false;
  if (quote[9] != kIpProtoIcmp || std::memcmp(quote + 16, expected.destinationBytes, 4) != 0) return false;
  return EchoMatches(quote + headerLength, kEchoHeaderSize, kIcmpEchoRequest, expected, false);
}

bool QuotesOurIPv6Request(const uint8_t *quote, size_t length, const Expected &expected) {
  if (length < kIPv6HeaderSize + kEchoHeaderSize || (quote[0] >> 4) != 6) return false;
  if (quote[6] != kIpProtoIcmp6 || std::memcmp(quote + 24, expected.destinationBytes, 16) != 0) return false;
  return EchoMatches(quote + kIPv6HeaderSize, kEchoHeaderSize, kIcmp6EchoRequest, expected, false);
}

// One received packet: our answer's status, or -1 when it is not ours.
// A raw IPv4 socket delivers the IP header in front of the ICMP message.
int64_t StatusOfPacket(const uint8_t *data, size_t length, bool withIPv4Header, const Expected &expected,
                       size_t &payloadLength) {
  const uint8_t *icmp = data;
  if (withIPv4Header) {
    if (length < kIPv4MinHeader) return -1;
    const size_t headerLength = static_cast<size_t>(data[0] & 0x0F) * 4;
    if (headerLength < kIPv4MinHeader || length < headerLength) return -1;
    icmp = data + headerLength;
    length -= headerLength;
  }
  if (length < kEchoHeaderSize) return -1;
  const uint8_t type = icmp[0];
  const uint8_t code = icmp[1];
  if (expected.family == AF_INET) {
    if (EchoMatches(icmp, length, kIcmpEchoReply, expected, true)) {
      payloadLength = length - kEchoHeaderSize;
      return kIpSuccess;
    }
    if (IsIcmpError(type) &&
        QuotesOurIPv4Request(icmp + kEchoHeaderSize, length - kEchoHeaderSize, expected)) {
      return StatusOfIcmpError(type, code);
    }
    return -1;
  }
  if (EchoMatches(icmp, length, kIcmp6EchoReply, expected, true)) {
    payloadLength = length - kEchoHeaderSize;
    return kIpSuccess;
  }
  if (IsIcmp6Error(type) && QuotesOurIPv6Request(icmp + kEchoHeaderSize, length - kEchoHeaderSize, expected))
    return StatusOfIcmp6Error(type, code);
  return -1;
}

void CopyAddress(EchoOutcome &outcome, const sockaddr_storage &from, socklen_t length) {
  const size_t size = std::min<size_t>(length, sizeof(outcome.responder));
  std::memcpy(outcome.responder, &from, size);
  outcome.responderLength = size;
  if (size >= sizeof(sockaddr_in)) SetSockAddrPort(outcome.responder, 0);
}

void Finish(EchoOutcome &outcome, uint32_t status, const sockaddr_storage &from, socklen_t fromLength,
            Clock::time_point sentAt) {
  outcome.error = 0;
  outcome.status = status;
  CopyAddress(outcome, from, fromLength);
  outcome.roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sentAt);
}

// Drains a ping socket's error queue. Each entry holds our request as it
// was sent and the ICMP error's type, code and sender (the offender).
// True when one of them is about this request.
bool ReadErrorQueue(int fd, const Expected &expected, Clock::time_point sentAt, EchoOutcome &outcome,
                    int &packetsSeen) {
  const bool ipv4 = expected.family == AF_INET;
  uint8_t buffer[kReceiveBufferSize];
  for (int i = 0; i < kPacketsPerWake; ++i, ++packetsSeen) {
    alignas(cmsghdr) uint8_t control[512];
    iovec io{buffer, sizeof(buffer)};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (got < 0) return false;
    if (!EchoMatches(buffer, static_cast<size_t>(got), ipv4 ? kIcmpEchoRequest : kIcmp6EchoRequest, expected,
                     false)) {
      continue;
    }
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      const bool isError = (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
                           (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR);
      if (!isError) continue;
      auto *error = reinterpret_cast<sock_extended_err *>(CMSG_DATA(c));
      if (error->ee_origin != SO_EE_ORIGIN_ICMP && error->ee_origin != SO_EE_ORIGIN_ICMP6) continue;
      const sockaddr *offender = SO_EE_OFFENDER(error);
      sockaddr_storage from{};
      const socklen_t fromLength =
          SockAddrFamily(offender) == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
      std::memcpy(&from, offender, fromLength);
      const uint32_t status = ipv4 ? StatusOfIcmpError(error->ee_type, error->ee_code)
                                   : StatusOfIcmp6Error(error->ee_type, error->ee_code);
      Finish(outcome, status, from, fromLength, sentAt);
      return true;
    }
  }
  return false;
}

// Reads the packets waiting on the socket; true when one answers this
// request.
bool ReadAnswers(int fd, const Expected &expected, bool withIPv4Header, Clock::time_point sentAt,
                 EchoOutcome &outcome, int &packetsSeen) {
  uint8_t buffer[kReceiveBufferSize];
  for (int i = 0; i < kPacketsPerWake; ++i, ++packetsSeen) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t got = ::recvfrom(fd, buffer, sizeof(buffer), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (got < 0) return false;
    size_t payloadLength = 0;
    const int64_t status =
        StatusOfPacket(buffer, static_cast<size_t>(got), withIPv4Header, expected, payloadLength);
    if (status < 0) continue;
    Finish(outcome, static_cast<uint32_t>(status), from, fromLength, sentAt);
    outcome.payloadLength = payloadLength;
    return true;
  }
  return false;
}

void ApplyOptions(int fd, bool ipv4, const EchoOptions &options) {
  if (options.hopLimit >= 0) {
    const int value = options.hopLimit;
    if (ipv4)
      setsockopt(fd, IPPROTO_IP, IP_TTL, &value, sizeof(value));
    else
      setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, sizeof(value));
  }
  if (options.trafficClass >= 0) {
    const int value = options.trafficClass;
    if (ipv4)
      setsockopt(fd, IPPROTO_IP, IP_TOS, &value, sizeof(value));
    else
      setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &value, sizeof(value));
  }
}

// The echo request. The kernel computes the ICMPv6 checksum itself; for a
// ping socket it also puts in the socket's identifier.
std::vector<uint8_t> BuildRequest(bool ipv4, uint16_t identifier, uint16_t sequence,
                                  std::span<const uint8_t> payload) {
  std::vector<uint8_t> packet(kEchoHeaderSize + payload.size());
  packet[0] = ipv4 ? kIcmpEchoRequest : kIcmp6EchoRequest;
  WriteBE16(&packet[4], identifier);
  WriteBE16(&packet[6], sequence);
  if (!payload.empty()) std::memcpy(&packet[kEchoHeaderSize], payload.data(), payload.size());
  if (ipv4) WriteBE16(&packet[2], InternetChecksum(packet));
  return packet;
}

// Waits until deadline for the answer to the request just sent; outcome
// gets it, or kIpReqTimedOut, or the Winsock number of a failed wait.
void WaitForAnswer(int fd, IcmpSocketKind kind, const Expected &expected, Clock::time_point sentAt,
                   Clock::time_point deadline, EchoOutcome &outcome) {
  const bool withIPv4Header = expected.family == AF_INET && kind == IcmpSocketKind::Raw;
  int packetsSeen = 0;
  while (packetsSeen < kPacketsPerEcho) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      outcome.error = WinsockErrorFromErrno(errno);
      return;
    }
    if (ready == 0) continue;
    if (entry.revents & POLLNVAL) {
      outcome.error = kWsaEnotsock;
      return;
    }
    if (entry.revents & POLLERR) {
      // ICMP errors about a ping socket's requests come on the error queue.
      if (kind == IcmpSocketKind::Datagram && ReadErrorQueue(fd, expected, sentAt, outcome, packetsSeen))
        return;
      // A pending socket error (a raw socket's, or one the queue did not
      // explain) would keep poll() waking: take it and go on.
      int pending = 0;
      socklen_t pendingLength = sizeof(pending);
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pendingLength);
      ++packetsSeen;
    }
    if ((entry.revents & POLLIN) && ReadAnswers(fd, expected, withIPv4Header, sentAt, outcome, packetsSeen))
      return;
  }
  outcome.error = kIpReqTimedOut;
}

}  // namespace

uint32_t IcmpEchoSocket::Open(int family) {
  // The ping socket first: it needs no privilege where the group range
  // allows it. Debian's default range allows nobody (root included), so
  // root usually ends up with the raw socket.
  const uint32_t datagram = Open(family, IcmpSocketKind::Datagram);
  if (datagram == 0 || datagram == kWsaEafnosupport) return datagram;
  return Open(family, IcmpSocketKind::Raw);
}

uint32_t IcmpEchoSocket::Open(int family, IcmpSocketKind kind) {
  Close();
  if (family != AF_INET && family != AF_INET6) return kWsaEafnosupport;
  const int protocol = family == AF_INET ? IPPROTO_ICMP : IPPROTO_ICMPV6;
  const int type = (kind == IcmpSocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW) | SOCK_CLOEXEC;
  const int fd = ::socket(family, type, protocol);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM) return kErrorAccessDenied;
    return WinsockErrorFromErrno(err);
  }
  m_hFd.Reset(fd);
  m_nFamily = family;
  m_eKind = kind;
  m_uSequence = 0;
  m_uIdentifier = 0;
  const int on = 1;
  if (kind == IcmpSocketKind::Datagram) {
    // ICMP errors about our requests arrive on the error queue.
    if (family == AF_INET) {
      setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
    } else {
      setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
    }
    return 0;
  }
  m_uIdentifier = NextIdentifier();
  // A raw socket sees every ICMP message of the host: let the kernel pass
  // only echo replies and the errors that may quote a request.
  if (family == AF_INET) {
    icmp_filter filter{};
    filter.data = ~((1u << kIcmpEchoReply) | (1u << kIcmpDestUnreach) | (1u << kIcmpSourceQuench) |
                    (1u << kIcmpTimeExceeded) | (1u << kIcmpParamProblem));
    setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof(filter));
  } else {
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (const uint8_t passed :
         {kIcmp6EchoReply, kIcmp6DestUnreach, kIcmp6PacketTooBig, kIcmp6TimeExceeded, kIcmp6ParamProblem}) {
      ICMP6_FILTER_SETPASS(passed, &filter);
    }
    setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof(filter));
  }
  AttachIdentifierFilter(fd, family == AF_INET, m_uIdentifier);
  return 0;
}

EchoOutcome IcmpEchoSocket::Echo(const sockaddr *destination, std::span<const uint8_t> payload,
                                 std::chrono::milliseconds timeout, const EchoOptions &options) {
  EchoOutcome outcome;
  if (!m_hFd.IsValid()) {
    outcome.error = kWsaEnotsock;
    return outcome;
  }
  if (!destination || SockAddrFamily(destination) != m_nFamily || payload.size() > kMaxEchoPayload) {
    outcome.error = kErrorInvalidParameter;
    return outcome;
  }
  const bool ipv4 = m_nFamily == AF_INET;
  ApplyOptions(m_hFd.Get(), ipv4, options);

  const uint16_t sequence = ++m_uSequence;
  const std::vector<uint8_t> packet = BuildRequest(ipv4, m_uIdentifier, sequence, payload);
  const socklen_t destinationLength = ipv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  const auto sentAt = Clock::now();
  if (::sendto(m_hFd.Get(), packet.data(), packet.size(), 0, destination, destinationLength) < 0) {
    outcome.error = WinsockErrorFromErrno(errno);
    return outcome;
  }
  uint16_t identifier = m_uIdentifier;
  if (m_eKind == IcmpSocketKind::Datagram) {
    // The kernel chose the identifier when the socket sent first: it is the
    // socket's local "port".
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    if (getsockname(m_hFd.Get(), reinterpret_cast<sockaddr *>(&local), &localLength) == 0)
      identifier = SockAddrPort(&local);
  }
  const uint8_t *destinationBytes =
      ipv4 ? reinterpret_cast<const uint8_t *>(&reinterpret_cast<const sockaddr_in *>(destination)->sin_addr)
           : SockAddrIPv6Bytes(destination);
  const Expected expected{m_nFamily, identifier, sequence, payload, destinationBytes};
  WaitForAnswer(m_hFd.Get(), m_eKind, expected, sentAt, sentAt + timeout, outcome);
  return outcome;
}

}  // namespace platform
