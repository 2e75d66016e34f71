// The fields of a socket address, read and written at the byte offsets
// that Linux and Windows share (each backend checks them against its
// system's structures): family in the first two bytes in host order, the
// port in network order at 2, an IPv4 address at 4, an IPv6 address at 8.
#include <platform/socket.h>

#include <cstring>

namespace platform {

namespace {

uint16_t HostToNetwork16(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint16_t out;
  std::memcpy(&out, bytes, sizeof out);
  return out;
}

uint16_t NetworkToHost16(uint16_t value) {
  uint8_t bytes[2];
  std::memcpy(bytes, &value, sizeof bytes);
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

int SockAddrFamily(const void *addr) {
  uint16_t family;
  std::memcpy(&family, addr, sizeof(family));
  return family;
}

void SetSockAddrFamily(void *addr, int family) {
  const auto value = static_cast<uint16_t>(family);
  std::memcpy(addr, &value, sizeof(value));
}

uint16_t SockAddrPort(const void *addr) {
  uint16_t port;
  std::memcpy(&port, static_cast<const uint8_t *>(addr) + kSockAddrPortOffset, sizeof(port));
  return NetworkToHost16(port);
}

void SetSockAddrPort(void *addr, uint16_t port) {
  const uint16_t value = HostToNetwork16(port);
  std::memcpy(static_cast<uint8_t *>(addr) + kSockAddrPortOffset, &value, sizeof(value));
}

uint32_t SockAddrIPv4(const void *addr) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t *>(addr) + kSockAddrIPv4Offset, sizeof(value));
  return value;
}

void SetSockAddrIPv4(void *addr, uint32_t networkOrder) {
  std::memcpy(static_cast<uint8_t *>(addr) + kSockAddrIPv4Offset, &networkOrder, sizeof(networkOrder));
}

const uint8_t *SockAddrIPv6Bytes(const void *addr) {
  return static_cast<const uint8_t *>(addr) + kSockAddrIPv6Offset;
}

void MapSockAddrToIPv6(void *addr) {
  if (SockAddrFamily(addr) != kAfInet) return;
  uint8_t v6[kSockAddrIn6Size] = {};
  SetSockAddrFamily(v6, kAfInet6);
  std::memcpy(v6 + kSockAddrPortOffset, static_cast<const uint8_t *>(addr) + kSockAddrPortOffset, 2);
  v6[kSockAddrIPv6Offset + 10] = 0xFF;
  v6[kSockAddrIPv6Offset + 11] = 0xFF;
  std::memcpy(v6 + kSockAddrIPv6Offset + 12, static_cast<const uint8_t *>(addr) + kSockAddrIPv4Offset, 4);
  std::memcpy(addr, v6, sizeof(v6));
}

}  // namespace platform
