// The time-out a poll (poll, WSAPoll) is given for what is left of a wait,
// the same on every backend.
#pragma once

#include <platform/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace platform {

// -1 (for ever) without a time-out; else the milliseconds left until
// deadline, rounded up so that a wait never ends before it, 0 once it has
// passed, and at most 2^30.
inline int WaitMilliseconds(WaitTimeout timeout, std::chrono::steady_clock::time_point deadline) {
  if (!timeout) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

}  // namespace platform
