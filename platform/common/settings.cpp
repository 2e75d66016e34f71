// The settings file, its defaults and the process's overrides. The parsed
// file is cached together with the identity of the file it came from.
#include <platform/settings.h>

#include <platform/file.h>
#include <platform/paths.h>

#include "settings_file_identity_internal.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <mutex>
#include <vector>

namespace platform {

namespace {

using SettingMap = std::map<std::string, std::string, std::less<>>;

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
    {kSettingSweepMaxAddresses, "65534"},
    {kSettingSweepInFlight, "128"},
    {kSettingDrivePaths, "/media/$USER/*:/run/media/$USER/*:/media/*:/mnt"},
    {kSettingDebugExceptions, "false"},
};

constexpr std::string_view kSecrets[] = {
    kSettingSnmpV3User,     kSettingSnmpV3AuthPassphrase, kSettingSnmpV3PrivPassphrase,
    kSettingAbookPacketKey, kSettingAbookPasswordMask,
};

struct State {
  std::mutex mutex;
  bool bLoaded = false;
  std::string strPath;
  SettingsFileIdentity identity;
  SettingMap fileValues;
  SettingMap overrides;
};

State &GetState() {
  static State state;
  return state;
}

SettingMap ReadFile(const std::string &path, const SettingsFileIdentity &id) {
  if (!id.bExists || id.size < 0 || static_cast<uint64_t>(id.size) > Settings::kMaxFileBytes) return {};
  // The read stops one byte past the ceiling, so a file that grew past it
  // since is ignored as a whole too.
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(path, Settings::kMaxFileBytes, bytes) != 0) return {};
  return Settings::Parse(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

// Brings the cached file up to date. Caller holds state.mutex.
void Refresh(State &state) {
  std::string path = SettingsFilePath();
  const SettingsFileIdentity id = IdentifySettingsFile(path);
  if (state.bLoaded && path == state.strPath && id == state.identity) return;
  state.fileValues = ReadFile(path, id);
  state.strPath = std::move(path);
  state.identity = id;
  state.bLoaded = true;
}

// Case-insensitive equality of ASCII words, whatever the locale.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                  [&](char a, char b) { return lower(a) == lower(b); });
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

SettingMap Settings::Parse(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  SettingMap values;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string_view line = Trim(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) continue;
    values.insert_or_assign(std::string(key), std::string(Trim(line.substr(equals + 1))));
  }
  return values;
}

std::optional<std::string> Settings::Get(std::string_view key) {
  {
    State &state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (auto it = state.overrides.find(key); it != state.overrides.end()) return it->second;
    Refresh(state);
    if (auto it = state.fileValues.find(key); it != state.fileValues.end()) return it->second;
  }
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
  if (*first == '+') ++first;
  int64_t number = 0;
  const auto [end, ec] = std::from_chars(first, last, number);
  if (ec != std::errc() || end != last) return std::nullopt;
  return number;
}

int64_t Settings::GetInt(std::string_view key, int64_t fallback) {
  return GetInt(key).value_or(fallback);
}

std::optional<bool> Settings::GetBool(std::string_view key) {
  const auto value = Get(key);
  if (!value) return std::nullopt;
  for (const char *yes : {"1", "true", "yes", "on"}) {
    if (EqualsIgnoringCase(*value, yes)) return true;
  }
  for (const char *no : {"0", "false", "no", "off"}) {
    if (EqualsIgnoringCase(*value, no)) return false;
  }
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
  state.overrides.clear();
}

bool Settings::IsSecret(std::string_view key) {
  return std::find(std::begin(kSecrets), std::end(kSecrets), key) != std::end(kSecrets);
}

std::optional<std::string_view> Settings::DefaultOf(std::string_view key) {
  for (const Default &d : kDefaults) {
    if (d.key == key) return d.value;
  }
  return std::nullopt;
}

}  // namespace platform
