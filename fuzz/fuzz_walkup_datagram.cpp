// libFuzzer target for the walk-up listener's datagram handling: the
// classification of a received datagram (prefix, length, type tags), and
// the answer built for a user name made of the same bytes.
#include "devicediscovery_walkup_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy, so reading one byte too far is caught.
  auto datagram = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(datagram.get(), data, size);
  const discovery_detail::WalkupKind kind = discovery_detail::ClassifyWalkupDatagram(datagram.get(), size);
  // What is acted on starts with the prefix and is long enough.
  if (kind != discovery_detail::WalkupKind::Drop) {
    if (size < discovery_detail::kMinWalkupDatagram) __builtin_trap();
    if (std::memcmp(datagram.get(), "vimor\x01", 6) != 0) __builtin_trap();
  }

  const std::string user(reinterpret_cast<const char *>(data), size);
  const std::string answer = discovery_detail::BuildWalkupAnswer(user);
  // The answer keeps its frame whatever the name holds, and always ends
  // with its zero byte.
  if (answer.size() < 36 ||
      answer.compare(0, 8,
                     "vimor\x01\x03"
                     "3") != 0 ||
      answer.back() != '\0')
    __builtin_trap();
  if (discovery_detail::ClassifyWalkupDatagram(reinterpret_cast<const uint8_t *>(answer.data()),
                                               answer.size()) != discovery_detail::WalkupKind::Drop) {
    __builtin_trap();  // our own answer (type 1) is never acted on
  }
  return 0;
}
