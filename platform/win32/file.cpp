// Whole-file I/O over CreateFileW, ReadFile and WriteFile, bounded by the
// caller's limit.
#include <platform/file.h>

#include <platform/errno_map.h>

#include <windows.h>

#include "../common/read_to_end_internal.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace platform {

namespace {

HANDLE OpenForWrite(const std::wstring &path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

uint32_t ReadWholeFile(const std::string &path, size_t maxBytes, std::vector<uint8_t> &out) {
  out.clear();
  const std::wstring wide = win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return kErrorAccessDenied;
  win32::UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    const DWORD err = GetLastError();
    return err == ERROR_PATH_NOT_FOUND ? kErrorFileNotFound : err;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.Get(), &size)) {
    if (static_cast<uint64_t>(size.QuadPart) > maxBytes) return kErrorFileTooLarge;
    out.reserve(static_cast<size_t>(size.QuadPart));
  }
  return ReadToEnd(maxBytes, out, [&file](uint8_t *buffer, size_t size, size_t &got) -> uint32_t {
    DWORD n = 0;
    if (!ReadFile(file.Get(), buffer, static_cast<DWORD>(size), &n, nullptr)) return GetLastError();
    got = n;
    return 0;
  });
}

uint32_t WriteWholeFile(const std::string &path, const void *data, size_t size, bool makeWritable) {
  if (size > 0 && !data) return kErrorInvalidParameter;
  const std::wstring wide = win32::Widen(path);
  win32::UniqueHandle file(OpenForWrite(wide));
  if (!file.IsValid() && GetLastError() == ERROR_ACCESS_DENIED && makeWritable) {
    // The "normal attributes" of a read-only file, then a second try.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
      file.Reset(OpenForWrite(wide));
    } else {
      SetLastError(ERROR_ACCESS_DENIED);
    }
  }
  if (!file.IsValid()) {
    const DWORD err = GetLastError();
    return err == ERROR_PATH_NOT_FOUND ? kErrorFileNotFound : err;
  }
  const auto *p = static_cast<const uint8_t *>(data);
  size_t done = 0;
  while (done < size) {
    const size_t left = size - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(file.Get(), p + done, chunk, &n, nullptr)) return GetLastError();
    if (n == 0) return ERROR_DISK_FULL;
    done += n;
  }
  return 0;
}

bool RegularFileExists(const std::string &path) {
  const DWORD attributes = GetFileAttributesW(win32::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_DEVICE);
}

}  // namespace platform
