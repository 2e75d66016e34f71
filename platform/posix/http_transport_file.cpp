// HttpDownloadFile: a download written to a temporary file beside its
// target and renamed over the target only when it is complete, so that a
// failed download never leaves a partial target behind.
#include <platform/errno_map.h>
#include <platform/http_transport.h>

#include "sigpipe_block_internal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Attempts at a temporary name before giving up (each name is random, so
// a clash is a rare event, not a loop).
constexpr int kMaxNameAttempts = 16;
// The longest base name kept in the temporary name, so that the name
// stays within NAME_MAX with its prefix and suffix.
constexpr size_t kMaxBaseInTemporaryName = 200;

uint32_t ErrorOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kHttpFileErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kHttpFileErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kHttpFileErrorDiskFull;
    case EISDIR:
      return kHttpFileErrorIsDirectory;
    case EPIPE:
      return kHttpFileErrorPipeClosed;
    default:
      return WindowsErrorFromErrno(err);
  }
}

std::string RandomSuffix() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    // No entropy yet: the process id and the clock still differ between
    // two downloads, and O_EXCL catches the rest.
    value = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(clock());
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Writes all of count bytes; 0 or a Windows number. A pipe target whose
// reader went away (a FIFO, a shell pipe named as /dev/stdout) fails the
// write instead of ending the caller's process with SIGPIPE.
uint32_t WriteAll(int fd, const uint8_t *data, size_t count) {
  ScopedSigpipeBlock sigpipe;
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) sigpipe.NoteBrokenPipe();
    if (n <= 0) return ErrorOf(n < 0 ? errno : ENOSPC);
    data += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

uint32_t HttpDownloadFile::Open(const std::string &target) {
  Discard();
  if (target.empty()) return kHttpFileErrorPathNotFound;
  m_strTarget = target;
  m_bReplacing = false;
  m_bDirect = false;
  // A link is written through: the file it names is replaced, the link
  // stays.
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *resolved = realpath(target.c_str(), nullptr)) {
      m_strTarget = resolved;
      std::free(resolved);
    }
  }
  if (stat(m_strTarget.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return kHttpFileErrorIsDirectory;
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe (/dev/null, a FIFO) cannot be replaced by a
      // rename: the body goes straight into it.
      m_hFile.Reset(open(m_strTarget.c_str(), O_WRONLY | O_CLOEXEC));
      if (!m_hFile.IsValid()) return ErrorOf(errno);
      m_bDirect = true;
      return 0;
    }
    m_bReplacing = true;
    m_uTargetMode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return ErrorOf(errno);
  }

  const size_t slash = m_strTarget.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : m_strTarget.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? m_strTarget : m_strTarget.substr(slash + 1);
  if (base.empty()) return kHttpFileErrorIsDirectory;  // "folder/" names no file
  if (base.size() > kMaxBaseInTemporaryName) base.resize(kMaxBaseInTemporaryName);
  const std::string prefix = (slash == std::string::npos ? std::string() : folder) + "." + base + ".";
  int err = EEXIST;
  for (int attempt = 0; attempt < kMaxNameAttempts && err == EEXIST; ++attempt) {
    std::string candidate = prefix + RandomSuffix() + ".part";
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      m_hFile.Reset(fd);
      m_strTemporary = std::move(candidate);
      return 0;
    }
    err = errno;
  }
  return ErrorOf(err);
}

uint32_t HttpDownloadFile::WriteOut(const uint8_t *data, size_t count) {
  return WriteAll(m_hFile.Get(), data, count);
}

uint32_t HttpDownloadFile::CutWrittenTo(uint64_t size) {
  if (ftruncate(m_hFile.Get(), static_cast<off_t>(size)) != 0) return ErrorOf(errno);
  if (lseek(m_hFile.Get(), static_cast<off_t>(size), SEEK_SET) < 0) return ErrorOf(errno);
  return 0;
}

uint32_t HttpDownloadFile::Commit() {
  if (!m_hFile.IsValid()) return kErrorInvalidHandle;
  uint32_t error = Flush();
  if (error == 0 && m_bReplacing && fchmod(m_hFile.Get(), m_uTargetMode) != 0) error = ErrorOf(errno);
  // close reports what a delayed write could not do (NFS, quotas).
  const int closeError = m_hFile.Reset();
  if (closeError != 0 && error == 0) error = ErrorOf(closeError);
  if (error == 0 && !m_bDirect && rename(m_strTemporary.c_str(), m_strTarget.c_str()) != 0)
    error = ErrorOf(errno);
  if (error != 0) {
    Discard();
    return error;
  }
  m_strTemporary.clear();
  m_uStaged = 0;
  return 0;
}

void HttpDownloadFile::Discard() {
  m_hFile.Reset();
  if (!m_strTemporary.empty()) unlink(m_strTemporary.c_str());
  m_strTemporary.clear();
  m_uStaged = 0;
  m_uWritten = 0;
}

}  // namespace platform
