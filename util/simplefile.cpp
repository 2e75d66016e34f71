// SimpleFile: whole-file reads and writes through the platform layer.
#include <v2util/simplefile.h>

#include <platform/errno_map.h>
#include <platform/file.h>

#include <vector>

namespace {

// Reads or writes a file in one go, handing a UTF-8 path to the platform layer and keeping the
// outcome as the last error, where 0 is success. Both directions demand the bytes encoding mode
// and a nonempty name, and otherwise fail before touching the file. The existence checks leave the
// last error alone.
std::string PathOf(const CVString &fileName) {
  return fileName.GetAsMultiByte(kCodePageUtf8);
}

}  // namespace

SimpleFile::SimpleFile(const CVString &fileName, int encodingMode)
    : m_strFileName(fileName), m_nEncodingMode(encodingMode) {}

bool SimpleFile::ReadTheFile(ByteBuffer &content, uint32_t maxBytes) {
  // Emptied before any check, so bytes from an earlier read do not survive a refused call.
  content.Empty();
  if (m_nEncodingMode != kEncodingBytes || m_strFileName.IsEmpty()) {
    m_uLastError = platform::kErrorInvalidParameter;
    return false;
  }
  uint32_t limit = content.getMaxBytes();
  // maxBytes can only lower the buffer's own limit, and 0 adds none: with a buffer limit of 1000,
  // 200 gives 200 and 5000 gives 1000.
  if (maxBytes != 0 && maxBytes < limit) limit = maxBytes;
  std::vector<uint8_t> bytes;
  m_uLastError = platform::ReadWholeFile(PathOf(m_strFileName), limit, bytes);
  if (m_uLastError != 0) return false;
  if (!content.setWithLpbyte(bytes.data(), bytes.size())) {
    m_uLastError = platform::kErrorFileTooLarge;
    return false;
  }
  return true;
}

bool SimpleFile::WriteTheFile(const ByteBuffer &content, int attributeAction) {
  if (m_nEncodingMode != kEncodingBytes || m_strFileName.IsEmpty() ||
      (attributeAction != kAttributeKeep && attributeAction != kAttributeNormal)) {
    m_uLastError = platform::kErrorInvalidParameter;
    return false;
  }
  m_uLastError = platform::WriteWholeFile(PathOf(m_strFileName), content.getLpbyte(), content.getDword(),
                                          attributeAction == kAttributeNormal);
  return m_uLastError == 0;
}

bool SimpleFile::DoesFileExist() const {
  return DoesFileExist(m_strFileName);
}

bool SimpleFile::DoesFileExist(const CVString &fileName) {
  return !fileName.IsEmpty() && platform::RegularFileExists(PathOf(fileName));
}

// The class constants are defined here too, so that v2utilZY.dll exports
// them: MinGW imports a constant of an imported class as data whenever a
// caller binds it to a reference.
constexpr int SimpleFile::kEncodingBytes;
constexpr int SimpleFile::kAttributeKeep;
constexpr int SimpleFile::kAttributeNormal;
