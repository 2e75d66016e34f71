// libFuzzer target for CSNMPWrapper::ResponseData: the first byte chooses
// the variable index, the second the output size, the rest is the datagram.
#include <v2coms/snmpwrapper.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int index = data[0] % 8;
  const int outputSize = data[1];
  const size_t length = size - 2;
  auto message = std::make_unique<uint8_t[]>(length);
  std::memcpy(message.get(), data + 2, length);
  auto output = std::make_unique<uint8_t[]>(static_cast<size_t>(outputSize));

  const int result =
      CSNMPWrapper::ResponseData(message.get(), static_cast<int>(length), index, output.get(), outputSize);
  // Text results always leave room for their NUL.
  const int tag =
      CSNMPWrapper::ResponseType(message.get(), static_cast<int>(length), index, nullptr, nullptr, 0);
  if ((tag == 4 || tag == 6) && result >= outputSize && result != 0) __builtin_trap();
  if ((tag == 4 || tag == 6) && result >= 0 && output[static_cast<size_t>(result)] != 0) __builtin_trap();
  return 0;
}
