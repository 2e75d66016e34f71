// The settings file through stat() (device, inode, size, modification
// time) and an ifstream; failures are named by strerror.
#include "../common/settings_file_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform {

SettingsFileIdentity IdentifySettingsFile(const std::string &path) {
  SettingsFileIdentity id;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      id.eKind = SettingsFileKind::Unexaminable;
      id.strError = std::strerror(errno);
    }
    return id;
  }
  id.eKind = S_ISREG(st.st_mode)   ? SettingsFileKind::Regular
             : S_ISDIR(st.st_mode) ? SettingsFileKind::Directory
                                   : SettingsFileKind::Other;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.fileId = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

bool ReadSettingsFileText(const std::string &path, size_t limit, std::string &text, std::string &error) {
  text.clear();
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  text.resize(limit);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    text.clear();
    error = std::strerror(EIO);
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  return true;
}

}  // namespace platform
