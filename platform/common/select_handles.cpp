// SelectHandles, the select of the library's callers over their socket
// handles, the same on every backend: the lists become one poll (the
// backend's, select_handles_internal.h), and each list keeps the handles
// that are ready, as select does with its sets.
#include <platform/socket.h>

#include <platform/errno_map.h>

#include "select_handles_internal.h"

#include <utility>

namespace platform {

SocketResult SelectHandles(std::vector<intptr_t> *readable, std::vector<intptr_t> *writable,
                           std::vector<intptr_t> *exceptional, WaitTimeout timeout) {
  struct Slot {
    std::vector<intptr_t> *list;
    SelectInterest eInterest;
  };
  const Slot slots[] = {{readable, SelectInterest::Readable},
                        {writable, SelectInterest::Writable},
                        {exceptional, SelectInterest::Exceptional}};
  std::vector<SelectEntry> entries;
  for (const Slot &slot : slots) {
    if (!slot.list) continue;
    for (intptr_t handle : *slot.list) entries.push_back({handle, slot.eInterest});
  }
  if (const uint32_t error = PollSelectEntries(entries, timeout); error != 0) return {-1, error};
  int64_t count = 0;
  size_t next = 0;
  for (const Slot &slot : slots) {
    if (!slot.list) continue;
    std::vector<intptr_t> kept;
    for (intptr_t handle : *slot.list) {
      const SelectEntry &entry = entries[next++];
      if (entry.bInvalid) return {-1, kWsaEnotsock};
      // As select does, an error or hang-up makes a handle readable and
      // writable; only out-of-band data answers the exceptional set.
      if (entry.bSeen || (slot.eInterest != SelectInterest::Exceptional && entry.bErrorOrHangUp))
        kept.push_back(handle);
    }
    count += static_cast<int64_t>(kept.size());
    *slot.list = std::move(kept);
  }
  return {count, 0};
}

}  // namespace platform
