// Where removable drives are on Windows: the drive roots F:\ and then E:\,
// where the driver's users bring the address list, unless the setting
// discovery.drive_paths names other places (';'-separated there, since ':'
// belongs to every Windows path).
#include <platform/drive_places.h>

#include <platform/settings.h>

#include <windows.h>

namespace platform {

namespace {

constexpr char kWindowsDrivePlaces[] = "F:\\;E:\\";

// Whether the root of drive letter names a mounted drive.
bool DrivePresent(char letter) {
  const DWORD drives = GetLogicalDrives();
  return letter >= 'A' && letter <= 'Z' && (drives & (1u << (letter - 'A'))) != 0;
}

}  // namespace

std::vector<std::string> ExpandDrivePlaces(std::string_view value) {
  std::vector<std::string> places;
  size_t start = 0;
  while (start <= value.size() && places.size() < kMaxDrivePlaces) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) places.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
  return places;
}

std::vector<std::string> RemovableDrivePlaces() {
  const std::optional<std::string> setting = Settings::Get(kSettingDrivePaths);
  const bool builtIn = !setting || *setting == kDefaultDrivePlaces;
  std::vector<std::string> places = ExpandDrivePlaces(builtIn ? std::string(kWindowsDrivePlaces) : *setting);
  if (!builtIn) return places;
  // The built-in letters only while a drive is there, so that no dialog
  // asks for a missing disk.
  std::vector<std::string> present;
  for (const std::string &place : places) {
    if (DrivePresent(place[0])) present.push_back(place);
  }
  return present;
}

}  // namespace platform
