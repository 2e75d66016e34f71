// CIPAddress's reachability probe: the ICMP echo functions (built on the
// platform's echo socket) and Ping with its attempt and responder rules.
#include <v2coms/ipaddress.h>

#include <platform/errno_map.h>
#include <platform/icmp.h>
#include <platform/socket.h>

#include <cstring>
#include <memory>
#include <vector>

void *CIPAddress::m_hiphlpapi = nullptr;
void *CIPAddress::m_hicmp = nullptr;
CIPAddress::PfnIcmpSendEcho2 CIPAddress::m_pIcmpSendEcho2 = nullptr;
CIPAddress::PfnIcmp6SendEcho2 CIPAddress::m_pIcmp6SendEcho2 = nullptr;
CIPAddress::PfnIcmpCreateFile CIPAddress::m_pIcmpCreateFile = nullptr;
CIPAddress::PfnIcmp6CreateFile CIPAddress::m_pIcmp6CreateFile = nullptr;
CIPAddress::PfnIcmpCloseHandle CIPAddress::m_pIcmpCloseHandle = nullptr;

namespace {

using IcmpHandle = CIPAddress::IcmpHandle;
using RequestOptions = CIPAddress::IcmpRequestOptions;

// The echo request's payload, without a terminating zero.
constexpr char kPingPayload[] = "Vimor Driver Ping";
constexpr uint16_t kPingPayloadSize = sizeof(kPingPayload) - 1;
// The reply buffer of one probe.
constexpr uint32_t kReplyBufferSize = 165;
// IPv6 requests go out with hop limit 255 and traffic class 0.
constexpr RequestOptions kIPv6Options = {255, 0, 0, 0, nullptr};

// One answer as the echo functions write it into the reply buffer, the
// answer's payload right behind it.
struct EchoReplyRecord {
  int32_t family;       // the system's AF_INET / AF_INET6
  uint8_t address[16];  // 4 bytes (network order) or 16
  uint32_t status;      // IP_STATUS: 0 an echo reply, else the ICMP error
  uint32_t roundTripMs;
  uint16_t dataSize;  // payload bytes behind the record
  uint16_t reserved;
};
static_assert(sizeof(EchoReplyRecord) + kPingPayloadSize <= kReplyBufferSize);

// The error of the calling thread's last echo call (GetLastError after an
// echo function on Windows).
thread_local uint32_t t_uLastIcmpError = 0;
thread_local CIPAddress::PingReport t_lastPingReport;

// What an ICMP handle is here: an echo socket, or the refusal to open one.
struct EchoHandle {
  platform::IcmpEchoSocket socket;
  uint32_t uOpenError = 0;
};

IcmpHandle InvalidHandle() {
  return reinterpret_cast<IcmpHandle>(~uintptr_t{0});
}

// Opens the socket. A process that may not send ICMP at all still gets a
// handle whose echo calls fail with access denied, as Windows reports it.
IcmpHandle CreateHandle(int family) {
  auto handle = std::make_unique<EchoHandle>();
  handle->uOpenError = handle->socket.Open(family);
  if (handle->uOpenError != 0 && handle->uOpenError != platform::kErrorAccessDenied) {
    t_uLastIcmpError = handle->uOpenError;
    return InvalidHandle();
  }
  return handle.release();
}

IcmpHandle BuiltinIcmpCreateFile() {
  return CreateHandle(platform::kAfInet);
}

IcmpHandle BuiltinIcmp6CreateFile() {
  return CreateHandle(platform::kAfInet6);
}

bool BuiltinIcmpCloseHandle(IcmpHandle handle) {
  if (!handle || handle == InvalidHandle()) return false;
  std::unique_ptr<EchoHandle> owned(static_cast<EchoHandle *>(handle));
  return true;
}

// One echo through the handle's socket; writes the answer's record and
// payload into the reply buffer. 1 when answered, else 0 with the thread's
// last ICMP error set.
uint32_t SendEcho(IcmpHandle handle, const sockaddr *destination, const void *requestData,
                  uint16_t requestSize, const RequestOptions *options, void *replyBuffer, uint32_t replySize,
                  uint32_t timeoutMs) {
  if (!handle || handle == InvalidHandle() || !replyBuffer || (!requestData && requestSize > 0)) {
    t_uLastIcmpError = platform::kErrorInvalidParameter;
    return 0;
  }
  auto *echo = static_cast<EchoHandle *>(handle);
  if (echo->uOpenError != 0) {
    t_uLastIcmpError = echo->uOpenError;
    return 0;
  }
  if (replySize < sizeof(EchoReplyRecord) + requestSize) {
    t_uLastIcmpError = platform::kIpBufTooSmall;
    return 0;
  }
  platform::EchoOptions echoOptions;
  if (options) {
    echoOptions.hopLimit = options->ttl;
    echoOptions.trafficClass = options->tos;
  }
  const auto *bytes = static_cast<const uint8_t *>(requestData);
  const platform::EchoOutcome outcome =
      echo->socket.Echo(destination, std::span<const uint8_t>(bytes, requestSize),
                        std::chrono::milliseconds(timeoutMs), echoOptions);
  if (!outcome.Answered()) {
    t_uLastIcmpError = outcome.error;
    return 0;
  }
  EchoReplyRecord record{};
  record.family = platform::SockAddrFamily(outcome.responder);
  if (record.family == platform::kAfInet6) {
    std::memcpy(record.address, platform::SockAddrIPv6Bytes(outcome.responder), 16);
  } else {
    const uint32_t ipv4 = platform::SockAddrIPv4(outcome.responder);
    std::memcpy(record.address, &ipv4, sizeof(ipv4));
  }
  record.status = outcome.status;
  record.roundTripMs =
      static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(outcome.roundTrip).count());
  // The reply carries the payload we sent (the socket compared it).
  record.dataSize = static_cast<uint16_t>(outcome.payloadLength);
  auto *out = static_cast<uint8_t *>(replyBuffer);
  std::memcpy(out, &record, sizeof(record));
  if (record.dataSize > 0) std::memcpy(out + sizeof(record), requestData, record.dataSize);
  t_uLastIcmpError = 0;
  return 1;
}

uint32_t BuiltinIcmpSendEcho2(IcmpHandle handle, uint32_t destination, const void *requestData,
                              uint16_t requestSize, const RequestOptions *options, void *replyBuffer,
                              uint32_t replySize, uint32_t timeoutMs) {
  alignas(8) uint8_t target[platform::kSockAddrStorageSize] = {};
  platform::SetSockAddrFamily(target, platform::kAfInet);
  platform::SetSockAddrIPv4(target, destination);
  return SendEcho(handle, reinterpret_cast<const sockaddr *>(target), requestData, requestSize, options,
                  replyBuffer, replySize, timeoutMs);
}

uint32_t BuiltinIcmp6SendEcho2(IcmpHandle handle, const sockaddr *source, const sockaddr *destination,
                               const void *requestData, uint16_t requestSize, const RequestOptions *options,
                               void *replyBuffer, uint32_t replySize, uint32_t timeoutMs) {
  // The source is the unspecified address: the system picks the one that
  // routes to the destination.
  (void)source;
  if (!destination || platform::SockAddrFamily(destination) != platform::kAfInet6) {
    t_uLastIcmpError = platform::kErrorInvalidParameter;
    return 0;
  }
  return SendEcho(handle, destination, requestData, requestSize, options, replyBuffer, replySize, timeoutMs);
}

// Closes a probe's handle when the probe ends.
class ScopedIcmpHandle {
 public:
  ScopedIcmpHandle(IcmpHandle handle, CIPAddress::PfnIcmpCloseHandle close)
      : m_hHandle(handle), m_pClose(close) {}
  ~ScopedIcmpHandle() {
    if (m_hHandle != InvalidHandle()) m_pClose(m_hHandle);
  }
  ScopedIcmpHandle(const ScopedIcmpHandle &) = delete;
  ScopedIcmpHandle &operator=(const ScopedIcmpHandle &) = delete;
  IcmpHandle Get() const { return m_hHandle; }
  bool IsValid() const { return m_hHandle && m_hHandle != InvalidHandle(); }

 private:
  IcmpHandle m_hHandle;
  CIPAddress::PfnIcmpCloseHandle m_pClose;
};

EchoReplyRecord FirstReply(const std::vector<uint8_t> &buffer) {
  EchoReplyRecord record;
  std::memcpy(&record, buffer.data(), sizeof(record));
  return record;
}

CVString ResponderText(const EchoReplyRecord &record) {
  alignas(8) uint8_t addr[platform::kSockAddrStorageSize] = {};
  if (record.family == platform::kAfInet6) {
    platform::SetSockAddrFamily(addr, platform::kAfInet6);
    const ptrdiff_t offset = platform::SockAddrIPv6Bytes(addr) - addr;
    std::memcpy(addr + offset, record.address, 16);
  } else {
    uint32_t ipv4;
    std::memcpy(&ipv4, record.address, sizeof(ipv4));
    platform::SetSockAddrFamily(addr, platform::kAfInet);
    platform::SetSockAddrIPv4(addr, ipv4);
  }
  return CIPAddress::ConvertSockaddrToStr(reinterpret_cast<const sockaddr *>(addr),
                                          CIPAddress::kNiNumericHost);
}

// Notes an answer in the report.
void NoteReply(CIPAddress::PingReport &report, const EchoReplyRecord &record) {
  report.uReplyStatus = record.status;
  report.uRoundTripMs = record.roundTripMs;
  report.strResponder = ResponderText(record);
}

// Up to attempts echo requests, each made by send (the number of replies
// it put into replies), until one is answered by the address itself, as
// isFromAddress tells of the first reply. A reply from anyone else (a
// router's "unreachable" about the address, a different responder) is no
// sign of the device. A system that refuses ICMP to this process says
// nothing about the address: taken as reachable, so the caller asks the
// device itself.
template <typename Send, typename IsFromAddress>
bool RunAttempts(int attempts, CIPAddress::PingReport &report, std::vector<uint8_t> &replies, Send send,
                 IsFromAddress isFromAddress) {
  bool sawOtherResponder = false;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    report.nAttemptsUsed = attempt + 1;
    if (send() > 0) {
      const EchoReplyRecord reply = FirstReply(replies);
      NoteReply(report, reply);
      report.uLastError = 0;
      if (isFromAddress(reply)) {
        report.eOutcome = CIPAddress::PingOutcome::Reachable;
        return true;
      }
      sawOtherResponder = true;
      continue;
    }
    report.uLastError = t_uLastIcmpError;
    if (t_uLastIcmpError == platform::kErrorAccessDenied) {
      report.eOutcome = CIPAddress::PingOutcome::AccessDenied;
      return true;
    }
  }
  report.eOutcome =
      sawOtherResponder ? CIPAddress::PingOutcome::OtherResponder : CIPAddress::PingOutcome::NoAnswer;
  return false;
}

}  // namespace

bool CIPAddress::InitPingDLLs() {
  V2UTIL_OWN_RESOURCE(m_IPAddressResource);
  if (m_pIcmpSendEcho2) return true;
  // The echo functions are the library's own here (there is no module to
  // load), so both module handles stay null.
  m_pIcmpSendEcho2 = &BuiltinIcmpSendEcho2;
  m_pIcmp6SendEcho2 = &BuiltinIcmp6SendEcho2;
  m_pIcmpCreateFile = &BuiltinIcmpCreateFile;
  m_pIcmp6CreateFile = &BuiltinIcmp6CreateFile;
  m_pIcmpCloseHandle = &BuiltinIcmpCloseHandle;
  return m_pIcmpSendEcho2 || m_pIcmpCreateFile || m_pIcmpCloseHandle;
}

CIPAddress::PingReport CIPAddress::GetLastPingReport() {
  return t_lastPingReport;
}

bool CIPAddress::Ping(uint32_t timeoutMs, int attempts, const CVString &expectedResponder) {
  PingReport report;
  bool reachable = false;
  if (!InitPingDLLs()) {
    report.eOutcome = PingOutcome::NoIcmp;
  } else if (!GetSockAddr()) {
    report.eOutcome = PingOutcome::Unresolved;
  } else if (attempts <= 0) {
    report.eOutcome = PingOutcome::NoAttempts;
  } else if (m_eIPVer == IP_VERSION_6) {
    reachable = PingIPv6(timeoutMs, attempts, report);
  } else {
    reachable = PingIPv4(timeoutMs, attempts, expectedResponder, report);
  }
  t_lastPingReport = report;
  return reachable;
}

bool CIPAddress::PingIPv4(uint32_t timeoutMs, int attempts, const CVString &expectedResponder,
                          PingReport &report) {
  if (!m_pIcmpCreateFile || !m_pIcmpSendEcho2 || !m_pIcmpCloseHandle) {
    report.eOutcome = PingOutcome::NoIcmp;
    return false;
  }
  const ScopedIcmpHandle handle(m_pIcmpCreateFile(), m_pIcmpCloseHandle);
  if (!handle.IsValid()) {
    report.eOutcome = PingOutcome::NoIcmp;
    report.uLastError = t_uLastIcmpError;
    return false;
  }
  const uint32_t destination = platform::SockAddrIPv4(m_SockAddr);
  // The expected responder's IPv4 address; one that does not resolve to
  // IPv4 can never match.
  bool responderKnown = false;
  uint32_t responder = 0;
  if (!expectedResponder.IsBlank()) {
    CIPAddress expected(expectedResponder);
    const sockaddr *addr = expected.GetSockAddr();
    if (addr && platform::SockAddrFamily(addr) == platform::kAfInet) {
      responder = platform::SockAddrIPv4(addr);
      responderKnown = true;
    }
  }

  std::vector<uint8_t> replies(kReplyBufferSize);
  return RunAttempts(
      attempts, report, replies,
      [&] {
        return m_pIcmpSendEcho2(handle.Get(), destination, kPingPayload, kPingPayloadSize, nullptr,
                                replies.data(), kReplyBufferSize, timeoutMs);
      },
      [&](const EchoReplyRecord &reply) {
        uint32_t source;
        std::memcpy(&source, reply.address, sizeof(source));
        const bool fromDestination = reply.family == platform::kAfInet && source == destination;
        const bool fromResponder = expectedResponder.IsBlank() || (responderKnown && source == responder);
        return fromDestination && fromResponder;
      });
}

bool CIPAddress::PingIPv6(uint32_t timeoutMs, int attempts, PingReport &report) {
  if (!m_pIcmp6CreateFile || !m_pIcmp6SendEcho2 || !m_pIcmpCloseHandle) {
    report.eOutcome = PingOutcome::NoIcmp;
    return false;
  }
  const ScopedIcmpHandle handle(m_pIcmp6CreateFile(), m_pIcmpCloseHandle);
  if (!handle.IsValid()) {
    report.eOutcome = PingOutcome::NoIcmp;
    report.uLastError = t_uLastIcmpError;
    return false;
  }
  // The unspecified source address: the system chooses.
  alignas(8) uint8_t source[platform::kSockAddrStorageSize] = {};
  platform::SetSockAddrFamily(source, platform::kAfInet6);
  const uint8_t *destinationBytes = platform::SockAddrIPv6Bytes(m_SockAddr);

  std::vector<uint8_t> replies(kReplyBufferSize);
  return RunAttempts(
      attempts, report, replies,
      [&] {
        return m_pIcmp6SendEcho2(handle.Get(), reinterpret_cast<const sockaddr *>(source),
                                 reinterpret_cast<const sockaddr *>(m_SockAddr), kPingPayload,
                                 kPingPayloadSize, &kIPv6Options, replies.data(), kReplyBufferSize,
                                 timeoutMs);
      },
      [&](const EchoReplyRecord &reply) {
        return reply.family == platform::kAfInet6 && std::memcmp(reply.address, destinationBytes, 16) == 0;
      });
}
