// The registry hives as SQLite databases: connections, the schema, and one
// function per registry operation. All SQL is parameterised.
#include <platform/registry_store.h>

#include <platform/paths.h>

#include <sqlite3.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

namespace {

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

  // The prepared statement of sql, reset and unbound; null on failure.
  sqlite3_stmt *Prepared(const char *sql) {
    auto it = statements.find(sql);
    if (it != statements.end()) return it->second.get();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return nullptr;
    }
    statements.emplace(sql, UniqueStmt(raw));
    return raw;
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

bool Exec(sqlite3 *db, const char *sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

UniqueDb OpenDatabase(const std::string &path, unsigned dirMode) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash), dirMode);
  sqlite3 *raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  UniqueDb db(raw);
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(db.get(), RegistryStore::kBusyTimeoutMs);
  // WAL lets readers go on while one writer commits; NORMAL sync in WAL
  // keeps every commit across a crash of the process.
  Exec(db.get(), "PRAGMA journal_mode=WAL");
  Exec(db.get(), "PRAGMA synchronous=NORMAL");
  if (!Exec(db.get(), kSchema)) return nullptr;
  return db;
}

// This process's connection to path, opened (and with create, the file and
// its directory made) when there is none yet. Without create a database
// file that does not exist is not made: null, with absent set.
std::shared_ptr<Connection> GetConnection(const std::string &path, unsigned dirMode, bool create,
                                          bool &absent) {
  absent = false;
  ConnectionTable &table = Connections();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.byPath.find(path);
  if (it != table.byPath.end()) {
    if (it->second->pid == getpid()) return it->second;
    // SQLite connections must not cross fork(): leave the parent's alone.
    for (auto &entry : it->second->statements) (void)entry.second.release();
    (void)it->second->db.release();
    table.abandoned.push_back(std::move(it->second));
    table.byPath.erase(it);
  }
  struct stat info {};
  if (!create && ::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    absent = true;
    return nullptr;
  }
  auto connection = std::make_shared<Connection>();
  connection->db = OpenDatabase(path, dirMode);
  if (!connection->db) return nullptr;
  connection->pid = getpid();
  table.byPath.emplace(path, connection);
  return connection;
}

// One use of a connection's prepared statement, its parameters bound in
// order; the statement is reset and its bindings cleared when the use ends,
// so that it holds no read snapshot or bound bytes between calls.
class Statement {
 public:
  Statement(Connection &connection, const char *sql) : m_pStmt(connection.Prepared(sql)) {}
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
  int Step() { return IsValid() ? sqlite3_step(m_pStmt) : SQLITE_ERROR; }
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

// Runs work(connection) on this process's connection to path, one thread at a time.
template <typename Work>
RegStatus WithDatabase(const std::string &path, unsigned dirMode, Work &&work) {
  bool absent = false;
  std::shared_ptr<Connection> connection = GetConnection(path, dirMode, true, absent);
  if (!connection) return RegStatus::Failed;
  std::lock_guard<std::mutex> lock(connection->mutex);
  return work(*connection);
}

// The same for a read or a delete: a hive that nobody has written yet has
// no database file, and reading it (or deleting from it) answers whenAbsent
// without making one (where the hive's directory cannot be written, as the
// machine's hive for a user, a read would otherwise try, and fail, to make
// it on every call).
template <typename Work>
RegStatus WithExistingDatabase(const std::string &path, unsigned dirMode, RegStatus whenAbsent, Work &&work) {
  bool absent = false;
  std::shared_ptr<Connection> connection = GetConnection(path, dirMode, false, absent);
  if (!connection) return absent ? whenAbsent : RegStatus::Failed;
  std::lock_guard<std::mutex> lock(connection->mutex);
  return work(*connection);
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
  return WithExistingDatabase(m_strPath, m_uDirMode, RegStatus::NotFound, [&](Connection &connection) {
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
  return WithDatabase(m_strPath, m_uDirMode, [&](Connection &connection) {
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
  return WithExistingDatabase(m_strPath, m_uDirMode, RegStatus::NotFound, [&](Connection &connection) {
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
  return WithDatabase(m_strPath, m_uDirMode, [&](Connection &connection) {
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
  return WithExistingDatabase(m_strPath, m_uDirMode, RegStatus::NotFound, [&](Connection &connection) {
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
  const RegStatus whenAbsent = path.empty() ? RegStatus::Ok : RegStatus::NotFound;
  return WithExistingDatabase(m_strPath, m_uDirMode, whenAbsent,
                              [&](Connection &connection) { return KeyExistsLocked(connection, path); });
}

RegStatus RegistryStore::ValueNames(std::string_view key, std::vector<std::string> &out) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  const std::string path = JoinKey(SplitKey(key));
  return WithDatabase(m_strPath, m_uDirMode, [&](Connection &connection) {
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
  return WithDatabase(m_strPath, m_uDirMode, [&](Connection &connection) {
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

void RegistryStore::CloseConnections() {
  ConnectionTable &table = Connections();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.byPath.clear();
}

}  // namespace platform
