// RegistryKey: one open key of the registry (the HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE hives, kept by the platform's registry store), with
// typed reads that give their default when a value is missing and writes
// in the Windows value layouts. ExceptionRegistryRequest reports every
// other failure. User::GetUserBasePathFromRegistry names the per-user base
// key.
#pragma once

#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>
#include <v2util/export.h>
#include <v2util/vimorexception.h>

#include <cstdint>
#include <vector>

// The hives, with their Windows handle numbers.
enum HKEY : uint32_t {
  HKEY_CURRENT_USER = 0x80000001u,
  HKEY_LOCAL_MACHINE = 0x80000002u,
};

// Access rights of an open key (Windows numbers). Reads need
// KEY_QUERY_VALUE, writes and deletes KEY_SET_VALUE.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types (Windows numbers).
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

// A registry operation that failed for another reason than a missing
// value (category "ExceptionRegistryRequest"). GetErrorCode gives the
// Windows number: 5 access denied (a write on a key opened without
// KEY_SET_VALUE), 6 invalid handle (no key open, or an unknown root), 87
// invalid parameter (a name or value beyond the store's limits), 1630
// unsupported type (a value of another type than the read asks for), 1016
// registry I/O failed (the store could not be opened, read or written).
// The message names the operation, key and value; never the data.
class V2UTIL_API ExceptionRegistryRequest : public VimorException {
 public:
  ExceptionRegistryRequest(uint32_t errorCode, const CVString &message, const char *file, int line,
                           const CVString &function);
  ~ExceptionRegistryRequest() override;
  ExceptionRegistryRequest(const ExceptionRegistryRequest &) = default;
  ExceptionRegistryRequest &operator=(const ExceptionRegistryRequest &) = default;

  uint32_t GetErrorCode() const { return m_uErrorCode; }

 private:
  uint32_t m_uErrorCode;
};

// One key. Opening does not hold a database lock: each read or write is
// one short transaction of the store, so any number of keys may be open
// in any number of threads and processes. One object is used by one
// thread at a time. Copyable (a copy names the same key).
class V2UTIL_API RegistryKey {
 public:
  RegistryKey() = default;

  // Opens root\path with the given access, creating the key and missing
  // parents first (RegCreateKeyEx; this creates even with KEY_READ).
  // Returns true; throws ExceptionRegistryRequest when the store fails.
  bool CreateRegistryKey(HKEY root, const CVString &path, uint32_t access = KEY_ALL_ACCESS);
  // Opens an existing key: true when open, false when it does not exist.
  // Throws ExceptionRegistryRequest when the store fails.
  bool OpenRegistryKey(HKEY root, const CVString &path, uint32_t access = KEY_READ);
  // Names root\path with the given access without looking at the store,
  // for keys read far more often than written (caches): reads of a key
  // that does not exist give their defaults, and the first write creates
  // it with its parents. Saves the existence check of the two above on
  // every use. Throws ExceptionRegistryRequest (6) for an unknown root.
  void NameRegistryKey(HKEY root, const CVString &path, uint32_t access = KEY_ALL_ACCESS);
  void Close() { m_bOpen = false; }
  bool IsOpen() const { return m_bOpen; }
  HKEY GetRoot() const { return m_eRoot; }
  const CVString &GetPath() const { return m_strPath; }

  // Reads. A missing value gives the default; every read throws on a
  // closed key, a key opened without KEY_QUERY_VALUE or a store failure.
  // A DWORD: REG_DWORD, or REG_BINARY of exactly 4 bytes, little-endian
  // (the layout both store); other types throw (1630).
  int32_t GetLongValue(const CVString &name, int32_t defaultValue = 0) const;
  // A string: REG_SZ or REG_EXPAND_SZ (UTF-16LE), up to its first NUL;
  // other types throw (1630).
  CVString GetStringValue(const CVString &name, const CVString &defaultValue = CVString()) const;
  // The value's bytes whatever its type.
  ByteBuffer GetBytesValue(const CVString &name, const ByteBuffer &defaultValue = ByteBuffer()) const;
  // Whether the value exists.
  bool HasValue(const CVString &name) const;

  // Writes. Each throws on a closed key, a key opened without
  // KEY_SET_VALUE or a store failure.
  void SetLongValue(const CVString &name, int32_t value);                      // REG_DWORD
  void SetStringValue(const CVString &name, const CVString &value);            // REG_SZ with its NUL
  void SetBytesValue(const CVString &name, const uint8_t *data, size_t size);  // REG_BINARY
  void SetBytesValue(const CVString &name, const ByteBuffer &data) {
    SetBytesValue(name, data.getLpbyte(), data.getDword());
  }
  // Deletes a value; false when it did not exist.
  bool DeleteValue(const CVString &name);

  // The names of the key's values and of its immediate subkeys.
  std::vector<CVString> GetValueNames() const;
  std::vector<CVString> GetSubKeyNames() const;

  // Deletes root\path with all its values and subkeys; false when it did
  // not exist. Throws ExceptionRegistryRequest when the store fails.
  static bool DeleteRegistryKey(HKEY root, const CVString &path);

  // Who hears about a hive file that is faulty: damaged (moved aside to
  // NAME.corrupt-YYYYMMDDTHHMMSS and started anew), read-only, or a
  // directory. message is one sentence in UTF-8 that names the file and
  // the fault, valid during the call. The library never shows these
  // itself; with no sink (the default) they pass in silence. Each is told
  // once per process and file, except a repair, told every time. The sink
  // runs on the thread of the registry operation, with no lock of the
  // store held. Set it once, before the library is used from several
  // threads.
  using WarningSink = void (*)(void *context, const char *message);
  static void SetWarningSink(WarningSink sink, void *context);

 private:
  // Makes this object the open key root\path with access.
  void Attach(HKEY root, const CVString &path, uint32_t access);
  void Require(uint32_t access, const char *operation) const;

  HKEY m_eRoot = HKEY_CURRENT_USER;
  CVString m_strPath;
  uint32_t m_uAccess = 0;
  bool m_bOpen = false;
};

class V2UTIL_API User {
 public:
  // The per-user base key of the driver's settings, "Software\Vimor",
  // under HKEY_CURRENT_USER. With trailingSeparator a '\' is appended, so
  // callers add a subkey name directly ("Software\Vimor\Walkup\Preferences").
  static CVString GetUserBasePathFromRegistry(bool trailingSeparator);
};
