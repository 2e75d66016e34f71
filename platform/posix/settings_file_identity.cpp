// The settings file's identity from stat(): device, inode, size and
// modification time.
#include "../common/settings_file_identity_internal.h"

#include <sys/stat.h>

namespace platform {

SettingsFileIdentity IdentifySettingsFile(const std::string &path) {
  SettingsFileIdentity id;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    id.bExists = true;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.fileId = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
    id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return id;
}

}  // namespace platform
