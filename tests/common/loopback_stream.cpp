// What the loopback streams of both systems do alike: handing a socket
// over.
#include "common/loopback_stream.h"

namespace test_support {

LoopbackStream &LoopbackStream::operator=(LoopbackStream &&other) noexcept {
  if (this != &other) {
    Close();
    m_hSocket = other.m_hSocket;
    other.m_hSocket = kNone;
  }
  return *this;
}

}  // namespace test_support
