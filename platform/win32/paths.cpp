// File locations on Windows: the user's local application data and the
// machine's program data (known folders), with the same environment
// overrides as on every platform.
#include <platform/paths.h>

#include <platform/process_environment.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "wide_text.h"

namespace platform {

namespace {

// A known folder's path, or empty.
std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) {
    result = win32::Narrow(path);
  }
  CoTaskMemFree(path);
  return result;
}

std::string Override(const char *name, const std::string &fallback) {
  return EnvironmentValue(name).value_or(fallback);
}

// The machine-wide folder of the library's files: %ProgramData%\v2coms.
std::string ProgramDataDirectory() {
  std::string base = KnownFolder(FOLDERID_ProgramData);
  if (base.empty()) base = "C:\\ProgramData";
  return base + "\\v2coms";
}

}  // namespace

std::string UserDataDirectory() {
  std::string base = EnvironmentValue("XDG_DATA_HOME").value_or("");
  if (base.empty()) base = KnownFolder(FOLDERID_LocalAppData);
  if (base.empty()) base = ".";
  return base + "\\v2coms";
}

std::string MachineDataDirectory() {
  return ProgramDataDirectory();
}

std::string CurrentUserRegistryDirectory() {
  return Override("V2COMS_REGISTRY_DIR", UserDataDirectory());
}

std::string LocalMachineRegistryDirectory() {
  return Override("V2COMS_REGISTRY_DIR", MachineDataDirectory());
}

std::string RunDirectory() {
  return Override("V2COMS_RUN_DIR", ProgramDataDirectory() + "\\run");
}

std::string SettingsFilePath() {
  return Override("V2COMS_SETTINGS", ProgramDataDirectory() + "\\settings.conf");
}

// USB printers are found through Setup API on Windows; these roots only
// serve tests that give them.
std::string UsbSysfsRoot() {
  return EnvironmentValue("V2COMS_USB_SYSFS").value_or("");
}

std::string UsbDeviceRoot() {
  return EnvironmentValue("V2COMS_USB_DEV").value_or("");
}

bool MakeDirectories(const std::string &dir, unsigned) {
  if (dir.empty()) return false;
  const std::wstring wide = win32::Widen(dir);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t slash = dir.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0 && dir[slash - 1] != ':') {
    MakeDirectories(dir.substr(0, slash), 0);
  }
  if (CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
    const DWORD now = GetFileAttributesW(wide.c_str());
    return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  return false;
}

}  // namespace platform
