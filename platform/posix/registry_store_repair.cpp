// Moving a damaged registry hive aside under the folder's repair lock.
#include "registry_store_repair_internal.h"

#include <platform/registry_store.h>

#include "deadline_internal.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

namespace platform::detail {

namespace {

constexpr int kMaxSameSecondRepairs = 100;
constexpr std::chrono::milliseconds kLockRetry{5};

// The repair lock of a folder: an flock on the folder itself, which every
// process of the hive can open and on which SQLite takes no lock of its
// own. Released when the descriptor closes.
class FolderLock {
 public:
  explicit FolderLock(const std::string &folder)
      : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderLock() {
    if (m_fd >= 0) close(m_fd);
  }
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

  // Takes the lock, waiting up to timeoutMs; the cause in why on failure.
  bool Take(uint32_t timeoutMs, std::string &why) {
    if (m_fd < 0) {
      why = std::string("its folder cannot be opened: ") + std::strerror(errno);
      return false;
    }
    const Deadline deadline(timeoutMs);
    for (;;) {
      if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        why = std::string("its folder cannot be locked: ") + std::strerror(errno);
        return false;
      }
      if (deadline.Expired()) {
        why = "another process kept the folder's repair lock";
        return false;
      }
      std::this_thread::sleep_for(kLockRetry);
    }
  }

 private:
  int m_fd;
};

struct DbCloser {
  void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};

bool Exists(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

enum class Verdict { Healthy, Damaged, Unknown };

// Whether the file at path is (still) damaged; rc: SQLite's code for
// Damaged and Unknown. A file that is gone counts as healthy: another
// process repaired it.
Verdict CheckFile(const std::string &path, int &rc) {
  rc = SQLITE_OK;
  if (!Exists(path)) return Verdict::Healthy;
  sqlite3 *raw = nullptr;
  rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, DbCloser> db(raw);
  if (db) KeepFilesOnClose(db.get(), true);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db.get(), RegistryStore::kBusyTimeoutMs);
    sqlite3_stmt *check = nullptr;
    rc = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(check);
      if (rc == SQLITE_ROW) {
        const auto *verdict = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
        rc = verdict != nullptr && std::strcmp(verdict, "ok") == 0 ? SQLITE_OK : SQLITE_CORRUPT;
      }
    }
    sqlite3_finalize(check);
  }
  if (rc == SQLITE_OK) return Verdict::Healthy;
  return IsDamageCode(rc) ? Verdict::Damaged : Verdict::Unknown;
}

// YYYYMMDDTHHMMSS of now, in UTC.
std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[32] = {};
  if (gmtime_r(&now, &parts) == nullptr || std::strftime(text, sizeof(text), "%Y%m%dT%H%M%S", &parts) == 0) {
    return "unknown-time";
  }
  return text;
}

// The first PATH.corrupt-STAMP[-N] that neither it nor its -wal or -shm
// names yet.
std::string AsidePath(const std::string &path) {
  const std::string base = path + ".corrupt-" + TimeStamp();
  for (int n = 1; n <= kMaxSameSecondRepairs; ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    if (!Exists(candidate) && !Exists(candidate + "-wal") && !Exists(candidate + "-shm")) return candidate;
  }
  return {};
}

// Moves from to to; a from that does not exist is fine.
bool MoveIfThere(const std::string &from, const std::string &to, std::string &why) {
  if (rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) return true;
  why = "it cannot be moved aside: " + std::string(std::strerror(errno));
  return false;
}

}  // namespace

void KeepFilesOnClose(sqlite3 *db, bool on) {
  int flag = on ? 1 : 0;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &flag);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, flag, nullptr);
}

bool IsDamageCode(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

HiveRepair RepairHive(const std::string &path) {
  HiveRepair repair;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  FolderLock lock(folder);
  if (!lock.Take(RegistryStore::kBusyTimeoutMs, repair.strCause)) return repair;
  // Another process may have repaired it while this one waited.
  int rc = SQLITE_OK;
  const Verdict verdict = CheckFile(path, rc);
  if (verdict == Verdict::Healthy) {
    repair.eOutcome = HiveRepair::Outcome::AlreadyHealthy;
    return repair;
  }
  if (verdict == Verdict::Unknown) {
    repair.strCause = std::string("it cannot be checked again: ") + sqlite3_errstr(rc);
    return repair;
  }
  const std::string aside = AsidePath(path);
  if (aside.empty()) {
    repair.strCause = "too many damaged copies of this second are already beside it";
    return repair;
  }
  if (!MoveIfThere(path + "-wal", aside + "-wal", repair.strCause) ||
      !MoveIfThere(path + "-shm", aside + "-shm", repair.strCause) ||
      !MoveIfThere(path, aside, repair.strCause)) {
    return repair;
  }
  repair.eOutcome = HiveRepair::Outcome::MovedAside;
  repair.strAside = aside;
  return repair;
}

}  // namespace platform::detail
