// ICMP and ICMPv6 echo (what the IP Helper echo functions do on Windows):
// IcmpEchoSocket sends one echo request at a time and waits a bounded time
// for its answer, either the echo reply or an ICMP error message that
// quotes the request (a router reporting the destination unreachable).
// Results carry the Windows IP_STATUS numbers the library's callers expect.
#pragma once

#include <platform/export.h>
#include <platform/native_handle.h>
#include <platform/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// IP_STATUS numbers of an echo's outcome (IPv6 results share them).
inline constexpr uint32_t kIpSuccess = 0;
inline constexpr uint32_t kIpBufTooSmall = 11001;
inline constexpr uint32_t kIpDestNetUnreachable = 11002;   // IPv6: no route
inline constexpr uint32_t kIpDestHostUnreachable = 11003;  // IPv6: address unreachable
inline constexpr uint32_t kIpDestProtUnreachable = 11004;  // IPv6: administratively prohibited
inline constexpr uint32_t kIpDestPortUnreachable = 11005;
inline constexpr uint32_t kIpPacketTooBig = 11009;
inline constexpr uint32_t kIpReqTimedOut = 11010;
inline constexpr uint32_t kIpTtlExpiredTransit = 11013;  // IPv6: hop limit exceeded
inline constexpr uint32_t kIpTtlExpiredReassem = 11014;
inline constexpr uint32_t kIpParamProblem = 11015;
inline constexpr uint32_t kIpSourceQuench = 11016;
inline constexpr uint32_t kIpDestUnreachable = 11040;  // IPv6, other codes
inline constexpr uint32_t kIpTimeExceeded = 11041;     // IPv6, other codes
inline constexpr uint32_t kIpGeneralFailure = 11050;

// Largest payload an echo request may carry.
inline constexpr size_t kMaxEchoPayload = 1024;

// The two kinds of ICMP socket: the unprivileged "ping socket" (the kernel
// keeps the identifier and hands this socket only its own replies), which
// net.ipv4.ping_group_range must allow for the process's group, and the
// raw socket, which needs root or CAP_NET_RAW.
enum class IcmpSocketKind { Datagram, Raw };

struct EchoOptions {
  int hopLimit = -1;      // time to live / hop limit; -1 keeps the system's
  int trafficClass = -1;  // type of service / traffic class; -1 keeps the system's
};

// The outcome of one echo request.
struct [[nodiscard]] EchoOutcome {
  // 0 when an answer came (see status); kIpReqTimedOut when none came in
  // time; kIpBufTooSmall or kErrorInvalidParameter for bad arguments; the
  // Winsock number when sending or receiving failed.
  uint32_t error = kIpReqTimedOut;
  // The answer: kIpSuccess for the echo reply, else the IP_STATUS of the
  // ICMP error message that quoted the request.
  uint32_t status = kIpGeneralFailure;
  // Who answered (a sockaddr_in / sockaddr_in6; port 0).
  alignas(8) uint8_t responder[kSockAddrStorageSize] = {};
  size_t responderLength = 0;
  std::chrono::microseconds roundTrip{0};
  // Payload bytes of the echo reply (the same as those sent).
  size_t payloadLength = 0;

  bool Answered() const { return error == 0; }
};

// One ICMP (kAfInet) or ICMPv6 (kAfInet6) socket for echo requests.
// Move-only; closes in the destructor. Used by one thread at a time;
// several objects may run at once (each matches only its own requests).
class V2PLATFORM_API IcmpEchoSocket {
 public:
  IcmpEchoSocket() = default;
  ~IcmpEchoSocket();
  IcmpEchoSocket(IcmpEchoSocket &&other) noexcept;
  IcmpEchoSocket &operator=(IcmpEchoSocket &&other) noexcept;
  IcmpEchoSocket(const IcmpEchoSocket &) = delete;
  IcmpEchoSocket &operator=(const IcmpEchoSocket &) = delete;

  // Opens a ping socket when the system permits it, else a raw socket.
  // Returns 0; kErrorAccessDenied (5) when the process may open neither
  // (EACCES/EPERM from both); 10047 when the family is not supported; or
  // the Winsock number of another failure.
  [[nodiscard]] uint32_t Open(int family);
  // Opens exactly that kind (same results; EACCES/EPERM is
  // kErrorAccessDenied).
  [[nodiscard]] uint32_t Open(int family, IcmpSocketKind kind);
  void Close();

  bool IsOpen() const { return m_hFd.IsValid(); }
  IcmpSocketKind Kind() const { return m_eKind; }
  int Family() const { return m_nFamily; }

  // Sends one echo request with payload (at most kMaxEchoPayload bytes) to
  // destination (a sockaddr_in / sockaddr_in6 of this socket's family) and
  // waits until timeout has passed (measured on the steady clock from the
  // send) for its answer: an echo reply with this request's identifier,
  // sequence number and payload, or an ICMP error message quoting this
  // request. Every other packet is skipped. The responder's address is
  // reported as it is; deciding whether that one counts is the caller's.
  EchoOutcome Echo(const sockaddr *destination, std::span<const uint8_t> payload,
                   std::chrono::milliseconds timeout, const EchoOptions &options = {});

 private:
  UniqueNativeHandle m_hFd;
  int m_nFamily = 0;
  IcmpSocketKind m_eKind = IcmpSocketKind::Raw;
  uint16_t m_uIdentifier = 0;
  uint16_t m_uSequence = 0;
};

// The Internet checksum (RFC 1071) of bytes taken as big-endian 16-bit
// words; an ICMP header stores its high byte first.
V2PLATFORM_API uint16_t InternetChecksum(std::span<const uint8_t> bytes);

}  // namespace platform
