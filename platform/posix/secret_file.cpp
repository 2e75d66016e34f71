// Secret files of the current user: private reads and atomic, no-replace
// creation (temporary file + link).
#include <platform/secret_file.h>

#include <platform/native_handle.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

// Removes a temporary file on every path out of CreateSecretFile.
class TemporaryName {
 public:
  explicit TemporaryName(std::string name) : m_strName(std::move(name)) {}
  ~TemporaryName() {
    if (!m_strName.empty()) unlink(m_strName.c_str());
  }
  TemporaryName(const TemporaryName &) = delete;
  TemporaryName &operator=(const TemporaryName &) = delete;
  const char *Get() const { return m_strName.c_str(); }

 private:
  std::string m_strName;
};

bool WriteAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Flushes the directory entry of path so the new name survives a crash.
void SyncParentDirectory(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : path.substr(0, slash);
  UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsValid()) fsync(fd.Get());
}

// Moves tmp to path without replacing an existing file.
SecretFileStatus PublishNoReplace(const char *tmp, const std::string &path) {
  if (link(tmp, path.c_str()) == 0) return SecretFileStatus::Ok;
  if (errno == EEXIST) return SecretFileStatus::Exists;
  // File systems without hard links: an atomic rename that refuses to
  // replace.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
    if (renameat2(AT_FDCWD, tmp, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      return SecretFileStatus::Ok;
    }
    if (errno == EEXIST) return SecretFileStatus::Exists;
  }
  return SecretFileStatus::IoError;
}

}  // namespace

SecretFileStatus ReadSecretFile(const std::string &path, size_t maxSize, std::vector<uint8_t> &content) {
  content.clear();
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.IsValid()) {
    if (errno == ENOENT) return SecretFileStatus::Missing;
    if (errno == ELOOP) return SecretFileStatus::NotPrivate;
    return SecretFileStatus::IoError;
  }

  // Checked on the open descriptor, so the file cannot be swapped between
  // the check and the read.
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return SecretFileStatus::IoError;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return SecretFileStatus::NotPrivate;
  }
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxSize) {
    return SecretFileStatus::WrongSize;
  }

  // Read to the end, bounded by maxSize + 1 so a file that grows meanwhile
  // is noticed.
  content.resize(maxSize + 1);
  size_t used = 0;
  while (used < content.size()) {
    const ssize_t n = read(fd.Get(), content.data() + used, content.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      content.assign(content.size(), 0);
      content.clear();
      return SecretFileStatus::IoError;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > maxSize) {
    content.assign(content.size(), 0);
    content.clear();
    return SecretFileStatus::WrongSize;
  }
  content.resize(used);
  return SecretFileStatus::Ok;
}

SecretFileStatus CreateSecretFile(const std::string &path, const uint8_t *data, size_t size) {
  // mkostemp creates the temporary file with mode 0600 and O_EXCL.
  std::string pattern = path + ".tmp.XXXXXX";
  UniqueFd fd(mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.IsValid()) return SecretFileStatus::IoError;
  TemporaryName tmp(pattern);

  if (fchmod(fd.Get(), 0600) != 0 || !WriteAll(fd.Get(), data, size) || fsync(fd.Get()) != 0 ||
      fd.Reset() != 0) {
    return SecretFileStatus::IoError;
  }
  const SecretFileStatus status = PublishNoReplace(tmp.Get(), path);
  if (status == SecretFileStatus::Ok) SyncParentDirectory(path);
  return status;
}

}  // namespace platform
