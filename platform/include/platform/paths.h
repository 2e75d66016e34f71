// Where the library keeps its files: the per-user and machine-wide data
// directories, the registry store, and the run directory of the named
// mutexes. Every location can be moved by an environment variable, read
// here and nowhere else, so tests never touch the machine's real files.
#pragma once

#include <platform/export.h>

#include <string>

namespace platform {

// $XDG_DATA_HOME/v2coms, else $HOME/.local/share/v2coms, else the home
// directory of the effective user from the password database.
V2PLATFORM_API std::string UserDataDirectory();

// /var/lib/v2coms.
V2PLATFORM_API std::string MachineDataDirectory();

// Directory of the current-user hive: $V2COMS_REGISTRY_DIR when set, else
// UserDataDirectory().
V2PLATFORM_API std::string CurrentUserRegistryDirectory();

// Directory of the local-machine hive: $V2COMS_REGISTRY_DIR when set, else
// MachineDataDirectory().
V2PLATFORM_API std::string LocalMachineRegistryDirectory();

// Machine-wide directory of the named-mutex lock files: $V2COMS_RUN_DIR
// when set, else /run/lock/v2coms (/tmp/v2coms-lock when /run/lock is
// missing).
V2PLATFORM_API std::string RunDirectory();

// The settings file: $V2COMS_SETTINGS when set, else
// /etc/v2coms/settings.conf.
V2PLATFORM_API std::string SettingsFilePath();

// Root of the sysfs tree that USB enumeration reads: $V2COMS_USB_SYSFS
// when set, else /sys.
V2PLATFORM_API std::string UsbSysfsRoot();

// Directory of the usblp device nodes (lp0, lp1 ...): $V2COMS_USB_DEV when
// set, else /dev/usb.
V2PLATFORM_API std::string UsbDeviceRoot();

// Creates dir and its missing parents with the given mode; true when it
// exists afterwards.
V2PLATFORM_API bool MakeDirectories(const std::string &dir, unsigned mode = 0700);

}  // namespace platform
