// The repair of a damaged registry hive file: moved aside, so that nothing
// is destroyed, and a new hive started in its place. Internal to the POSIX
// registry store.
#pragma once

#include <string>

struct sqlite3;

namespace platform::detail {

// Whether an SQLite result code (primary or extended) says that the
// database file is damaged or is not a database at all.
bool IsDamageCode(int rc);

// Makes closing db leave the file and its -wal as they are: no checkpoint
// into the file, and no deletion of the -wal, which SQLite otherwise does
// when the last connection closes. For connections to a file that may be
// damaged: its -wal may hold the newest writes, and goes aside with it.
// on false gives back SQLite's usual close.
void KeepFilesOnClose(sqlite3 *db, bool on);

struct HiveRepair {
  enum class Outcome {
    MovedAside,      // the damaged file (with its -wal and -shm) went to strAside
    AlreadyHealthy,  // another process repaired it first, or it is gone
    Failed,          // the file is damaged and stays where it is (strCause says why)
  };
  Outcome eOutcome = Outcome::Failed;
  std::string strAside;
  std::string strCause;
};

// Repairs the hive file at path after an operation met its damage. Under
// the repair lock of path's folder (an flock on the folder itself, waited
// for up to the store's busy time-out), so that of several processes that
// meet the same damage only the first repairs: looks at the file again
// with a connection of its own and, only when it is still damaged, moves
// its -wal and -shm files and then the file itself to
// PATH.corrupt-YYYYMMDDTHHMMSS (UTC; "-2", "-3" ... added when a repair of
// the same second is already there). The -wal goes first: left behind, it
// would be replayed into the new hive. The caller holds no connection to
// path.
HiveRepair RepairHive(const std::string &path);

}  // namespace platform::detail
