// libFuzzer target for the address-book client's MTOM reply cutter: the
// input is the raw HTTP reply body of a device.
#include <v2coms/vgullhaven.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Friend of VGullhaven: its private cutter.
class VGullhavenTestPeer {
 public:
  static bool Cut(ByteBuffer &reply, ByteBuffer &output) {
    return VGullhaven::GetByteBufferFromResponse(reply, output);
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteBuffer reply(data, size);
  ByteBuffer output;
  output.append(std::string_view("stale"));
  const bool found = VGullhavenTestPeer::Cut(reply, output);
  // The result is a strict piece of the reply, and present exactly when
  // reported.
  if (found != !output.isEmpty()) __builtin_trap();
  if (output.getDword() >= size && found) __builtin_trap();
  if (found && std::search(data, data + size, output.getLpbyte(), output.getLpbyte() + output.getDword()) ==
                   data + size) {
    __builtin_trap();
  }
  return 0;
}
