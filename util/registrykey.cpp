// RegistryKey over the platform's registry store: UTF-16 names to the
// store's UTF-8, the Windows value layouts, and store results to defaults
// or ExceptionRegistryRequest.
#include <v2util/registrykey.h>

#include <platform/registry_store.h>

#include <utility>

namespace {

// Keeps registry keys and values in the platform's store behind an object that remembers a root, a
// path and access rights. Creating, opening or naming a key comes first: it checks the root and
// records all three, and the value and enumeration methods refuse to run before that or without
// the needed right. Each later operation builds a store for the root's hive and passes the path
// again, so no store handle is held between calls. A missing value or key is mostly an ordinary
// result (a default or false), while other failures are thrown as ExceptionRegistryRequest.
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorRegistryIoFailed = 1016;
constexpr uint32_t kErrorUnsupportedType = 1630;

std::string Utf8(const CVString &text) {
  return v2util::Narrow(text.Str());
}

CVString FromUtf8(const std::string &text) {
  return CVString::FromMultiByte(text, kCodePageUtf8);
}

// A program's warning sink, reached through the store's.
struct WarningForward {
  RegistryKey::WarningSink sink = nullptr;
  void *context = nullptr;
};

// The context must be the WarningForward that SetWarningSink registers. The sink is called without
// a null test because SetWarningSink returns before registering a null one.
void ForwardWarning(void *context, const platform::RegWarningReport &report) {
  const auto *forward = static_cast<const WarningForward *>(context);
  forward->sink(forward->context, report.Text().c_str());
}

// Throws for the failed operation on path (and value name), as seen by
// the RegistryKey method that called.
[[noreturn]] void Throw(uint32_t code, const char *operation, const CVString &path, const CVString *name,
                        const char *function = __builtin_FUNCTION(), int line = __builtin_LINE()) {
  // The first piece ends with an opening quote and the closing one is added last, so both forms
  // come out balanced: read failed (1630) on "path" value "name", or without the value part when
  // name is null. The defaulted function and line are evaluated where Throw is called, so they
  // describe that place.
  CVString message =
      CVString::FromAnsi(std::string(operation) + " failed (" + std::to_string(code) + ") on \"");
  message += path;
  if (name) {
    message += u"\" value \"";
    message += *name;
  }
  message += u"\"";
  throw ExceptionRegistryRequest(code, message, __FILE__, line,
                                 CVString::FromAnsi(std::string("RegistryKey::") + function));
}

// Any status but Invalid becomes the I/O code, NotFound included. Callers for whom a missing item
// is normal must therefore test NotFound before they come here.
uint32_t CodeOf(platform::RegStatus status) {
  return status == platform::RegStatus::Invalid ? kErrorInvalidParameter : kErrorRegistryIoFailed;
}

// Leaves hive unset for any other root, so a caller must not use it after false.
bool HiveOf(HKEY root, platform::Hive &hive) {
  if (root == HKEY_CURRENT_USER) {
    hive = platform::Hive::CurrentUser;
  } else if (root == HKEY_LOCAL_MACHINE) {
    hive = platform::Hive::LocalMachine;
  } else {
    return false;
  }
  return true;
}

// The result of HiveOf can be ignored because the key methods call Require first, and a key is
// marked open only after its root has passed HiveOf. The initial hive is thus overwritten on those
// paths.
platform::RegistryStore StoreOf(HKEY root) {
  platform::Hive hive = platform::Hive::CurrentUser;
  HiveOf(root, hive);
  return platform::RegistryStore(hive);
}

}  // namespace

ExceptionRegistryRequest::ExceptionRegistryRequest(uint32_t errorCode, const CVString &message,
                                                   const char *file, int line, const CVString &function)
    : VimorException(u"ExceptionRegistryRequest", message, file, line, function), m_uErrorCode(errorCode) {}

ExceptionRegistryRequest::~ExceptionRegistryRequest() = default;

bool RegistryKey::CreateRegistryKey(HKEY root, const CVString &path, uint32_t access) {
  // Closed before anything can throw, so a failed call leaves the object unusable instead of still
  // attached to its former key. The method returns true or throws; it has no false result.
  m_bOpen = false;
  platform::Hive hive;
  if (!HiveOf(root, hive)) Throw(kErrorInvalidHandle, "create", path, nullptr);
  const platform::RegStatus status = platform::RegistryStore(hive).CreateKey(Utf8(path));
  if (status != platform::RegStatus::Ok) Throw(CodeOf(status), "create", path, nullptr);
  Attach(root, path, access);
  return true;
}

// False means just that the key does not exist, and the object is then closed. An unsupported root
// or a store failure throws.
bool RegistryKey::OpenRegistryKey(HKEY root, const CVString &path, uint32_t access) {
  m_bOpen = false;
  platform::Hive hive;
  if (!HiveOf(root, hive)) Throw(kErrorInvalidHandle, "open", path, nullptr);
  const platform::RegStatus status = platform::RegistryStore(hive).KeyExists(Utf8(path));
  if (status == platform::RegStatus::NotFound) return false;
  if (status != platform::RegStatus::Ok) Throw(CodeOf(status), "open", path, nullptr);
  Attach(root, path, access);
  return true;
}

// Attaches without asking the store, so whether the key exists is not known afterwards. Only an
// unsupported root throws.
void RegistryKey::NameRegistryKey(HKEY root, const CVString &path, uint32_t access) {
  m_bOpen = false;
  platform::Hive hive;
  if (!HiveOf(root, hive)) Throw(kErrorInvalidHandle, "open", path, nullptr);
  Attach(root, path, access);
}

// Marks the key open, which StoreOf relies on: callers must have checked the root with HiveOf
// before.
void RegistryKey::Attach(HKEY root, const CVString &path, uint32_t access) {
  m_eRoot = root;
  m_strPath = path;
  m_uAccess = access;
  m_bOpen = true;
}

// The rights are enforced here and are not passed to the store, so a method that skips this call
// would run unchecked. Every requested bit must be present: a key opened with KEY_QUERY_VALUE
// alone can be read, but a write throws code 5.
void RegistryKey::Require(uint32_t access, const char *operation) const {
  if (!m_bOpen) Throw(kErrorInvalidHandle, operation, m_strPath, nullptr);
  if ((m_uAccess & access) != access) Throw(kErrorAccessDenied, operation, m_strPath, nullptr);
}

namespace {

// The value, or false when it is missing; throws on other failures.
bool Read(HKEY root, const CVString &path, const CVString &name, platform::RegistryValue &value) {
  const platform::RegStatus status = StoreOf(root).GetValue(Utf8(path), Utf8(name), value);
  if (status == platform::RegStatus::NotFound) return false;
  if (status != platform::RegStatus::Ok) Throw(CodeOf(status), "read", path, &name);
  return true;
}

// A null data pointer is acceptable only with size 0, which makes an empty span. Unlike Read,
// NotFound is an error here and throws.
void Write(HKEY root, const CVString &path, const CVString &name, uint32_t type, const uint8_t *data,
           size_t size) {
  const platform::RegStatus status =
      StoreOf(root).SetValue(Utf8(path), Utf8(name), type, std::span<const uint8_t>(data, size));
  if (status != platform::RegStatus::Ok) Throw(CodeOf(status), "write", path, &name);
}

}  // namespace

// The default stands in for a missing value only. One of another type, or not exactly four bytes
// long, throws code 1630.
int32_t RegistryKey::GetLongValue(const CVString &name, int32_t defaultValue) const {
  Require(KEY_QUERY_VALUE, "read");
  platform::RegistryValue value;
  if (!Read(m_eRoot, m_strPath, name, value)) return defaultValue;
  if ((value.type != REG_DWORD && value.type != REG_BINARY) || value.data.size() != 4) {
    Throw(kErrorUnsupportedType, "read", m_strPath, &name);
  }
  // The lowest byte comes first: 10 27 00 00 (hexadecimal) gives 10000, and four FF bytes give -1.
  // Each byte is widened to unsigned before the shift, since shifting it as an int by 24 could
  // reach the sign bit.
  const uint32_t bits = static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
                        static_cast<uint32_t>(value.data[2]) << 16 |
                        static_cast<uint32_t>(value.data[3]) << 24;
  return static_cast<int32_t>(bits);
}

// A value that exists but holds no characters gives an empty string, not the default.
// REG_EXPAND_SZ text is returned as stored, with its variables unexpanded.
CVString RegistryKey::GetStringValue(const CVString &name, const CVString &defaultValue) const {
  Require(KEY_QUERY_VALUE, "read");
  platform::RegistryValue value;
  if (!Read(m_eRoot, m_strPath, name, value)) return defaultValue;
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
    Throw(kErrorUnsupportedType, "read", m_strPath, &name);
  // UTF-16LE up to the first NUL; an odd last byte is not a character.
  std::u16string text;
  // Bytes 41 00 42 00 00 00 give "AB", and so do the first four alone: the terminator is not
  // required.
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return CVString(std::move(text));
}

// Accepts every type and returns the stored bytes as they are, so a string written by
// SetStringValue includes its two terminating zero bytes.
ByteBuffer RegistryKey::GetBytesValue(const CVString &name, const ByteBuffer &defaultValue) const {
  Require(KEY_QUERY_VALUE, "read");
  platform::RegistryValue value;
  if (!Read(m_eRoot, m_strPath, name, value)) return defaultValue;
  return ByteBuffer(value.data.data(), value.data.size());
}

// Fetches the whole value and discards it; the type does not matter. Failures other than a missing
// value still throw.
bool RegistryKey::HasValue(const CVString &name) const {
  Require(KEY_QUERY_VALUE, "read");
  platform::RegistryValue value;
  return Read(m_eRoot, m_strPath, name, value);
}

void RegistryKey::SetLongValue(const CVString &name, int32_t value) {
  Require(KEY_SET_VALUE, "write");
  // Mirrors the byte order GetLongValue reads: -2 is stored as FE FF FF FF.
  const uint32_t bits = static_cast<uint32_t>(value);
  const uint8_t data[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  Write(m_eRoot, m_strPath, name, REG_DWORD, data, sizeof data);
}

void RegistryKey::SetStringValue(const CVString &name, const CVString &value) {
  Require(KEY_SET_VALUE, "write");
  std::vector<uint8_t> data;
  // Two bytes for each UTF-16 unit plus the terminator: "AB" takes 6 bytes. A NUL inside the text
  // is written too, but GetStringValue will stop at it.
  data.reserve((value.Str().size() + 1) * 2);
  for (char16_t unit : value.Str()) {
    data.push_back(static_cast<uint8_t>(unit & 0xFF));
    data.push_back(static_cast<uint8_t>(unit >> 8));
  }
  data.push_back(0);  // the terminating NUL that Windows stores
  data.push_back(0);
  Write(m_eRoot, m_strPath, name, REG_SZ, data.data(), data.size());
}

void RegistryKey::SetBytesValue(const CVString &name, const uint8_t *data, size_t size) {
  Require(KEY_SET_VALUE, "write");
  if (data == nullptr && size > 0) Throw(kErrorInvalidParameter, "write", m_strPath, &name);
  Write(m_eRoot, m_strPath, name, REG_BINARY, data, size);
}

// A value that is already gone gives false, so deleting twice is not an error.
bool RegistryKey::DeleteValue(const CVString &name) {
  Require(KEY_SET_VALUE, "delete");
  const platform::RegStatus status = StoreOf(m_eRoot).DeleteValue(Utf8(m_strPath), Utf8(name));
  if (status == platform::RegStatus::NotFound) return false;
  if (status != platform::RegStatus::Ok) Throw(CodeOf(status), "delete", m_strPath, &name);
  return true;
}

namespace {

// NotFound is let through like Ok, so enumerating a missing key does not throw; the caller starts
// with an empty list.
std::vector<CVString> Names(platform::RegStatus status, const std::vector<std::string> &names,
                            const CVString &path) {
  if (status != platform::RegStatus::Ok && status != platform::RegStatus::NotFound) {
    Throw(CodeOf(status), "enumerate", path, nullptr);
  }
  std::vector<CVString> out;
  out.reserve(names.size());
  for (const auto &n : names) out.push_back(FromUtf8(n));
  return out;
}

}  // namespace

std::vector<CVString> RegistryKey::GetValueNames() const {
  Require(KEY_QUERY_VALUE, "enumerate");
  std::vector<std::string> names;
  const platform::RegStatus status = StoreOf(m_eRoot).ValueNames(Utf8(m_strPath), names);
  return Names(status, names, m_strPath);
}

std::vector<CVString> RegistryKey::GetSubKeyNames() const {
  Require(KEY_QUERY_VALUE, "enumerate");
  std::vector<std::string> names;
  const platform::RegStatus status = StoreOf(m_eRoot).SubkeyNames(Utf8(m_strPath), names);
  return Names(status, names, m_strPath);
}

// Works from its arguments alone, with no open key or rights check. Objects attached to the same
// path are not told and still count as open.
bool RegistryKey::DeleteRegistryKey(HKEY root, const CVString &path) {
  platform::Hive hive;
  if (!HiveOf(root, hive)) Throw(kErrorInvalidHandle, "delete", path, nullptr);
  const platform::RegStatus status = platform::RegistryStore(hive).DeleteKey(Utf8(path));
  if (status == platform::RegStatus::NotFound) return false;
  if (status != platform::RegStatus::Ok) Throw(CodeOf(status), "delete", path, nullptr);
  return true;
}

CVString User::GetUserBasePathFromRegistry(bool trailingSeparator) {
  return CVString(trailingSeparator ? u"Software\\Vimor\\" : u"Software\\Vimor");
}

void RegistryKey::SetWarningSink(WarningSink sink, void *context) {
  // Static because the store keeps a pointer to it after this call returns. There is one for the
  // whole process, so a new sink replaces the previous one.
  static WarningForward forward;
  // Detached before forward is rewritten, so the store is not left registered with a half-changed
  // sink and context. A null sink stops after this, which turns forwarding off.
  platform::RegistryStore::SetWarningSink(nullptr, nullptr);
  if (sink == nullptr) return;
  forward = {sink, context};
  platform::RegistryStore::SetWarningSink(ForwardWarning, &forward);
}
