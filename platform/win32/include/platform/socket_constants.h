// The system's socket numbers on Windows (Winsock 2) as named constants,
// checked against the system headers in socket.cpp. Code above the
// platform layer compares with these names, never with numbers.
#pragma once

namespace platform {

inline constexpr int kAfUnspec = 0;
inline constexpr int kAfInet = 2;
inline constexpr int kAfInet6 = 23;
inline constexpr int kSockStream = 1;
inline constexpr int kSockDgram = 2;
// Or'ed into Open's type: the socket is made non-blocking (Winsock has no
// such type flag; Open sets FIONBIO). Above every SOCK_* number.
inline constexpr int kSockNonBlock = 0x10000;
inline constexpr int kIpprotoTcp = 6;
inline constexpr int kIpprotoUdp = 17;
inline constexpr int kSolSocket = 0xFFFF;
inline constexpr int kSoReuseAddr = 4;
inline constexpr int kSoBroadcast = 0x20;
inline constexpr int kSoSndBuf = 0x1001;
inline constexpr int kSoRcvBuf = 0x1002;
inline constexpr unsigned long kFionread = 0x4004667Fu;

}  // namespace platform
