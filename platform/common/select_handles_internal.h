// The one system step of SelectHandles, given by each backend: one poll
// (poll, WSAPoll) over the handles the caller's lists named.
#pragma once

#include <platform/socket.h>

#include <cstdint>
#include <vector>

namespace platform {

// Which of select's three sets a handle was named in.
enum class SelectInterest { Readable, Writable, Exceptional };

struct SelectEntry {
  intptr_t handle = 0;
  SelectInterest eInterest = SelectInterest::Readable;
  // Set by the poll, what it saw on the handle: the event of its interest
  // (readable, writable, out-of-band data), an error or hang-up, or that
  // the system knows no such socket.
  bool bSeen = false;
  bool bErrorOrHangUp = false;
  bool bInvalid = false;
};

// Waits until one entry is ready or timeout has passed (nullopt: for
// ever) and marks each entry. The Winsock number of the failure (10038 for
// a handle no socket of the system can have) with nothing marked.
[[nodiscard]] uint32_t PollSelectEntries(std::vector<SelectEntry> &entries, WaitTimeout timeout);

}  // namespace platform
