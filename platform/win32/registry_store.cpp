// platform::RegistryStore on Windows: the registry itself. The two hives
// are HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE; a store made on a path
// (tests, tools) is the key "Software\v2coms\Stores\<path>" of the current
// user, so such stores never touch the hives' own keys; so are the two
// hives while V2COMS_REGISTRY_DIR names a test root.
#include <platform/registry_store.h>

#include <platform/process_environment.h>

#include <platform/paths.h>

#include <windows.h>

#include <algorithm>

#include "wide_text.h"

namespace platform {

namespace {

constexpr wchar_t kPathStoresKey[] = L"Software\\v2coms\\Stores\\";
// Longest value or key name the registry gives back, in UTF-16 units.
constexpr DWORD kMaxRegistryName = 16384;

// An open registry key, closed in the destructor.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (m_hKey) RegCloseKey(m_hKey);
  }
  OpenKey(const OpenKey &) = delete;
  OpenKey &operator=(const OpenKey &) = delete;
  HKEY Get() const { return m_hKey; }
  HKEY *Out() { return &m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

// The key path with empty components dropped ("\a\\b\" is "a\b").
std::wstring NormalKey(std::string_view key) {
  std::wstring out;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) {
      if (!out.empty()) out.push_back(L'\\');
      out += win32::Widen(key.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

bool ValidKey(std::string_view key) {
  return key.size() <= RegistryStore::kMaxKeyPathBytes && key.find('\0') == std::string_view::npos;
}

bool ValidName(std::string_view name) {
  return name.size() <= RegistryStore::kMaxNameBytes && name.find('\0') == std::string_view::npos;
}

RegStatus StatusOf(LSTATUS rc) {
  if (rc == ERROR_SUCCESS) return RegStatus::Ok;
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return RegStatus::NotFound;
  return RegStatus::Failed;
}

// The root key and the prefix of every path of the store at path.
HKEY RootOf(const std::string &storePath, std::wstring &prefix) {
  prefix.clear();
  if (storePath == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
  if (storePath == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
  std::wstring name = win32::Widen(storePath);
  std::replace(name.begin(), name.end(), L'\\', L'/');
  prefix = std::wstring(kPathStoresKey) + name;
  return HKEY_CURRENT_USER;
}

std::wstring Join(const std::wstring &prefix, const std::wstring &key) {
  if (prefix.empty()) return key;
  if (key.empty()) return prefix;
  return prefix + L"\\" + key;
}

// Opens (or creates) key of the store at storePath with that access.
LSTATUS OpenStoreKey(const std::string &storePath, std::string_view key, REGSAM access, OpenKey &opened) {
  std::wstring prefix;
  const HKEY root = RootOf(storePath, prefix);
  return RegOpenKeyExW(root, Join(prefix, NormalKey(key)).c_str(), 0, access, opened.Out());
}

LSTATUS CreateStoreKey(const std::string &storePath, std::string_view key, REGSAM access, OpenKey &created) {
  std::wstring prefix;
  const HKEY root = RootOf(storePath, prefix);
  return RegCreateKeyExW(root, Join(prefix, NormalKey(key)).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         access, nullptr, created.Out(), nullptr);
}

bool LessIgnoringCase(const std::string &a, const std::string &b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

RegistryStore::RegistryStore(Hive hive) : m_strPath(DatabasePathOf(hive)), m_uDirMode(0) {}

RegistryStore::RegistryStore(std::string databasePath) : m_strPath(std::move(databasePath)), m_uDirMode(0) {}

// A test root (V2COMS_REGISTRY_DIR) makes each hive a store of its own
// below it, as the hive files of that folder are on Linux, so tests never
// meet each other's keys or the machine's.
std::string RegistryStore::DatabasePathOf(Hive hive) {
  const std::string testRoot = EnvironmentValue("V2COMS_REGISTRY_DIR").value_or("");
  if (!testRoot.empty()) return testRoot + (hive == Hive::CurrentUser ? "/current_user" : "/local_machine");
  return hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

RegStatus RegistryStore::GetValue(std::string_view key, std::string_view name, RegistryValue &out) const {
  if (!ValidKey(key) || !ValidName(name)) return RegStatus::Invalid;
  OpenKey opened;
  LSTATUS rc = OpenStoreKey(m_strPath, key, KEY_QUERY_VALUE, opened);
  if (rc != ERROR_SUCCESS) return StatusOf(rc);
  const std::wstring wideName = win32::Widen(name);
  // The value may change between the size query and the read: try again
  // with the new size a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    rc = RegQueryValueExW(opened.Get(), wideName.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return StatusOf(rc);
    if (size > kMaxValueBytes) return RegStatus::Failed;
    std::vector<uint8_t> data(size);
    rc = RegQueryValueExW(opened.Get(), wideName.c_str(), nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return StatusOf(rc);
    data.resize(size);
    out.type = type;
    out.data = std::move(data);
    return RegStatus::Ok;
  }
  return RegStatus::Failed;
}

RegStatus RegistryStore::SetValue(std::string_view key, std::string_view name, uint32_t type,
                                  std::span<const uint8_t> data) const {
  if (!ValidKey(key) || !ValidName(name) || data.size() > kMaxValueBytes) return RegStatus::Invalid;
  OpenKey created;
  LSTATUS rc = CreateStoreKey(m_strPath, key, KEY_SET_VALUE, created);
  if (rc != ERROR_SUCCESS) return StatusOf(rc);
  rc = RegSetValueExW(created.Get(), win32::Widen(name).c_str(), 0, type, data.data(),
                      static_cast<DWORD>(data.size()));
  return rc == ERROR_SUCCESS ? RegStatus::Ok : RegStatus::Failed;
}

RegStatus RegistryStore::DeleteValue(std::string_view key, std::string_view name) const {
  if (!ValidKey(key) || !ValidName(name)) return RegStatus::Invalid;
  OpenKey opened;
  const LSTATUS rc = OpenStoreKey(m_strPath, key, KEY_SET_VALUE, opened);
  if (rc != ERROR_SUCCESS) return StatusOf(rc);
  return StatusOf(RegDeleteValueW(opened.Get(), win32::Widen(name).c_str()));
}

RegStatus RegistryStore::CreateKey(std::string_view key) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  OpenKey created;
  const LSTATUS rc = CreateStoreKey(m_strPath, key, KEY_READ, created);
  return rc == ERROR_SUCCESS ? RegStatus::Ok : RegStatus::Failed;
}

RegStatus RegistryStore::DeleteKey(std::string_view key) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  const std::wstring path = NormalKey(key);
  if (path.empty()) return RegStatus::Invalid;
  std::wstring prefix;
  const HKEY root = RootOf(m_strPath, prefix);
  const std::wstring full = Join(prefix, path);
  const LSTATUS rc = RegDeleteTreeW(root, full.c_str());
  if (rc != ERROR_SUCCESS) return StatusOf(rc);
  // RegDeleteTreeW leaves the key itself when given a subkey name on some
  // systems: remove it too.
  const LSTATUS rest = RegDeleteKeyW(root, full.c_str());
  return rest == ERROR_SUCCESS || rest == ERROR_FILE_NOT_FOUND ? RegStatus::Ok : RegStatus::Failed;
}

RegStatus RegistryStore::KeyExists(std::string_view key) const {
  if (!ValidKey(key)) return RegStatus::Invalid;
  OpenKey opened;
  return StatusOf(OpenStoreKey(m_strPath, key, KEY_READ, opened));
}

namespace {

// The names of a key's values or of its subkeys, in the registry's order,
// as RegEnumValueW or RegEnumKeyExW gives them one index at a time.
enum class NameList { Values, Subkeys };

RegStatus EnumerateNames(const std::string &storePath, std::string_view key, NameList list,
                         std::vector<std::string> &out) {
  out.clear();
  if (!ValidKey(key)) return RegStatus::Invalid;
  OpenKey opened;
  const LSTATUS rc = OpenStoreKey(
      storePath, key, list == NameList::Values ? KEY_QUERY_VALUE : KEY_ENUMERATE_SUB_KEYS, opened);
  if (rc != ERROR_SUCCESS) return StatusOf(rc);
  std::vector<wchar_t> name(kMaxRegistryName);
  for (DWORD index = 0;; ++index) {
    DWORD length = kMaxRegistryName;
    const LSTATUS next =
        list == NameList::Values
            ? RegEnumValueW(opened.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr)
            : RegEnumKeyExW(opened.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (next == ERROR_NO_MORE_ITEMS) return RegStatus::Ok;
    if (next != ERROR_SUCCESS) return RegStatus::Failed;
    out.push_back(win32::Narrow(std::wstring_view(name.data(), length)));
  }
}

}  // namespace

RegStatus RegistryStore::ValueNames(std::string_view key, std::vector<std::string> &out) const {
  return EnumerateNames(m_strPath, key, NameList::Values, out);
}

// The interface lists subkeys sorted by name without case.
RegStatus RegistryStore::SubkeyNames(std::string_view key, std::vector<std::string> &out) const {
  const RegStatus status = EnumerateNames(m_strPath, key, NameList::Subkeys, out);
  if (status == RegStatus::Ok) std::sort(out.begin(), out.end(), LessIgnoringCase);
  return status;
}

void RegistryStore::CloseConnections() {
  // The registry keeps no connection of ours open between calls.
}

// The registry keeps no files of ours to repair or refuse, so nothing is
// ever reported: the sink is not called.
void RegistryStore::SetWarningSink(RegWarningSink, void *) {}

}  // namespace platform
