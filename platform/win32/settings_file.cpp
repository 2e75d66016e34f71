// The settings file through GetFileInformationByHandle (volume serial
// number, file index, size, last write time) and ReadFile. The file is
// opened for its attributes only to identify it, so a writer is never kept
// out. Failures are named by the system's message text.
#include "../common/settings_file_internal.h"

#include <platform/errno_map.h>

#include <windows.h>

#include "unique_handle.h"
#include "wide_text.h"

namespace platform {

namespace {

uint64_t Join(DWORD high, DWORD low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

std::string ErrorText(DWORD error) {
  std::string text = SystemMessageText(error);
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace

SettingsFileIdentity IdentifySettingsFile(const std::string &path) {
  SettingsFileIdentity id;
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, to be named.
  win32::UniqueHandle file(CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.IsValid() || !GetFileInformationByHandle(file.Get(), &info)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      id.eKind = SettingsFileKind::Unexaminable;
      id.strError = ErrorText(error);
    }
    return id;
  }
  id.eKind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? SettingsFileKind::Directory
             : GetFileType(file.Get()) == FILE_TYPE_DISK        ? SettingsFileKind::Regular
                                                                : SettingsFileKind::Other;
  id.volume = info.dwVolumeSerialNumber;
  id.fileId = Join(info.nFileIndexHigh, info.nFileIndexLow);
  id.size = static_cast<int64_t>(Join(info.nFileSizeHigh, info.nFileSizeLow));
  // FILETIME counts 100 ns steps.
  id.modifiedNs =
      static_cast<int64_t>(Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)) *
      100;
  return id;
}

bool ReadSettingsFileText(const std::string &path, size_t limit, std::string &text, std::string &error) {
  text.clear();
  win32::UniqueHandle file(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    error = ErrorText(GetLastError());
    return false;
  }
  text.resize(limit);
  size_t got = 0;
  while (got < limit) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(limit - got, 1 << 20));
    if (!ReadFile(file.Get(), text.data() + got, want, &n, nullptr)) {
      text.clear();
      error = ErrorText(GetLastError());
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return true;
}

}  // namespace platform
