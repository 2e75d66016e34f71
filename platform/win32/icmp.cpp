// ICMP and ICMPv6 echo through IP Helper's own echo functions
// (IcmpSendEcho2, Icmp6SendEcho2): the system sends the request, matches
// the answer and reports the IP_STATUS, so no raw socket or privilege is
// needed. The handle is an ICMP handle, closed with IcmpCloseHandle.
#include <platform/icmp.h>

#include <platform/errno_map.h>

#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <icmpapi.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// The ICMPv6 reply record as the Windows SDK lays it out (ICMPV6_ECHO_REPLY
// over a byte-packed IPV6_ADDRESS_EX); MinGW's headers do not declare it.
#pragma pack(push, 1)
struct Icmp6EchoReplyRecord {
  USHORT port;
  ULONG flowInfo;
  USHORT address[8];
  ULONG scopeId;
  ULONG status;
  ULONG roundTripTime;
};
#pragma pack(pop)
static_assert(sizeof(Icmp6EchoReplyRecord) == 34);

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Room for one reply record, the payload, and the ICMP error message the
// system may keep beside it (the documented minimum plus 8 bytes).
size_t ReplyBufferSize(size_t payload, bool ipv6) {
  const size_t record = ipv6 ? sizeof(Icmp6EchoReplyRecord) : sizeof(ICMP_ECHO_REPLY);
  return record + payload + 8 + 64;
}

IP_OPTION_INFORMATION OptionsOf(const EchoOptions &options) {
  IP_OPTION_INFORMATION info{};
  info.Ttl = options.hopLimit >= 0 && options.hopLimit <= 255 ? static_cast<UCHAR>(options.hopLimit) : 128;
  info.Tos =
      options.trafficClass >= 0 && options.trafficClass <= 255 ? static_cast<UCHAR>(options.trafficClass) : 0;
  return info;
}

// When no answer came, the echo functions leave the reason in
// GetLastError: IP_REQ_TIMED_OUT, or another IP_STATUS or Win32 number.
uint32_t NoAnswerError() {
  const DWORD error = GetLastError();
  return error == 0 ? kIpReqTimedOut : static_cast<uint32_t>(error);
}

}  // namespace

uint32_t IcmpEchoSocket::Open(int family) {
  return Open(family, IcmpSocketKind::Datagram);
}

// The kind has no meaning here: the system's echo service is the one way.
uint32_t IcmpEchoSocket::Open(int family, IcmpSocketKind kind) {
  Close();
  if (family != AF_INET && family != AF_INET6) return kWsaEafnosupport;
  const HANDLE handle = family == AF_INET ? IcmpCreateFile() : Icmp6CreateFile();
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Without an ICMPv6 service (wine has none) the family is unsupported.
    return error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED || error == 0
               ? kWsaEafnosupport
               : static_cast<uint32_t>(error);
  }
  m_hFd.Reset(reinterpret_cast<NativeHandle>(handle), NativeHandleKind::Icmp);
  m_nFamily = family;
  m_eKind = kind;
  return 0;
}

EchoOutcome IcmpEchoSocket::Echo(const sockaddr *destination, std::span<const uint8_t> payload,
                                 std::chrono::milliseconds timeout, const EchoOptions &options) {
  EchoOutcome outcome;
  if (!m_hFd.IsValid()) {
    outcome.error = kErrorInvalidParameter;
    return outcome;
  }
  if (destination == nullptr || destination->sa_family != m_nFamily || payload.size() > kMaxEchoPayload) {
    outcome.error = payload.size() > kMaxEchoPayload ? kIpBufTooSmall : kErrorInvalidParameter;
    return outcome;
  }
  const bool ipv6 = m_nFamily == AF_INET6;
  std::vector<uint8_t> reply(ReplyBufferSize(payload.size(), ipv6));
  IP_OPTION_INFORMATION ipOptions = OptionsOf(options);
  const DWORD waitMs = static_cast<DWORD>(std::max<int64_t>(timeout.count(), 0));
  // The functions copy the payload; the cast only drops const for the C API.
  void *request = const_cast<uint8_t *>(payload.data());
  const WORD requestSize = static_cast<WORD>(payload.size());
  DWORD answers = 0;
  if (!ipv6) {
    sockaddr_in to;
    std::memcpy(&to, destination, sizeof(to));
    answers = IcmpSendEcho2(AsHandle(m_hFd.Get()), nullptr, nullptr, nullptr, to.sin_addr.s_addr, request,
                            requestSize, &ipOptions, reply.data(), static_cast<DWORD>(reply.size()), waitMs);
  } else {
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    sockaddr_in6 to;
    std::memcpy(&to, destination, sizeof(to));
    answers = Icmp6SendEcho2(AsHandle(m_hFd.Get()), nullptr, nullptr, nullptr, &from, &to, request,
                             requestSize, &ipOptions, reply.data(), static_cast<DWORD>(reply.size()), waitMs);
  }
  if (answers == 0) {
    outcome.error = NoAnswerError();
    return outcome;
  }
  outcome.error = 0;
  if (!ipv6) {
    ICMP_ECHO_REPLY record;
    std::memcpy(&record, reply.data(), sizeof(record));
    outcome.status = record.Status;
    sockaddr_in responder{};
    responder.sin_family = AF_INET;
    responder.sin_addr.s_addr = record.Address;
    std::memcpy(outcome.responder, &responder, sizeof(responder));
    outcome.responderLength = sizeof(responder);
    outcome.roundTrip = std::chrono::milliseconds(record.RoundTripTime);
    outcome.payloadLength = record.DataSize;
  } else {
    Icmp6EchoReplyRecord record;
    std::memcpy(&record, reply.data(), sizeof(record));
    outcome.status = record.status;
    sockaddr_in6 responder{};
    responder.sin6_family = AF_INET6;
    std::memcpy(&responder.sin6_addr, record.address, sizeof(responder.sin6_addr));
    responder.sin6_scope_id = record.scopeId;
    std::memcpy(outcome.responder, &responder, sizeof(responder));
    outcome.responderLength = sizeof(responder);
    outcome.roundTrip = std::chrono::milliseconds(record.roundTripTime);
    outcome.payloadLength = payload.size();
  }
  return outcome;
}

}  // namespace platform
