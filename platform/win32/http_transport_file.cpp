// HttpDownloadFile on Win32 files: a download written to a temporary file
// beside its target and moved over the target (MoveFileExW) only when it is
// complete, so that a failed download never leaves a partial target behind.
#include <platform/errno_map.h>
#include <platform/http_transport.h>

#include "wide_text.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform {

namespace {

using win32::Widen;

// Attempts at a temporary name before giving up (each name is random, so
// a clash is a rare event, not a loop).
constexpr int kMaxNameAttempts = 16;
// The longest base name kept in the temporary name, so that the name stays
// within MAX_PATH's component limit with its prefix and suffix.
constexpr size_t kMaxBaseInTemporaryName = 200;
// The most bytes one WriteFile is given.
constexpr size_t kMaxWriteBytes = 1u << 30;

// The download's numbers for the system's errors of file calls.
uint32_t ErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return kHttpFileErrorPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
      return kHttpFileErrorAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_ENOUGH_QUOTA:
      return kHttpFileErrorDiskFull;
    case ERROR_DIRECTORY:
      return kHttpFileErrorIsDirectory;
    default:
      return error == 0 ? kErrorInvalidParameter : static_cast<uint32_t>(error);
  }
}

std::string RandomSuffix() {
  uint32_t value = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    // No generator: the process id and the tick count still differ between
    // two downloads, and CREATE_NEW catches the rest.
    value =
        static_cast<uint32_t>(GetCurrentProcessId()) * 2654435761u ^ static_cast<uint32_t>(GetTickCount());
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Writes all of count bytes; 0 or a Windows number.
uint32_t WriteAll(HANDLE file, const uint8_t *data, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min(count, kMaxWriteBytes));
    if (!WriteFile(file, data, piece, &written, nullptr)) return ErrorOf(GetLastError());
    if (written == 0) return kHttpFileErrorDiskFull;
    data += written;
    count -= written;
  }
  return 0;
}

}  // namespace

uint32_t HttpDownloadFile::Open(const std::string &target) {
  Discard();
  if (target.empty()) return kHttpFileErrorPathNotFound;
  m_strTarget = target;
  m_bReplacing = false;
  m_bDirect = false;
  const DWORD attributes = GetFileAttributesW(Widen(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kHttpFileErrorIsDirectory;
    m_bReplacing = true;
    m_uTargetMode = attributes;
  } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return ErrorOf(error);
  }

  const size_t slash = m_strTarget.find_last_of("\\/");
  std::string base = slash == std::string::npos ? m_strTarget : m_strTarget.substr(slash + 1);
  if (base.empty()) return kHttpFileErrorIsDirectory;  // "folder\" names no file
  if (base.size() > kMaxBaseInTemporaryName) base.resize(kMaxBaseInTemporaryName);
  const std::string prefix =
      (slash == std::string::npos ? std::string() : m_strTarget.substr(0, slash + 1)) + "." + base + ".";
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kMaxNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
    std::string candidate = prefix + RandomSuffix() + ".part";
    HANDLE file = CreateFileW(Widen(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      m_hFile.Reset(reinterpret_cast<NativeHandle>(file), NativeHandleKind::Kernel);
      m_strTemporary = std::move(candidate);
      return 0;
    }
    error = GetLastError();
  }
  return ErrorOf(error);
}

uint32_t HttpDownloadFile::WriteOut(const uint8_t *data, size_t count) {
  return WriteAll(AsHandle(m_hFile.Get()), data, count);
}

uint32_t HttpDownloadFile::CutWrittenTo(uint64_t size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(AsHandle(m_hFile.Get()), position, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(AsHandle(m_hFile.Get()))) {
    return ErrorOf(GetLastError());
  }
  return 0;
}

uint32_t HttpDownloadFile::Commit() {
  if (!m_hFile.IsValid()) return kErrorInvalidHandle;
  uint32_t error = Flush();
  // CloseHandle reports what a delayed write could not do.
  const uint32_t closeError = m_hFile.Reset();
  if (closeError != 0 && error == 0) error = ErrorOf(closeError);
  const std::wstring temporary = Widen(m_strTemporary);
  // A replaced file keeps its attributes (read-only, hidden, archive...).
  if (error == 0 && m_bReplacing && !SetFileAttributesW(temporary.c_str(), m_uTargetMode)) {
    error = ErrorOf(GetLastError());
  }
  if (error == 0 && !MoveFileExW(temporary.c_str(), Widen(m_strTarget).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ErrorOf(GetLastError());
  }
  if (error != 0) {
    Discard();
    return error;
  }
  m_strTemporary.clear();
  m_uStaged = 0;
  return 0;
}

void HttpDownloadFile::Discard() {
  m_hFile.Reset();
  if (!m_strTemporary.empty()) DeleteFileW(Widen(m_strTemporary).c_str());
  m_strTemporary.clear();
  m_uStaged = 0;
  m_uWritten = 0;
}

}  // namespace platform
