// The settings file, its defaults and the process's overrides. The parsed
// file is cached together with the identity of the file it came from.
#include <platform/settings.h>

#include <platform/paths.h>

#include <strings.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace platform {

namespace {

using SettingMap = std::map<std::string, std::string, std::less<>>;

// Answers look-ups of named settings from three layers: an override set in this process, then the
// settings file, then a built-in default. Each look-up that gets past the overrides checks the
// file's identity and parses it again only if that changed, so edits take effect without a
// restart. One mutex guards the overrides and the cached file. The typed getters convert the text
// that Get returns and report unusable text as no value.
struct Default {
  std::string_view key;
  std::string_view value;
};

constexpr Default kDefaults[] = {
    {kSettingVendorEnterpriseNumber, "32473"},
    {kSettingInternetCheckHost, "www.example.com"},
    {kSettingCloudLoginHost, "login.example.com"},
    {kSettingCloudApplicationId, "00000000-0000-0000-0000-000000000000"},
    {kSettingDriverVersion, "5.0.0.0"},
    {kSettingAbookNamespaceHost, "www.example.com"},
    {kSettingHttpCaBundle, ""},
    {kSettingHttpProxyAutoconfigUrl, ""},
    {kSettingHttpMaxMemoryBody, "268435456"},
    {kSettingSweepMaxAddresses, "65534"},
    {kSettingSweepInFlight, "128"},
    {kSettingDrivePaths, "/media/$USER/*:/run/media/$USER/*:/media/*:/mnt"},
    {kSettingDnssdSeconds, "3"},
    {kSettingCupsDiscoveryTypes, "sweep,broadcast,usb,dnssd"},
    {kSettingCupsCommunity, ""},
    {kSettingCupsNetworks, ""},
    {kSettingCupsDiscoverySeconds, "10"},
    {kSettingDebugExceptions, "false"},
};

// None of these keys is listed in kDefaults, so without an override or a file entry Get returns
// nullopt for them.
constexpr std::string_view kSecrets[] = {
    kSettingSnmpV3User,     kSettingSnmpV3AuthPassphrase, kSettingSnmpV3PrivPassphrase,
    kSettingAbookPacketKey, kSettingAbookPasswordMask,
};

// What identifies one version of the file (or of what is in its place).
struct FileIdentity {
  int nStatError = ENOENT;  // 0 when stat() found something
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec mtime {};

  bool operator==(const FileIdentity &o) const {
    return nStatError == o.nStatError && mode == o.mode && device == o.device && inode == o.inode &&
           size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct State {
  std::mutex mutex;
  bool bLoaded = false;
  std::string strPath;
  FileIdentity identity;
  SettingMap fileValues;
  std::vector<SettingsProblem> problems;
  SettingMap overrides;
};

// Built on first use, which C++ makes thread-safe, so other static initialisers may already call
// Settings.
State &GetState() {
  static State state;
  return state;
}

FileIdentity Identify(const std::string &path) {
  FileIdentity id;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    id.nStatError = errno;
    return id;
  }
  id.nStatError = 0;
  id.mode = st.st_mode;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  return id;
}

// A problem with the whole file: nothing of it is used.
void WholeFile(std::vector<SettingsProblem> &problems, std::string text) {
  problems.push_back({0, std::move(text)});
}

std::string CannotRead(int error) {
  return std::string("cannot be read (") + std::strerror(error) + "): it is ignored";
}

SettingMap ReadFile(const std::string &path, const FileIdentity &id, std::vector<SettingsProblem> &problems) {
  if (id.nStatError == ENOENT) return {};  // no file: the defaults
  if (id.nStatError != 0) {
    WholeFile(problems, CannotRead(id.nStatError));
    return {};
  }
  if (S_ISDIR(id.mode)) {
    WholeFile(problems, "is a directory, not a file: it is ignored");
    return {};
  }
  if (!S_ISREG(id.mode)) {
    WholeFile(problems, "is not a regular file: it is ignored");
    return {};
  }
  const std::string tooLarge =
      "is larger than " + std::to_string(Settings::kMaxFileBytes >> 20) + " MiB: it is ignored as a whole";
  if (id.size < 0 || static_cast<size_t>(id.size) > Settings::kMaxFileBytes) {
    WholeFile(problems, tooLarge);
    return {};
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    WholeFile(problems, CannotRead(errno != 0 ? errno : EIO));
    return {};
  }
  // One byte more than the ceiling shows a file that grew past it since.
  std::string text(Settings::kMaxFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    WholeFile(problems, CannotRead(EIO));
    return {};
  }
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > Settings::kMaxFileBytes) {
    WholeFile(problems, tooLarge);
    return {};
  }
  return Settings::Parse(text, &problems);
}

// Brings the cached file up to date. Caller holds state.mutex.
void Refresh(State &state) {
  std::string path = SettingsFilePath();
  const FileIdentity id = Identify(path);
  if (state.bLoaded && path == state.strPath && id == state.identity) return;
  state.problems.clear();
  state.fileValues = ReadFile(path, id, state.problems);
  state.strPath = std::move(path);
  state.identity = id;
  state.bLoaded = true;
}

bool IsKnownKey(std::string_view key) {
  return Settings::IsSecret(key) || Settings::DefaultOf(key).has_value();
}

std::string KnownKeyList() {
  std::string list;
  for (std::string_view key : Settings::KnownKeys()) {
    if (!list.empty()) list += ", ";
    list += key;
  }
  return list;
}

std::string_view Trim(std::string_view text) {
  // Includes '\r', so lines ending in CRLF leave no stray character in the value.
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

SettingMap Settings::Parse(std::string_view text, std::vector<SettingsProblem> *problems) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  const auto problem = [problems](size_t line, std::string what) {
    if (problems) problems->push_back({line, std::move(what)});
  };
  SettingMap values;
  for (size_t number = 1; !text.empty(); ++number) {
    const size_t eol = text.find('\n');
    const std::string_view line = Trim(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      problem(number, "not a \"key = value\" line (no '='): it is ignored");
      continue;
    }
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) {
      problem(number, "no key before '=': the line is ignored");
      continue;
    }
    // Unknown keys are kept: a key of a newer version does no harm.
    if (!IsKnownKey(key)) problem(number, "unknown key (the known keys are " + KnownKeyList() + ")");
    values.insert_or_assign(std::string(key), std::string(Trim(line.substr(equals + 1))));
  }
  return values;
}

std::vector<SettingsProblem> Settings::FileProblems(std::string &path) {
  State &state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Refresh(state);
  path = state.strPath;
  return state.problems;
}

std::vector<std::string_view> Settings::KnownKeys() {
  std::vector<std::string_view> keys(std::begin(kSecrets), std::end(kSecrets));
  for (const Default &d : kDefaults) keys.push_back(d.key);
  return keys;
}

std::optional<std::string> Settings::Get(std::string_view key) {
  {
    State &state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Checked before Refresh, so an overridden key costs no file access. The result is copied
    // while the lock is still held.
    if (auto it = state.overrides.find(key); it != state.overrides.end()) return it->second;
    Refresh(state);
    if (auto it = state.fileValues.find(key); it != state.fileValues.end()) return it->second;
  }
  // The defaults never change, so they are read after the lock is released.
  if (auto fallback = DefaultOf(key)) return std::string(*fallback);
  return std::nullopt;
}

std::string Settings::GetOr(std::string_view key, std::string_view fallback) {
  auto value = Get(key);
  return value ? std::move(*value) : std::string(fallback);
}

std::optional<int64_t> Settings::GetInt(std::string_view key) {
  const auto value = Get(key);
  if (!value || value->empty()) return std::nullopt;
  const char *first = value->data();
  const char *last = first + value->size();
  // from_chars does not accept a leading plus sign, so it is stepped over here.
  if (*first == '+') ++first;
  int64_t number = 0;
  const auto [end, ec] = std::from_chars(first, last, number);
  // Requires the whole text to be a number in range: "12ab" and values beyond int64_t give
  // nullopt.
  if (ec != std::errc() || end != last) return std::nullopt;
  return number;
}

// The fallback also replaces malformed text: a file value of "abc" yields it, not the kDefaults
// entry.
int64_t Settings::GetInt(std::string_view key, int64_t fallback) {
  return GetInt(key).value_or(fallback);
}

std::optional<bool> Settings::GetBool(std::string_view key) {
  const auto value = Get(key);
  if (!value) return std::nullopt;
  for (const char *yes : {"1", "true", "yes", "on"}) {
    if (strcasecmp(value->c_str(), yes) == 0) return true;
  }
  for (const char *no : {"0", "false", "no", "off"}) {
    if (strcasecmp(value->c_str(), no) == 0) return false;
  }
  // Any other word is neither true nor false, so the overload with a fallback returns its
  // fallback.
  return std::nullopt;
}

bool Settings::GetBool(std::string_view key, bool fallback) {
  return GetBool(key).value_or(fallback);
}

void Settings::SetOverride(std::string_view key, std::string_view value) {
  State &state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.overrides.insert_or_assign(std::string(key), std::string(value));
}

void Settings::ClearOverrides() {
  State &state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The cached file stays, so the next Get sees file values again without a new parse if the file
  // is unchanged.
  state.overrides.clear();
}

bool Settings::IsSecret(std::string_view key) {
  return std::find(std::begin(kSecrets), std::end(kSecrets), key) != std::end(kSecrets);
}

// The returned view points at a string literal and stays valid for the life of the process.
std::optional<std::string_view> Settings::DefaultOf(std::string_view key) {
  for (const Default &d : kDefaults) {
    if (d.key == key) return d.value;
  }
  return std::nullopt;
}

}  // namespace platform
