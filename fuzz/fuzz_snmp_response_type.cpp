// libFuzzer target for CSNMPWrapper::ResponseType: the first byte chooses
// the variable index, the second the size of the OID text buffer, the rest
// is the datagram.
#include <v2coms/snmpwrapper.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int index = data[0] % 8;
  const int oidSize = data[1];
  // Exact-size copies, so any read or write past them is caught.
  const size_t length = size - 2;
  auto message = std::make_unique<uint8_t[]>(length);
  std::memcpy(message.get(), data + 2, length);
  auto oid = std::make_unique<char[]>(static_cast<size_t>(oidSize));

  int32_t requestId = 0;
  const int tag = CSNMPWrapper::ResponseType(message.get(), static_cast<int>(length), index, &requestId,
                                             oid.get(), oidSize);
  if (tag < -1) __builtin_trap();
  if (tag > 0 && oidSize > 0 && std::strlen(oid.get()) >= static_cast<size_t>(oidSize)) __builtin_trap();
  // Without an OID buffer the answer is the same.
  if (CSNMPWrapper::ResponseType(message.get(), static_cast<int>(length), index, nullptr, nullptr, 0) !=
      tag) {
    __builtin_trap();
  }
  return 0;
}
