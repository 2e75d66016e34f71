// File locations and their environment overrides.
#include <platform/paths.h>

#include <platform/process_environment.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

namespace {

// An unset and an empty HOME both arrive as an empty string, so one test covers them; next comes
// the password entry of the effective user, and last /tmp, so the result is never empty for want
// of a HOME.
std::string HomeDirectory() {
  std::string home = EnvironmentValue("HOME").value_or(std::string());
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd *found = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 with found left null when the user has no entry, so both are tested. The
  // strings of pw lie in buffer, and the return copies pw_dir out before buffer goes away.
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/tmp";
}

}  // namespace

// XDG_DATA_HOME=/data gives /data/v2coms; without it, HOME=/home/u gives
// /home/u/.local/share/v2coms.
std::string UserDataDirectory() {
  std::string base = EnvironmentValue("XDG_DATA_HOME").value_or(std::string());
  if (base.empty()) base = HomeDirectory() + "/.local/share";
  return base + "/v2coms";
}

std::string MachineDataDirectory() {
  return "/var/lib/v2coms";
}

// The override is used as it stands, with no /v2coms added. It moves the machine's hive too, and
// the two can share the folder because their database files have different names.
std::string CurrentUserRegistryDirectory() {
  std::string dir = EnvironmentValue("V2COMS_REGISTRY_DIR").value_or(std::string());
  return dir.empty() ? UserDataDirectory() : dir;
}

std::string LocalMachineRegistryDirectory() {
  std::string dir = EnvironmentValue("V2COMS_REGISTRY_DIR").value_or(std::string());
  return dir.empty() ? MachineDataDirectory() : dir;
}

// Named mutexes build their lock file paths from this, so processes that get different answers
// lock different files and do not exclude each other.
std::string RunDirectory() {
  std::string dir = EnvironmentValue("V2COMS_RUN_DIR").value_or(std::string());
  if (!dir.empty()) return dir;
  struct stat st {};
  if (stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/lock/v2coms";
  return "/tmp/v2coms-lock";
}

std::string SettingsFilePath() {
  std::string path = EnvironmentValue("V2COMS_SETTINGS").value_or(std::string());
  return path.empty() ? std::string("/etc/v2coms/settings.conf") : path;
}

std::string UsbSysfsRoot() {
  std::string dir = EnvironmentValue("V2COMS_USB_SYSFS").value_or(std::string());
  return dir.empty() ? std::string("/sys") : dir;
}

std::string UsbDeviceRoot() {
  std::string dir = EnvironmentValue("V2COMS_USB_DEV").value_or(std::string());
  return dir.empty() ? std::string("/dev/usb") : dir;
}

// Makes the parents first by calling itself on the part before the last slash; the slash > 0 test
// ends that at the root. A parent's failure is not checked, since the mkdir below then fails too.
bool MakeDirectories(const std::string &dir, unsigned mode) {
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(dir.substr(0, slash), mode);
  // EEXIST covers another process making the directory first, and a trailing slash: for "/a/b/"
  // the parent step already makes "/a/b". The stat then confirms that it is a directory.
  if (mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST) {
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

}  // namespace platform
