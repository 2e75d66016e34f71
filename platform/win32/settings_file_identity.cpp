// The settings file's identity from GetFileInformationByHandle: volume
// serial number, file index, size and last write time. The file is opened
// for its attributes only, so a writer is never kept out.
#include "../common/settings_file_identity_internal.h"

#include <windows.h>

#include "unique_handle.h"
#include "wide_text.h"

namespace platform {

namespace {

uint64_t Join(DWORD high, DWORD low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

SettingsFileIdentity IdentifySettingsFile(const std::string &path) {
  SettingsFileIdentity id;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  win32::UniqueHandle file(CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.IsValid() || !GetFileInformationByHandle(file.Get(), &info)) return id;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return id;
  id.bExists = true;
  id.volume = info.dwVolumeSerialNumber;
  id.fileId = Join(info.nFileIndexHigh, info.nFileIndexLow);
  id.size = static_cast<int64_t>(Join(info.nFileSizeHigh, info.nFileSizeLow));
  // FILETIME counts 100 ns steps.
  id.modifiedNs =
      static_cast<int64_t>(Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)) *
      100;
  return id;
}

}  // namespace platform
