// The registry hives as SQLite databases: connections, the schema, and one
// function per registry operation. All SQL is parameterised.
#include <platform/registry_store.h>

#include <platform/paths.h>

#include "deadline_internal.h"
#include "registry_store_repair_internal.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kFirstBusyPause{1};
constexpr std::chrono::milliseconds kLongestBusyPause{20};

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS entries(key TEXT, name TEXT, type INTEGER, data BLOB, "
    "PRIMARY KEY(key, name));"
    // Lookups compare without case; this index serves them.
    "CREATE INDEX IF NOT EXISTS entries_nocase ON entries(key COLLATE NOCASE, name COLLATE NOCASE);";

struct DbCloser {
  void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using UniqueDb = std::unique_ptr<sqlite3, DbCloser>;
using UniqueStmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// One process's connection to one database file, used by one thread at a
// time, with the statements it has prepared: each operation's SQL is
// compiled once per connection rather than once per call, which is most
// of the cost of a small read or write. Statements are finalised before
// the connection closes (members go in reverse order).
struct Connection {
  std::mutex mutex;
  UniqueDb db;
  pid_t pid = 0;
  // Keyed by the SQL text's address: every statement is a literal below.
  std::map<const char *, UniqueStmt> statements;
  // What the current use met (Caller holds mutex): SQLite's code for a
  // damaged file, and for a write the file or its folder refused.
  int nDamage = 0;
  int nRefusal = 0;

  void BeginUse() { nDamage = nRefusal = 0; }
  // Remembers what a result code says about the file.
  void Note(int rc) {
    if (detail::IsDamageCode(rc)) {
      nDamage = rc;
    } else if ((rc & 0xFF) == SQLITE_READONLY) {
      nRefusal = rc;
    }
  }

  // The prepared statement of sql, reset and unbound; null on failure.
  sqlite3_stmt *Prepared(const char *sql) {
    auto it = statements.find(sql);
    if (it != statements.end()) return it->second.get();
    sqlite3_stmt *raw = nullptr;
    const int rc = sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (rc != SQLITE_OK) {
      Note(rc);
      sqlite3_finalize(raw);
      return nullptr;
    }
    statements.emplace(sql, UniqueStmt(raw));
    return raw;
  }

  // Whether the file this connection has open is no longer the one at its
  // path (moved aside by a repair in another process). Caller holds mutex.
  bool FileHasMoved() {
    int moved = 0;
    return sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
  }
};

struct ConnectionTable {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Connection>> byPath;
  // Connections inherited through fork(): never used or closed again.
  std::vector<std::shared_ptr<Connection>> abandoned;
};

ConnectionTable &Connections() {
  static ConnectionTable table;
  return table;
}

int Exec(sqlite3 *db, const char *sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Exec for the statements that set up a connection. Turning a new
// database to WAL needs it alone for a moment, and SQLite answers
// SQLITE_BUSY at once, without its busy handler, while another process is
// setting up the same new file: those are tried again, with short
// pauses, for up to the busy time-out.
int ExecSetUp(sqlite3 *db, const char *sql) {
  const detail::Deadline deadline(RegistryStore::kBusyTimeoutMs);
  auto pause = kFirstBusyPause;
  for (;;) {
    const int rc = Exec(db, sql);
    if ((rc & 0xFF) != SQLITE_BUSY || deadline.Expired()) return rc;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestBusyPause);
  }
}

// A connection that reads the file as it is now and never writes: for a
// hive in a folder this process cannot write, where SQLite can neither
// make the -wal and -shm files that WAL mode needs nor read without them.
// "immutable" also skips SQLite's locks, so such a connection serves one
// operation only and sees any later change at the next.
UniqueDb OpenSnapshot(const std::string &path, int &rc) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0x0F]);
    } else {
      uri.push_back(static_cast<char>(c));
    }
  }
  uri += "?immutable=1";
  sqlite3 *raw = nullptr;
  rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                       nullptr);
  UniqueDb db(raw);
  if (rc == SQLITE_OK) rc = Exec(db.get(), kSchema);  // checks that the table is there; writes nothing
  return rc == SQLITE_OK ? std::move(db) : nullptr;
}

// Opens (creating when missing) the database at path. rc: SQLite's code
// when it fails. snapshot: the file was opened by OpenSnapshot.
UniqueDb OpenDatabase(const std::string &path, unsigned dirMode, int &rc, bool &snapshot) {
  snapshot = false;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash), dirMode);
  sqlite3 *raw = nullptr;
  rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                       nullptr);
  UniqueDb db(raw);
  if (rc != SQLITE_OK) return nullptr;
  // Until the file has shown that it is a database, closing must leave it
  // and its -wal alone.
  detail::KeepFilesOnClose(db.get(), true);
  sqlite3_busy_timeout(db.get(), RegistryStore::kBusyTimeoutMs);
  // WAL lets readers go on while one writer commits; NORMAL sync in WAL
  // keeps every commit across a crash of the process. The first statement
  // reads the file's header: a file that is not a database shows here.
  rc = ExecSetUp(db.get(), "PRAGMA journal_mode=WAL");
  if ((rc & 0xFF) == SQLITE_READONLY) {
    snapshot = true;
    return OpenSnapshot(path, rc);
  }
  if (rc != SQLITE_OK) return nullptr;
  Exec(db.get(), "PRAGMA synchronous=NORMAL");
  rc = ExecSetUp(db.get(), kSchema);
  if (rc != SQLITE_OK) return nullptr;
  detail::KeepFilesOnClose(db.get(), false);
  return db;
}

enum class Opening {
  Ready,     // connection is usable
  Absent,    // no file, and none was to be made
  NotAFile,  // a directory or another non-file is in the file's place
  Damaged,   // the file is not a database or is damaged (rc)
  Failed,    // the file could not be opened (rc)
};

struct Opened {
  Opening eResult = Opening::Failed;
  std::shared_ptr<Connection> connection;
  int rc = SQLITE_OK;
};

// Drops this process's connection to path (kept alive by a thread still
// using it until that use ends). Caller holds table.mutex.
void ForgetLocked(ConnectionTable &table, const std::string &path) {
  auto it = table.byPath.find(path);
  if (it == table.byPath.end()) return;
  if (it->second->pid != getpid()) {
    // SQLite connections must not cross fork(): leave the parent's alone.
    for (auto &entry : it->second->statements) (void)entry.second.release();
    (void)it->second->db.release();
    table.abandoned.push_back(std::move(it->second));
  }
  table.byPath.erase(it);
}

void Forget(const std::string &path) {
  ConnectionTable &table = Connections();
  std::lock_guard<std::mutex> lock(table.mutex);
  ForgetLocked(table, path);
}

// This process's connection to path, opened (and with create, the file and
// its directory made) when there is none yet. Without create a database
// file that does not exist is not made (Absent). A connection that could
// only be opened as a snapshot is not kept.
Opened GetConnection(const std::string &path, unsigned dirMode, bool create) {
  ConnectionTable &table = Connections();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.byPath.find(path);
  if (it != table.byPath.end()) {
    if (it->second->pid == getpid()) return {Opening::Ready, it->second, SQLITE_OK};
    ForgetLocked(table, path);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return {Opening::NotAFile, nullptr, SQLITE_OK};
  } else if (errno == ENOENT && !create) {
    return {Opening::Absent, nullptr, SQLITE_OK};
  }
  auto connection = std::make_shared<Connection>();
  Opened opened;
  bool snapshot = false;
  connection->db = OpenDatabase(path, dirMode, opened.rc, snapshot);
  if (!connection->db) {
    opened.eResult = detail::IsDamageCode(opened.rc) ? Opening::Damaged : Opening::Failed;
    return opened;
  }
  connection->pid = getpid();
  if (!snapshot) table.byPath.emplace(path, connection);
  opened.eResult = Opening::Ready;
  opened.connection = std::move(connection);
  return opened;
}

// GetConnection, with a kept connection whose file a repair in another
// process moved away replaced by one to the file now at path: writes to
// the moved file would be lost.
Opened CurrentConnection(const std::string &path, unsigned dirMode, bool create) {
  Opened opened = GetConnection(path, dirMode, create);
  if (opened.eResult != Opening::Ready) return opened;
  {
    std::lock_guard<std::mutex> lock(opened.connection->mutex);
    if (!opened.connection->FileHasMoved()) return opened;
  }
  {
    ConnectionTable &table = Connections();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.byPath.find(path);
    if (it != table.byPath.end() && it->second == opened.connection) table.byPath.erase(it);
  }
  return GetConnection(path, dirMode, create);
}

// One use of a connection's prepared statement, its parameters bound in
// order; the statement is reset and its bindings cleared when the use ends,
// so that it holds no read snapshot or bound bytes between calls.
class Statement {
 public:
  Statement(Connection &connection, const char *sql)
      : m_connection(connection), m_pStmt(connection.Prepared(sql)) {}
  ~Statement() {
    if (m_pStmt) {
      sqlite3_reset(m_pStmt);
      sqlite3_clear_bindings(m_pStmt);
    }
  }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  bool IsValid() const { return m_pStmt != nullptr && m_bBound; }

  // Text is never bound as NULL: an empty name is the default value.
  Statement &Text(std::string_view text) {
    const char *data = text.data() != nullptr ? text.data() : "";
    Check(sqlite3_bind_text(m_pStmt, ++m_nParam, data, static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement &Int(int64_t value) {
    Check(sqlite3_bind_int64(m_pStmt, ++m_nParam, value));
    return *this;
  }
  Statement &Blob(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
      Check(sqlite3_bind_zeroblob(m_pStmt, ++m_nParam, 0));  // empty, not NULL
    } else {
      Check(sqlite3_bind_blob(m_pStmt, ++m_nParam, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT));
    }
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    if (!IsValid()) return SQLITE_ERROR;
    const int rc = sqlite3_step(m_pStmt);
    m_connection.Note(rc);
    return rc;
  }
  bool Run() { return Step() == SQLITE_DONE; }

  std::string ColumnText(int column) const {
    const auto *text = sqlite3_column_text(m_pStmt, column);
    return text ? std::string(reinterpret_cast<const char *>(text),
                              static_cast<size_t>(sqlite3_column_bytes(m_pStmt, column)))
                : std::string();
  }
  std::vector<uint8_t> ColumnBlob(int column) const {
    const auto *data = static_cast<const uint8_t *>(sqlite3_column_blob(m_pStmt, column));
    const int size = sqlite3_column_bytes(m_pStmt, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }
  int64_t ColumnInt(int column) const { return sqlite3_column_int64(m_pStmt, column); }

 private:
  void Check(int rc) {
    if (!m_pStmt || rc != SQLITE_OK) m_bBound = false;
  }

  Connection &m_connection;
  sqlite3_stmt *m_pStmt;
  int m_nParam = 0;
  bool m_bBound = true;
};

// BEGIN IMMEDIATE takes the database's write lock up front (waiting up to
// the busy time-out), so the transaction never fails half-way on a lock.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection &connection)
      : m_connection(connection), m_bOpen(Statement(connection, "BEGIN IMMEDIATE").Run()) {}
  ~WriteTransaction() {
    if (m_bOpen) Statement(m_connection, "ROLLBACK").Run();
  }
  WriteTransaction(const WriteTransaction &) = delete;
  WriteTransaction &operator=(const WriteTransaction &) = delete;

  bool IsOpen() const { return m_bOpen; }
  RegStatus Commit() {
    if (!m_bOpen || !Statement(m_connection, "COMMIT").Run()) return RegStatus::Failed;
    m_bOpen = false;
    return RegStatus::Ok;
  }

 private:
  Connection &m_connection;
  bool m_bOpen;
};

// The components of a key path; empty components are dropped.
std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinKey(const std::vector<std::string_view> &parts) {
  std::string joined;
  for (auto part : parts) {
    if (!joined.empty()) joined.push_back('\\');
    joined.append(part);
  }
  return joined;
}

bool ValidKey(std::string_view key) {
  return key.size() <= RegistryStore::kMaxKeyPathBytes && key.find('\0') == std::string_view::npos;
}
bool ValidName(std::string_view name) {
  return name.size() <= RegistryStore::kMaxNameBytes && name.find('\0') == std::string_view::npos;
}

// The stored spelling of key's marker row: SQLITE_ROW (into stored),
// SQLITE_DONE when there is none, or an error code.
int FindMarker(Connection &connection, const std::string &key, std::string &stored) {
  Statement find(connection,
                 "SELECT key FROM entries WHERE key = ?1 COLLATE NOCASE AND name IS NULL LIMIT 1");
  const int rc = find.Text(key).Step();
  if (rc == SQLITE_ROW) stored = find.ColumnText(0);
  return rc;
}

// Gives key and each parent a marker row, keeping the stored spelling of
// the parts that exist. Returns the key's stored spelling; false on a
// database error. Caller holds a write transaction.
bool EnsureKey(Connection &connection, const std::vector<std::string_view> &parts, std::string &stored) {
  stored.clear();
  // Mostly the key exists already, and then so do its parents.
  if (parts.empty()) return true;
  int rc = FindMarker(connection, JoinKey(parts), stored);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) return false;
  stored.clear();
  for (auto part : parts) {
    std::string candidate = stored.empty() ? std::string(part) : stored + "\\" + std::string(part);
    rc = FindMarker(connection, candidate, stored);
    if (rc == SQLITE_ROW) continue;
    if (rc != SQLITE_DONE) return false;
    Statement insert(connection, "INSERT INTO entries(key, name, type, data) VALUES(?1, NULL, NULL, NULL)");
    if (!insert.Text(candidate).Run()) return false;
    stored = std::move(candidate);
  }
  return true;
}

// Existence with the connection held: the root always exists.
RegStatus KeyExistsLocked(Connection &connection, const std::string &key) {
  if (key.empty()) return RegStatus::Ok;
  Statement find(connection, "SELECT 1 FROM entries WHERE key = ?1 COLLATE NOCASE LIMIT 1");
  const int rc = find.Text(key).Step();
  return rc == SQLITE_ROW ? RegStatus::Ok : rc == SQLITE_DONE ? RegStatus::NotFound : RegStatus::Failed;
}

// ---------------------------------------------------------------------------
// Warnings: told to the sink once per process, file and kind (a repair
// every time), with no lock of the store held.

struct WarningState {
  std::mutex mutex;
  RegWarningSink sink = nullptr;
  void *context = nullptr;
  std::set<std::pair<std::string, RegWarning>> told;
};

WarningState &Warnings() {
  static WarningState state;
  return state;
}

void Warn(RegWarningReport report) {
  WarningState &state = Warnings();
  RegWarningSink sink = nullptr;
  void *context = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.sink == nullptr) return;
    if (report.eKind != RegWarning::Repaired && !state.told.emplace(report.strPath, report.eKind).second)
      return;
    sink = state.sink;
    context = state.context;
  }
  sink(context, report);
}

bool IsDirectory(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Why a write to the hive at path was refused (rc: SQLite's code).
std::string WhyNotWritable(const std::string &path, int rc) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    return std::string("its file: ") + std::strerror(errno);
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
    return std::string("its folder: ") + std::strerror(errno);
  }
  return sqlite3_errstr(rc);
}

// ---------------------------------------------------------------------------
// Running an operation on a hive

// How an operation uses the hive's file.
struct Use {
  bool bCreate;   // makes the file (and its directory) when missing
  bool bWrite;    // adds to the hive: fails, and warns, where it cannot
  bool bChanges;  // changes the hive: first makes sure that the kept
                  // connection's file is still the one at the path (a
                  // stat), so no change goes to a file moved aside
};
// A read or a delete: a hive that nobody has written yet has no database
// file, and reading it (or deleting from it) answers as an empty hive
// without making one (where the hive's directory cannot be written, as the
// machine's hive for a user, a read would otherwise try, and fail, to make
// it on every call). A read through a connection to a moved file reads
// what that file held, or meets its damage and reopens.
constexpr Use kRead{false, false, false};
constexpr Use kDelete{false, false, true};
constexpr Use kList{true, false, false};
constexpr Use kWrite{true, true, true};

// Runs work(connection) on this process's connection to path, one thread
// at a time. A missing file (without create) and a directory in the file's
// place answer whenEmpty(), as an empty hive; a write there fails with a
// warning. A damaged file is repaired once (moved aside, a new hive
// started) and work runs again on the new hive.
template <typename Empty, typename Work>
RegStatus OnHive(const std::string &path, unsigned dirMode, Use use, Empty &&whenEmpty, Work &&work) {
  int damage = SQLITE_OK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Opened opened = use.bChanges ? CurrentConnection(path, dirMode, use.bCreate)
                                 : GetConnection(path, dirMode, use.bCreate);
    switch (opened.eResult) {
      case Opening::Absent:
        return whenEmpty();
      case Opening::NotAFile:
        if (!use.bWrite) return whenEmpty();
        Warn({RegWarning::NotAFile, path, {}, IsDirectory(path) ? "a directory" : "not a regular file"});
        return RegStatus::Failed;
      case Opening::Failed:
        return RegStatus::Failed;
      case Opening::Damaged:
        damage = opened.rc;
        break;
      case Opening::Ready: {
        RegStatus status;
        int refusal;
        {
          std::lock_guard<std::mutex> lock(opened.connection->mutex);
          opened.connection->BeginUse();
          status = work(*opened.connection);
          damage = opened.connection->nDamage;
          refusal = opened.connection->nRefusal;
          if (damage != SQLITE_OK) detail::KeepFilesOnClose(opened.connection->db.get(), true);
        }
        if (refusal != SQLITE_OK) Warn({RegWarning::ReadOnly, path, {}, WhyNotWritable(path, refusal)});
        if (damage == SQLITE_OK) return status;
        break;
      }
    }
    if (attempt > 0) break;
    opened.connection.reset();
    Forget(path);
    const detail::HiveRepair repair = detail::RepairHive(path);
    if (repair.eOutcome == detail::HiveRepair::Outcome::Failed) {
      Warn({RegWarning::NotRepaired, path, {}, std::string(sqlite3_errstr(damage)) + "; " + repair.strCause});
      return RegStatus::Failed;
    }
    if (repair.eOutcome == detail::HiveRepair::Outcome::MovedAside) {
      Warn({RegWarning::Repaired, path, repair.strAside, sqlite3_errstr(damage)});
    }
  }
  Warn({RegWarning::NotRepaired, path, {}, std::string(sqlite3_errstr(damage)) + "; again after its repair"});
  return RegStatus::Failed;
}

// A listing of an empty hive: the root exists and has nothing in it.
RegStatus EmptyList(const std::string &key, std::vector<std::string> &out) {
  if (!key.empty()) return RegStatus::NotFound;
  out.clear();
  return RegStatus::Ok;
}

struct NoCaseLess {
  bool operator()(const std::string &a, const std::string &b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

}  // namespace

std::string RegistryStore::DatabasePathOf(Hive hive) {
  return hive == Hive::CurrentUser ? CurrentUserRegistryDirectory() + "/current_user.sqlite"
                                   : LocalMachineRegistryDirectory() + "/local_machine.sqlite";
}

RegistryStore::RegistryStore(Hive hive)
    : m_strPath(DatabasePathOf(hive)), m_uDirMode(hive == Hive::CurrentUser ? 0700 : 0755) {}

RegistryStore::RegistryStore(std::string databasePath)
    : m_strPath(std::move(databasePath)), m_uDirMode(0700) {}

RegStatus RegistryStore::GetValue(std::string_view key, std::string_view name, RegistryValue &out) const {
  if (!ValidKey(key) || !ValidName(name)) return RegStatus::Invalid;
  const std::string path = JoinKey(SplitKey(key));
  const auto empty = [] { return RegStatus::NotFound; };
  return OnHive(m_strPath, m_uDirMode, kRead, empty, [&](Connection &connection) {
    Statement find(connection,
                   "SELECT type, data FROM entries "
                   "WHERE key = ?1 COLLATE NOCASE AND name = ?2 COLLATE NOCASE AND type IS NOT NULL");
    find.Text(path).Text(name);
    const int rc = find.Step();
    if (rc == SQLITE_DONE) return RegStatus::NotFound;
    if (rc != SQLITE_ROW) return RegStatus::Failed;
    out.type = static_cast<uint32_t>(find.ColumnInt(0));
    out.data = find.ColumnBlob(1);
    return RegStatus::Ok;
  });
}

RegStatus RegistryStore::SetValue(std::string_view key, std::string_view name, uint32_t type,
                                  std::span<const uint8_t> data) const {
  if (!ValidKey(key) || !ValidName(name) || data.size() > kMaxValueBytes) return RegStatus::Invalid;
  const auto parts = SplitKey(key);
  const auto empty = [] { return RegStatus::Failed; };
  return OnHive(m_strPath, m_uDirMode, kWrite, empty, [&](Connection &connection) {
    WriteTransaction txn(connection);
    std::string stored;
    if (!txn.IsOpen() || !EnsureKey(connection, parts, stored)) return RegStatus::Failed;
    Statement update(connection,
                     "UPDATE entries SET type = ?3, data = ?4 "
                     "WHERE key = ?1 COLLATE NOCASE AND name = ?2 COLLATE NOCASE");
    if (!update.Text(stored).Text(name).Int(type).Blob(data).Run()) return RegStatus::Failed;
    if (sqlite3_changes(connection.db.get()) == 0) {
      Statement insert(connection, "INSERT INTO entries(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
      if (!insert.Text(stored).Text(name).Int(type).Blob(data).Run()) return RegStatus::Failed;
    }
    return txn.Commit();
  });
}

RegStatus RegistryStore::DeleteValue(std::string_view key, std::string_view name) const {
  if (!ValidKey(key) || !ValidName(name)) return RegStatus::Invalid;
  const std::string path = JoinKey(SplitKey(key));
  const auto empty = [] { return RegStatus::NotFound; };
  return OnHive(m_strPath, m_uDirMode, kDelete, empty, [&](Connection &connection) {
    WriteTransaction txn(connection);
    if (!txn.IsOpen()) return RegStatus::Failed;
    Statement remove(connection,
                     "DELETE FROM entries WHERE key = ?1 COLLATE NOCASE AND name = ?2 COLLATE NOCASE");
    if (!remove.Text(path).Text(name).Run()) return RegStatus::Failed;
    const bool removed = sqlite3_changes(connection.db.get()) > 0;
    const RegStatus status = txn.Commit();
    return status == RegStatus::Ok && !removed ? RegStatus::NotFound : status;
  });
}

RegStatus RegistryStore::CreateKey(std::string_view key) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  const auto parts = SplitKey(key);
  const auto empty = [] { return RegStatus::Failed; };
  return OnHive(m_strPath, m_uDirMode, kWrite, empty, [&](Connection &connection) {
    // Mostly the key exists: a read settles it without taking the write
    // lock that other processes would wait for.
    std::string stored;
    if (parts.empty() || FindMarker(connection, JoinKey(parts), stored) == SQLITE_ROW) return RegStatus::Ok;
    WriteTransaction txn(connection);
    if (!txn.IsOpen() || !EnsureKey(connection, parts, stored)) return RegStatus::Failed;
    return txn.Commit();
  });
}

RegStatus RegistryStore::DeleteKey(std::string_view key) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  const std::string path = JoinKey(SplitKey(key));
  if (path.empty()) return RegStatus::Invalid;
  const auto empty = [] { return RegStatus::NotFound; };
  return OnHive(m_strPath, m_uDirMode, kDelete, empty, [&](Connection &connection) {
    WriteTransaction txn(connection);
    if (!txn.IsOpen()) return RegStatus::Failed;
    Statement remove(connection,
                     "DELETE FROM entries WHERE key = ?1 COLLATE NOCASE "
                     "OR substr(key, 1, length(?2)) = ?2 COLLATE NOCASE");
    if (!remove.Text(path).Text(path + "\\").Run()) return RegStatus::Failed;
    const bool removed = sqlite3_changes(connection.db.get()) > 0;
    const RegStatus status = txn.Commit();
    return status == RegStatus::Ok && !removed ? RegStatus::NotFound : status;
  });
}

RegStatus RegistryStore::KeyExists(std::string_view key) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  const std::string path = JoinKey(SplitKey(key));
  // The root exists in every hive, also one without a file yet.
  const auto empty = [&] { return path.empty() ? RegStatus::Ok : RegStatus::NotFound; };
  return OnHive(m_strPath, m_uDirMode, kRead, empty,
                [&](Connection &connection) { return KeyExistsLocked(connection, path); });
}

RegStatus RegistryStore::ValueNames(std::string_view key, std::vector<std::string> &out) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  const std::string path = JoinKey(SplitKey(key));
  const auto empty = [&] { return EmptyList(path, out); };
  return OnHive(m_strPath, m_uDirMode, kList, empty, [&](Connection &connection) {
    const RegStatus exists = KeyExistsLocked(connection, path);
    if (exists != RegStatus::Ok) return exists;
    Statement list(connection, "SELECT name FROM entries WHERE key = ?1 COLLATE NOCASE AND name IS NOT NULL");
    list.Text(path);
    std::vector<std::string> names;
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) names.push_back(list.ColumnText(0));
    if (rc != SQLITE_DONE) return RegStatus::Failed;
    out = std::move(names);
    return RegStatus::Ok;
  });
}

RegStatus RegistryStore::SubkeyNames(std::string_view key, std::vector<std::string> &out) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  const std::string path = JoinKey(SplitKey(key));
  const std::string prefix = path.empty() ? std::string() : path + "\\";
  const auto empty = [&] { return EmptyList(path, out); };
  return OnHive(m_strPath, m_uDirMode, kList, empty, [&](Connection &connection) {
    const RegStatus exists = KeyExistsLocked(connection, path);
    if (exists != RegStatus::Ok) return exists;
    Statement list(connection,
                   "SELECT DISTINCT key FROM entries "
                   "WHERE length(key) > length(?1) AND substr(key, 1, length(?1)) = ?1 COLLATE NOCASE");
    list.Text(prefix);
    // Case folding keeps byte lengths, so the stored prefix is as long as
    // ours; the child's name runs to the next separator.
    std::set<std::string, NoCaseLess> children;
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) {
      const std::string stored = list.ColumnText(0);
      const size_t end = stored.find('\\', prefix.size());
      children.insert(stored.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size()));
    }
    if (rc != SQLITE_DONE) return RegStatus::Failed;
    out.assign(children.begin(), children.end());
    return RegStatus::Ok;
  });
}

std::string RegWarningReport::Text() const {
  const std::string hive = "the registry hive " + strPath;
  switch (eKind) {
    case RegWarning::Repaired:
      return hive + " was damaged (" + strCause + "): it was moved aside to " + strAside +
             " (with any -wal and -shm files) and a new, empty hive was started";
    case RegWarning::NotRepaired:
      return hive + " is damaged (" + strCause + "): nothing is read from it or stored in it";
    case RegWarning::ReadOnly:
      return hive + " cannot be written (" + strCause + "): its values are read, but none is stored";
    case RegWarning::NotAFile:
      return hive + " is " + strCause + ", not a database file: it reads as empty and nothing is stored";
  }
  return hive + ": unknown fault";
}

void RegistryStore::SetWarningSink(RegWarningSink sink, void *context) {
  WarningState &state = Warnings();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.sink = sink;
  state.context = context;
}

void RegistryStore::CloseConnections() {
  ConnectionTable &table = Connections();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.byPath.clear();
}

}  // namespace platform
