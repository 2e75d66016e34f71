// The system's socket numbers on Linux as named constants, checked
// against the system headers in socket.cpp. Code above the platform layer
// compares with these names, never with numbers: AF_INET6 is 10 here and
// 23 on Windows.
#pragma once

namespace platform {

inline constexpr int kAfUnspec = 0;
inline constexpr int kAfInet = 2;
inline constexpr int kAfInet6 = 10;
inline constexpr int kSockStream = 1;
inline constexpr int kSockDgram = 2;
// Or'ed into Open's type: the socket is created non-blocking.
inline constexpr int kSockNonBlock = 04000;
inline constexpr int kIpprotoTcp = 6;
inline constexpr int kIpprotoUdp = 17;
inline constexpr int kSolSocket = 1;
inline constexpr int kSoReuseAddr = 2;
inline constexpr int kSoBroadcast = 6;
inline constexpr int kSoSndBuf = 7;
inline constexpr int kSoRcvBuf = 8;
inline constexpr unsigned long kFionread = 0x541B;

}  // namespace platform
