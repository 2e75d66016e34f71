// Whole-file I/O over open/read/write, bounded by the caller's limit.
#include <platform/file.h>

#include <platform/errno_map.h>
#include <platform/native_handle.h>

#include "../common/read_to_end_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

namespace {

uint32_t ErrorOf(int err) {
  return WindowsErrorFromErrno(err);
}

int OpenForWrite(const std::string &path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace

// Returns 0 or a Windows error number. The output is emptied first, so after a failed open it
// holds nothing from an earlier call.
uint32_t ReadWholeFile(const std::string &path, size_t maxBytes, std::vector<uint8_t> &out) {
  out.clear();
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsValid()) return ErrorOf(errno);
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return ErrorOf(errno);
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  if (S_ISREG(st.st_mode)) {
    // A regular file over the limit is refused before any byte is read. For pipes and devices
    // st_size says nothing useful, so they are bounded only by the limit handed to ReadToEnd.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return kErrorFileTooLarge;
    out.reserve(static_cast<size_t>(st.st_size));
  }
  return ReadToEnd(maxBytes, out, [&fd](uint8_t *buffer, size_t size, size_t &got) -> uint32_t {
    for (;;) {
      const ssize_t n = read(fd.Get(), buffer, size);
      if (n >= 0) {
        got = static_cast<size_t>(n);
        return 0;
      }
      if (errno != EINTR) return ErrorOf(errno);
    }
  });
}

uint32_t WriteWholeFile(const std::string &path, const void *data, size_t size, bool makeWritable) {
  if (size > 0 && !data) return kErrorInvalidParameter;
  int raw = OpenForWrite(path);
  // A regular file without the owner's write bit gets it, for instance 0444 becomes 0644, and is
  // opened once more; the bit stays set afterwards. When that is not possible, errno goes back to
  // EACCES, because stat or chmod may have changed it.
  if (raw < 0 && errno == EACCES && makeWritable) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR) &&
        chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) {
      raw = OpenForWrite(path);
    } else {
      errno = EACCES;
    }
  }
  UniqueFd fd(raw);
  if (!fd.IsValid()) return ErrorOf(errno);
  const auto *p = static_cast<const uint8_t *>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd.Get(), p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 would repeat for ever, so it is treated as a full disk.
    if (n <= 0) return ErrorOf(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the result of close decides about
  // success too.
  const int closeErr = fd.Reset();
  return closeErr == 0 ? 0 : ErrorOf(closeErr);
}

bool RegularFileExists(const std::string &path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
