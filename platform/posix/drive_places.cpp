// The directories in which removable drives are looked for: the setting
// discovery.drive_paths, with "$USER" and a trailing "*" expanded.
#include <platform/drive_places.h>

#include <platform/settings.h>
#include <platform/user.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};

bool IsDirectory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directories inside parent, in name order, hidden ones left out.
void AppendSubdirectories(const std::string &parent, std::vector<std::string> &out) {
  // The unique_ptr closes the directory on each way out of the function. A parent that cannot be
  // opened adds no places and is not reported to the caller.
  std::unique_ptr<DIR, DirCloser> dir(opendir(parent.c_str()));
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    // This cap counts the names of one parent and applies while reading, before the sort, so in a
    // larger directory the kept names are the ones readdir gave first.
    if (names.size() >= kMaxDrivePlaces) break;
    const std::string path = parent + "/" + entry->d_name;
    if (IsDirectory(path)) names.push_back(path);
  }
  std::sort(names.begin(), names.end());
  for (std::string &name : names) {
    if (out.size() >= kMaxDrivePlaces) return;
    out.push_back(std::move(name));
  }
}

}  // namespace

std::vector<std::string> ExpandDrivePlaces(std::string_view value) {
  std::vector<std::string> out;
  const std::string user = CurrentUserName().value_or("");
  size_t start = 0;
  // For "a:b" (size 3) the parts start at 0 and 2, and then start becomes 4 and ends the loop. A
  // trailing colon gives one more part, an empty one, which is skipped.
  while (start <= value.size() && out.size() < kMaxDrivePlaces) {
    size_t end = value.find(':', start);
    if (end == std::string_view::npos) end = value.size();
    std::string entry(value.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    // The search goes on behind the inserted name, so a user name that itself holds "$USER" cannot
    // make the loop endless.
    for (size_t pos = entry.find("$USER"); pos != std::string::npos;
         pos = entry.find("$USER", pos + user.size())) {
      entry.replace(pos, 5, user);
    }
    if (entry == "*" || (entry.size() >= 2 && entry.compare(entry.size() - 2, 2, "/*") == 0)) {
      std::string parent = entry.substr(0, entry.size() - 1);
      if (parent.size() > 1 && parent.back() == '/') parent.pop_back();
      if (parent.empty()) parent = ".";
      AppendSubdirectories(parent, out);
    } else {
      out.push_back(std::move(entry));
    }
  }
  return out;
}

std::vector<std::string> RemovableDrivePlaces() {
  const std::optional<std::string> value = Settings::Get(kSettingDrivePaths);
  const std::optional<std::string_view> builtIn = Settings::DefaultOf(kSettingDrivePaths);
  if (!value || (builtIn && *value == *builtIn)) return ExpandDrivePlaces(kDefaultDrivePlaces);
  return ExpandDrivePlaces(*value);
}

}  // namespace platform
