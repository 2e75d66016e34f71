// Shared by the USB backend files; not part of the platform interface.
#pragma once

#include <string>

namespace platform {

// The device ID that usblp publishes in the interface's sysfs folder
// (ieee1284_id: the text without its length bytes), cut to
// kUsbDeviceIdMaxBytes and without the trailing newline; empty when the
// attribute is missing.
std::string ReadSysfsDeviceId(const std::string &interfaceFolder);

}  // namespace platform
