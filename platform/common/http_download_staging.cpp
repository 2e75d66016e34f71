// The parts of a download file that every backend shares: its moves, and
// the staging buffer that gathers received blocks into large writes and is
// written out or cut back. The backends open, write, cut, publish and
// remove the files.
#include <platform/http_transport.h>

#include <platform/errno_map.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

HttpDownloadFile::~HttpDownloadFile() {
  Discard();
}

HttpDownloadFile::HttpDownloadFile(HttpDownloadFile &&other) noexcept
    : m_strTarget(std::move(other.m_strTarget)),
      m_strTemporary(std::move(other.m_strTemporary)),
      m_hFile(std::move(other.m_hFile)),
      m_bReplacing(other.m_bReplacing),
      m_bDirect(other.m_bDirect),
      m_uTargetMode(other.m_uTargetMode),
      m_upStaging(std::move(other.m_upStaging)),
      m_uStaged(std::exchange(other.m_uStaged, 0)),
      m_uWritten(std::exchange(other.m_uWritten, 0)) {
  other.m_strTemporary.clear();
}

HttpDownloadFile &HttpDownloadFile::operator=(HttpDownloadFile &&other) noexcept {
  if (this != &other) {
    Discard();
    m_strTarget = std::move(other.m_strTarget);
    m_strTemporary = std::move(other.m_strTemporary);
    other.m_strTemporary.clear();
    m_hFile = std::move(other.m_hFile);
    m_bReplacing = other.m_bReplacing;
    m_bDirect = other.m_bDirect;
    m_uTargetMode = other.m_uTargetMode;
    m_upStaging = std::move(other.m_upStaging);
    m_uStaged = std::exchange(other.m_uStaged, 0);
    m_uWritten = std::exchange(other.m_uWritten, 0);
  }
  return *this;
}

uint32_t HttpDownloadFile::Flush() {
  if (!m_hFile.IsValid()) return kErrorInvalidHandle;
  if (m_uStaged == 0) return 0;
  if (const uint32_t error = WriteOut(m_upStaging.get(), m_uStaged)) return error;
  m_uWritten += m_uStaged;
  m_uStaged = 0;
  return 0;
}

uint32_t HttpDownloadFile::Truncate(uint64_t size) {
  if (!m_hFile.IsValid()) return kErrorInvalidHandle;
  if (size > Size()) return kErrorInvalidParameter;
  if (size >= m_uWritten) {
    m_uStaged = static_cast<size_t>(size - m_uWritten);
    return 0;
  }
  // A device or pipe cannot take back what it was given.
  if (m_bDirect) return kErrorInvalidParameter;
  m_uStaged = 0;
  if (const uint32_t error = CutWrittenTo(size)) return error;
  m_uWritten = size;
  return 0;
}

uint32_t HttpDownloadFile::Prepare(size_t wanted, uint8_t *&room, size_t &size) {
  room = nullptr;
  size = 0;
  if (!m_hFile.IsValid()) return kErrorInvalidHandle;
  if (!m_upStaging) m_upStaging = std::make_unique<uint8_t[]>(kStagingBytes);
  if (m_uStaged == kStagingBytes) {
    if (const uint32_t error = Flush()) return error;
  }
  room = m_upStaging.get() + m_uStaged;
  size = std::min(wanted, kStagingBytes - m_uStaged);
  return 0;
}

uint32_t HttpDownloadFile::CommitStaged(size_t count) {
  if (count > kStagingBytes - m_uStaged) return kErrorInvalidParameter;
  m_uStaged += count;
  return 0;
}

uint32_t HttpDownloadFile::Write(const void *data, size_t count) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  while (count > 0) {
    uint8_t *room = nullptr;
    size_t size = 0;
    if (const uint32_t error = Prepare(count, room, size)) return error;
    std::memcpy(room, bytes, size);
    m_uStaged += size;
    bytes += size;
    count -= size;
  }
  return 0;
}

}  // namespace platform
