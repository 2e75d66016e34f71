// libFuzzer target for the status packet reader of USBStatus: the first
// byte chooses the response capacity, the second how the pipe hands the
// bytes over (in pieces of 1 to 16 bytes, or all at once); the rest is what
// the printer sends. Both RequestXML and RequestXMLToFile read it.
#include <v2coms/usbstatus.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Takes what is written; reads give the fuzz bytes, then the end.
class MemoryPipe final : public USBStatusPipe {
 public:
  MemoryPipe(const uint8_t *data, size_t size, size_t piece) : m_vData(data, data + size), m_uPiece(piece) {}
  bool Write(const uint8_t *bytes, size_t size, unsigned) override { return bytes != nullptr || size == 0; }
  int64_t Read(uint8_t *buffer, size_t size, unsigned) override {
    const size_t count = std::min({size, m_vData.size() - m_uAt, m_uPiece});
    // An empty vector's data() may be null, which memcpy must never get,
    // even for no bytes.
    if (count > 0) std::memcpy(buffer, m_vData.data() + m_uAt, count);
    m_uAt += count;
    return static_cast<int64_t>(count);
  }

 private:
  std::vector<uint8_t> m_vData;
  size_t m_uPiece;
  size_t m_uAt = 0;
};

bool Known(int result) {
  switch (result) {
    case USBSTATUS_OK:
    case USBSTATUS_ERR_NO_MEMORY:
    case USBSTATUS_ERR_READ:
    case USBSTATUS_ERR_BAD_HEADER:
    case USBSTATUS_ERR_TOO_LARGE:
    case USBSTATUS_ERR_NOT_CONNECTED:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int capacity = data[0] * 17;
  const size_t piece = data[1] % 17 == 0 ? SIZE_MAX : data[1] % 17;
  const uint8_t *stream = data + 2;
  const size_t length = size - 2;

  {
    USBStatus status;
    auto pipe = std::make_shared<MemoryPipe>(stream, length, piece);
    status.AttachPipes(pipe, pipe);
    // An exact-size output, so a write past the capacity is caught.
    std::unique_ptr<char16_t[]> output(new char16_t[static_cast<size_t>(std::max(capacity, 1))]);
    int given = capacity;
    const int result = status.RequestXML(u"<get/>", output.get(), &given);
    if (!Known(result)) __builtin_trap();
    if (result == USBSTATUS_OK) {
      if (given < 1 || given > capacity) __builtin_trap();
      if (output[static_cast<size_t>(given - 1)] != 0) __builtin_trap();
    }
    if (result == USBSTATUS_ERR_TOO_LARGE && given != capacity && given <= capacity) __builtin_trap();
  }
  {
    USBStatus status;
    auto pipe = std::make_shared<MemoryPipe>(stream, length, piece);
    status.AttachPipes(pipe, pipe);
    if (!Known(status.RequestXMLToFile(u"<get/>", u"/dev/null"))) __builtin_trap();
  }
  return 0;
}
