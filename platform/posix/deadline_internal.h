// A time limit in milliseconds turned into a steady-clock deadline, and the
// poll() time-out that is left of it. Internal to the POSIX backend.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>

namespace platform::detail {

// 0xFFFFFFFF, the Windows INFINITE, means no deadline.
inline constexpr uint32_t kNoDeadline = 0xFFFFFFFFu;

class Deadline {
 public:
  explicit Deadline(uint32_t timeoutMs)
      : m_bInfinite(timeoutMs == kNoDeadline),
        m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

  bool Expired() const { return !m_bInfinite && std::chrono::steady_clock::now() >= m_end; }

  // Milliseconds left, rounded up so a wait never ends before the deadline;
  // -1 without a deadline (poll's "forever").
  int PollTimeout() const {
    if (m_bInfinite) return -1;
    const auto left = m_end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  }

 private:
  bool m_bInfinite;
  std::chrono::steady_clock::time_point m_end;
};

}  // namespace platform::detail
