// The response sinks of VHttp: the interface's defaults, the sink that
// appends to a caller's ByteBuffer within the memory limit, and the sink
// that streams into a file replaced only on success.
#include <v2coms/vhttp_sink.h>

#include <platform/errno_map.h>
#include <platform/http_transport.h>
#include <platform/settings.h>

#include <algorithm>
#include <cstring>

namespace {

// The room reserved beyond an announced length, so that the read that
// finds the end of the body needs no growth of its own.
constexpr uint64_t kEndReadRoom = 8192;
// The room a body's bytes earn when it is full: this many times them.
constexpr uint64_t kBodyGrowthFactor = 4;

uint64_t MaxMemoryBodySetting() {
  const int64_t value = platform::Settings::GetInt(
      platform::kSettingHttpMaxMemoryBody, static_cast<int64_t>(VHttpByteBufferSink::kDefaultMaxMemoryBody));
  return value >= 1 ? static_cast<uint64_t>(value) : VHttpByteBufferSink::kDefaultMaxMemoryBody;
}

}  // namespace

VHttpResponseSink::~VHttpResponseSink() = default;

bool VHttpResponseSink::BeginBody(uint32_t, uint64_t) {
  return true;
}

bool VHttpResponseSink::PrepareBlock(uint32_t, uint8_t *&block, uint32_t &size) {
  block = nullptr;
  size = 0;
  return true;
}

bool VHttpResponseSink::CommitBlock(uint32_t) {
  return Failed(platform::kErrorInvalidParameter);
}

bool VHttpResponseSink::EndBody(bool) {
  return true;
}

// ---------------------------------------------------------------------------

VHttpByteBufferSink::VHttpByteBufferSink(ByteBuffer &buffer)
    : m_buffer(buffer),
      m_uMaxBody(MaxMemoryBodySetting()),
      m_uEnd(buffer.getDword()),
      m_uBodyStart(buffer.getDword()) {}

uint64_t VHttpByteBufferSink::Limit() const {
  return std::min<uint64_t>({m_buffer.getMaxBytes(), m_uBodyStart + m_uMaxBody, UINT32_MAX});
}

bool VHttpByteBufferSink::Reserve(uint64_t wanted) {
  const uint64_t limit = Limit();
  const uint64_t target = std::min(m_uEnd + wanted, limit);
  if (target <= m_buffer.getDword()) return m_buffer.getDword() > m_uEnd;
  // The room grows with the bytes that came: to four times the body (so
  // a large body is moved only a few times), at least twice the content
  // (so what the buffer held before is not moved at every step). The
  // server's length only keeps a step from passing the end it announced:
  // a true length ends in an allocation of its size, a false one costs
  // nothing before its bytes come and at most four times them after.
  if (target > m_buffer.getCapacity()) {
    const uint64_t body = m_uEnd - m_uBodyStart;
    uint64_t capacity = std::max<uint64_t>({target, 2ull * m_uEnd, m_uBodyStart + kBodyGrowthFactor * body});
    if (m_uAnnouncedEnd >= target) capacity = std::min(capacity, m_uAnnouncedEnd);
    m_buffer.reserve(static_cast<uint32_t>(std::min(capacity, limit)));
  }
  m_buffer.setSize(static_cast<uint32_t>(target));
  return m_buffer.getDword() > m_uEnd;
}

bool VHttpByteBufferSink::BeginBody(uint32_t, uint64_t announcedLength) {
  m_uBodyStart = m_uEnd;
  m_bInOverflow = false;
  // The server's word shapes the growth only up to the cap, and nothing is
  // allocated for it now.
  m_uAnnouncedEnd = announcedLength == kUnknownLength
                        ? 0
                        : m_uEnd + std::min<uint64_t>(announcedLength, kMaxReserveBytes) + kEndReadRoom;
  return true;
}

bool VHttpByteBufferSink::PrepareBlock(uint32_t wanted, uint8_t *&block, uint32_t &size) {
  if (m_buffer.getDword() - m_uEnd < wanted) Reserve(wanted);
  const uint32_t room = m_buffer.getDword() - m_uEnd;
  m_bInOverflow = room == 0;
  if (m_bInOverflow) {
    // At the limit a body may still end here; one more byte would pass it.
    block = &m_overflow;
    size = 1;
    return true;
  }
  block = m_buffer.getLpbyte() + m_uEnd;
  size = std::min(room, wanted);
  return true;
}

bool VHttpByteBufferSink::CommitBlock(uint32_t count) {
  if (m_bInOverflow) return count == 0 || Failed(platform::kErrorNotEnoughMemory);
  if (count > m_buffer.getDword() - m_uEnd) return Failed(platform::kErrorInvalidParameter);
  m_uEnd += count;
  return true;
}

bool VHttpByteBufferSink::Write(const uint8_t *data, uint32_t count) {
  while (count > 0) {
    uint8_t *block = nullptr;
    uint32_t size = 0;
    PrepareBlock(count, block, size);
    if (m_bInOverflow) return Failed(platform::kErrorNotEnoughMemory);
    std::memcpy(block, data, size);
    m_uEnd += size;
    data += size;
    count -= size;
  }
  return true;
}

bool VHttpByteBufferSink::EndBody(bool) {
  // The reserved room beyond the content goes.
  m_buffer.setSize(m_uEnd);
  m_bInOverflow = false;
  return true;
}

bool VHttpByteBufferSink::Truncate(uint64_t size) {
  if (size > m_uEnd) return Failed(platform::kErrorInvalidParameter);
  m_uEnd = static_cast<uint32_t>(size);
  m_uBodyStart = std::min(m_uBodyStart, m_uEnd);
  m_buffer.setSize(m_uEnd);
  return true;
}

// ---------------------------------------------------------------------------

struct VHttpFileSink::File {
  platform::HttpDownloadFile file;
};

VHttpFileSink::VHttpFileSink() : m_upFile(std::make_unique<File>()) {}

VHttpFileSink::~VHttpFileSink() = default;

bool VHttpFileSink::Open(const CVString &fileName) {
  const uint32_t error = m_upFile->file.Open(fileName.GetAsMultiByte(kCodePageUtf8));
  return error == 0 || Failed(error);
}

bool VHttpFileSink::Commit() {
  const uint32_t error = m_upFile->file.Commit();
  return error == 0 || Failed(error);
}

void VHttpFileSink::Discard() {
  m_upFile->file.Discard();
}

bool VHttpFileSink::PrepareBlock(uint32_t wanted, uint8_t *&block, uint32_t &size) {
  size_t room = 0;
  const uint32_t error = m_upFile->file.Prepare(wanted, block, room);
  size = static_cast<uint32_t>(room);
  return error == 0 || Failed(error);
}

bool VHttpFileSink::CommitBlock(uint32_t count) {
  const uint32_t error = m_upFile->file.CommitStaged(count);
  return error == 0 || Failed(error);
}

bool VHttpFileSink::Write(const uint8_t *data, uint32_t count) {
  const uint32_t error = m_upFile->file.Write(data, count);
  return error == 0 || Failed(error);
}

bool VHttpFileSink::EndBody(bool complete) {
  // A complete body is written out now, so that a full disk fails the
  // request rather than the rename.
  if (!complete) return true;
  const uint32_t error = m_upFile->file.Flush();
  return error == 0 || Failed(error);
}

uint64_t VHttpFileSink::Size() const {
  return m_upFile->file.Size();
}

bool VHttpFileSink::Truncate(uint64_t size) {
  const uint32_t error = m_upFile->file.Truncate(size);
  return error == 0 || Failed(error);
}
