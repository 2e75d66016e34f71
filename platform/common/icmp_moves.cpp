// Moving, closing and destroying a platform::IcmpEchoSocket: its holder
// closes the handle (the ICMP socket, the IP Helper echo handle),
// whichever system's it is.
#include <platform/icmp.h>

namespace platform {

IcmpEchoSocket::~IcmpEchoSocket() = default;
IcmpEchoSocket::IcmpEchoSocket(IcmpEchoSocket &&other) noexcept = default;
IcmpEchoSocket &IcmpEchoSocket::operator=(IcmpEchoSocket &&other) noexcept = default;

void IcmpEchoSocket::Close() {
  m_hFd.Reset();
}

}  // namespace platform
