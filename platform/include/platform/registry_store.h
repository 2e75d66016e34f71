// platform::RegistryStore: the Windows registry hives HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE as one SQLite database each, shared safely by the
// threads and processes that use them.
//
// Files: current_user.sqlite in CurrentUserRegistryDirectory() and
// local_machine.sqlite in LocalMachineRegistryDirectory(). Their one table
//   entries(key TEXT, name TEXT, type INTEGER, data BLOB, PRIMARY KEY(key, name))
// holds one row per value: key is the full key path with backslashes
// ("Software\Vimor\utility\snmp"), name the value name ("" is the key's
// default value), type the Windows value type and data its bytes in the
// Windows layout (REG_SZ: UTF-16LE with its terminating NUL; REG_DWORD: 4
// bytes little-endian). A key exists when it has a marker row, name NULL
// with type and data NULL; creating a key or writing a value below it gives
// the key and each of its parents a marker, so empty keys and the key tree
// survive, and a key whose last value is deleted still exists.
//
// Names compare as Windows compares them, ignoring case (ASCII letters;
// other characters exactly): keys and value names are stored as first
// written, and a later spelling that differs only in case finds and
// updates the same key or value. Empty path components are ignored, so
// "\Software\\Vimor\" is "Software\Vimor"; the empty path is the hive root.
//
// Concurrency: the database is in WAL mode with a busy time-out of
// kBusyTimeoutMs; every change is one BEGIN IMMEDIATE transaction, so
// concurrent writers of any process queue instead of losing writes. Each
// process keeps one connection per database file, shared by its threads
// under a mutex, and opens a new one when a repair elsewhere moved its file
// away. All functions are thread-safe.
//
// Faults of the file (RegWarning): a file that is damaged or not a
// database (SQLite's SQLITE_CORRUPT, SQLITE_NOTADB) is moved aside with
// its -wal and -shm files to NAME.corrupt-YYYYMMDDTHHMMSS (UTC), under a
// repair lock on its folder, so that of several processes only one
// repairs; the operation then runs again on a new, empty hive. A file or
// folder that cannot be written still reads (a folder where SQLite cannot
// make its -wal and -shm files through a read-only snapshot of the file,
// opened for each operation); its writes fail. A directory in the file's
// place reads as an empty hive, and its writes fail. The store itself
// never prints: each fault goes to the warning sink, if one is set.
#pragma once

#include <platform/export.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Hive { CurrentUser, LocalMachine };

// Windows value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

enum class RegStatus {
  Ok,
  NotFound,  // the key or value does not exist
  Invalid,   // a path, name or value beyond the limits below
  Failed,    // the database could not be opened, read or written
};

// The faults of a hive's file that the store reports to its warning sink.
enum class RegWarning {
  Repaired,     // it was damaged: moved aside (strAside) and started anew
  NotRepaired,  // it is damaged and could not be moved aside (strCause)
  ReadOnly,     // a write was refused: the file or its folder cannot be written
  NotAFile,     // a directory (or another non-file) is in its place
};

struct RegWarningReport {
  RegWarning eKind = RegWarning::Repaired;
  std::string strPath;   // the hive's database file
  std::string strAside;  // Repaired: where the damaged file went
  std::string strCause;  // SQLite's or the system's words for the fault
                         // (NotAFile: "a directory" or "not a regular file")
  // One sentence naming the file, the fault and what follows from it.
  V2PLATFORM_API std::string Text() const;
};

// context is what SetWarningSink was given.
using RegWarningSink = void (*)(void *context, const RegWarningReport &report);

struct RegistryValue {
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

class V2PLATFORM_API RegistryStore {
 public:
  static constexpr int kBusyTimeoutMs = 10000;
  static constexpr size_t kMaxKeyPathBytes = 2048;   // UTF-8 bytes of a full path
  static constexpr size_t kMaxNameBytes = 16383;     // a value name
  static constexpr size_t kMaxValueBytes = 1 << 20;  // one value's data

  // The store of hive; its database path is taken from the paths layer
  // now, so a store made after the environment changed uses the new place.
  // A missing directory is made on first use: 0700 for the current user's,
  // 0755 for the machine's.
  explicit RegistryStore(Hive hive);
  // A store on a given database file (tests, tools).
  explicit RegistryStore(std::string databasePath);

  const std::string &DatabasePath() const { return m_strPath; }
  static std::string DatabasePathOf(Hive hive);

  // The value name of key into out. NotFound when the key or the value is
  // missing (out untouched).
  RegStatus GetValue(std::string_view key, std::string_view name, RegistryValue &out) const;
  // Writes a value, creating the key and its parents when missing.
  RegStatus SetValue(std::string_view key, std::string_view name, uint32_t type,
                     std::span<const uint8_t> data) const;
  // NotFound when the value did not exist.
  RegStatus DeleteValue(std::string_view key, std::string_view name) const;
  // Creates key and its parents (Ok when it already existed).
  RegStatus CreateKey(std::string_view key) const;
  // Deletes key with its values and all its subkeys; NotFound when it did
  // not exist. The hive root cannot be deleted (Invalid).
  RegStatus DeleteKey(std::string_view key) const;
  // Ok when key exists, NotFound when not.
  RegStatus KeyExists(std::string_view key) const;
  // The value names of key (stored spelling, in no set order); NotFound
  // when the key does not exist.
  RegStatus ValueNames(std::string_view key, std::vector<std::string> &out) const;
  // The names of the immediate subkeys of key (stored spelling, sorted
  // without case); NotFound when the key does not exist.
  RegStatus SubkeyNames(std::string_view key, std::vector<std::string> &out) const;

  // Who hears the faults of hive files (none by default: they pass in
  // silence). Each kind is told once per process and file, except
  // Repaired, told for every repair. The sink runs on the thread whose
  // operation met the fault, with no lock of the store held, and may be
  // called once more with the old sink by an operation already under way.
  static void SetWarningSink(RegWarningSink sink, void *context);

  // Closes the connections this process keeps (one still in use closes
  // when its call ends). Later calls reopen them. For tests and shutdown.
  static void CloseConnections();

 private:
  std::string m_strPath;
  unsigned m_uDirMode;  // of a database directory made on first use
};

}  // namespace platform
