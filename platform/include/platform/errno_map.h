// The one table of operating-system error numbers: errno values mapped to
// the Winsock and Windows numbers that the library's callers expect in the
// error store, and the message text of each of those numbers.
#pragma once

#include <platform/export.h>

#include <cstdint>
#include <string>

namespace platform {

// Winsock numbers the library reports.
inline constexpr uint32_t kWsaEintr = 10004;
inline constexpr uint32_t kWsaEbadf = 10009;
inline constexpr uint32_t kWsaEacces = 10013;
inline constexpr uint32_t kWsaEfault = 10014;
inline constexpr uint32_t kWsaEinval = 10022;
inline constexpr uint32_t kWsaEmfile = 10024;
inline constexpr uint32_t kWsaEwouldblock = 10035;
inline constexpr uint32_t kWsaEinprogress = 10036;
inline constexpr uint32_t kWsaEalready = 10037;
inline constexpr uint32_t kWsaEnotsock = 10038;
inline constexpr uint32_t kWsaEdestaddrreq = 10039;
inline constexpr uint32_t kWsaEmsgsize = 10040;
inline constexpr uint32_t kWsaEprototype = 10041;
inline constexpr uint32_t kWsaEnoprotoopt = 10042;
inline constexpr uint32_t kWsaEprotonosupport = 10043;
inline constexpr uint32_t kWsaEsocktnosupport = 10044;
inline constexpr uint32_t kWsaEopnotsupp = 10045;
inline constexpr uint32_t kWsaEpfnosupport = 10046;
inline constexpr uint32_t kWsaEafnosupport = 10047;
inline constexpr uint32_t kWsaEaddrinuse = 10048;
inline constexpr uint32_t kWsaEaddrnotavail = 10049;
inline constexpr uint32_t kWsaEnetdown = 10050;
inline constexpr uint32_t kWsaEnetunreach = 10051;
inline constexpr uint32_t kWsaEnetreset = 10052;
inline constexpr uint32_t kWsaEconnaborted = 10053;
inline constexpr uint32_t kWsaEconnreset = 10054;
inline constexpr uint32_t kWsaEnobufs = 10055;
inline constexpr uint32_t kWsaEisconn = 10056;
inline constexpr uint32_t kWsaEnotconn = 10057;
inline constexpr uint32_t kWsaEshutdown = 10058;
inline constexpr uint32_t kWsaEtimedout = 10060;
inline constexpr uint32_t kWsaEconnrefused = 10061;
inline constexpr uint32_t kWsaEhostdown = 10064;
inline constexpr uint32_t kWsaEhostunreach = 10065;
inline constexpr uint32_t kWsaNotInitialised = 10093;
inline constexpr uint32_t kWsaHostNotFound = 11001;
inline constexpr uint32_t kWsaTryAgain = 11002;
inline constexpr uint32_t kWsaNoRecovery = 11003;
inline constexpr uint32_t kWsaNoData = 11004;

// Windows numbers the library reports.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kErrorIoPending = 997;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;
inline constexpr uint32_t kErrorCancelled = 1223;
inline constexpr uint32_t kErrorTimeout = 1460;

// Which kind of socket an errno came from: ECONNREFUSED on a datagram
// socket is the ICMP port-unreachable that Winsock reports as a reset.
enum class SocketKind { Stream, Datagram };

// The Winsock number for a socket call's errno (unknown values map to
// WSAEINVAL's neighbour rules: anything unlisted becomes 10022).
V2PLATFORM_API uint32_t WinsockErrorFromErrno(int err, SocketKind kind = SocketKind::Datagram);

// The Windows number for a file or device call's errno.
V2PLATFORM_API uint32_t WindowsErrorFromErrno(int err);

// getaddrinfo/getnameinfo result codes to the Winsock numbers.
V2PLATFORM_API uint32_t WinsockErrorFromGai(int gaiError);

// The system message text of a Windows or Winsock number, as a UTF-8 line
// without a trailing newline; empty when the number has no text.
V2PLATFORM_API std::string SystemMessageText(uint32_t code);

}  // namespace platform
