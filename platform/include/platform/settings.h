// platform::Settings: the build and deployment settings of the library,
// read from the settings file (SettingsFilePath()), with documented
// defaults for the non-secret keys and an in-process override layer for
// the command-line program.
//
// File format: one "key = value" per line; '#' at the start of a line
// (after white space) makes a comment; blank lines are skipped; white space
// around key and value is trimmed; a line without '=' or with an empty key
// is ignored; the value runs to the end of the line ('#' and '=' inside it
// are kept); a later line for the same key wins; "key =" gives the empty
// value, which counts as set. Keys are case-sensitive. A UTF-8 byte-order
// mark and CR line ends are accepted. A file over kMaxFileBytes is ignored
// as a whole, so a cut line can never give a wrong value.
//
// A file that cannot be used (a directory or another non-file, over
// kMaxFileBytes, unreadable) and each line that cannot (no '=', no key, a
// key that is not one of KnownKeys) are ignored, and listed by
// FileProblems for the program to show: never with the line's text, which
// may hold a secret.
//
// Lookup order: override, then file, then default. Secrets (IsSecret) have
// no default: with no value in the file or an override they are missing,
// and the feature that needs one fails cleanly.
//
// The file is re-read when its path (the environment) or its identity
// (device, inode, size, modification time) changes; each lookup costs one
// stat(). All functions are thread-safe. Nothing here ever logs a value.
#pragma once

#include <platform/export.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The keys.
inline constexpr char kSettingSnmpV3User[] = "snmpv3.user";                       // secret
inline constexpr char kSettingSnmpV3AuthPassphrase[] = "snmpv3.auth_passphrase";  // secret
inline constexpr char kSettingSnmpV3PrivPassphrase[] = "snmpv3.priv_passphrase";  // secret
inline constexpr char kSettingVendorEnterpriseNumber[] = "vendor.enterprise_number";
inline constexpr char kSettingInternetCheckHost[] = "internet.check_host";
inline constexpr char kSettingCloudLoginHost[] = "cloud.login_host";
inline constexpr char kSettingCloudApplicationId[] = "cloud.application_id";
inline constexpr char kSettingDriverVersion[] = "driver.version";
inline constexpr char kSettingAbookNamespaceHost[] = "abook.namespace_host";
inline constexpr char kSettingAbookPacketKey[] = "abook.packet_key";        // secret, hex bytes
inline constexpr char kSettingAbookPasswordMask[] = "abook.password_mask";  // secret, hex bytes
inline constexpr char kSettingHttpCaBundle[] = "http.ca_bundle";
inline constexpr char kSettingHttpProxyAutoconfigUrl[] = "http.proxy_autoconfig_url";
inline constexpr char kSettingHttpMaxMemoryBody[] = "http.max_memory_body";
inline constexpr char kSettingSweepMaxAddresses[] = "discovery.sweep_max_addresses";
inline constexpr char kSettingSweepInFlight[] = "discovery.sweep_in_flight";
inline constexpr char kSettingDrivePaths[] = "discovery.drive_paths";
inline constexpr char kSettingDnssdSeconds[] = "discovery.dnssd_seconds";
// Read by the CUPS backend (its own defaults, the same as below).
inline constexpr char kSettingCupsDiscoveryTypes[] = "cups.discovery_types";
inline constexpr char kSettingCupsCommunity[] = "cups.community";
inline constexpr char kSettingCupsNetworks[] = "cups.networks";
inline constexpr char kSettingCupsDiscoverySeconds[] = "cups.discovery_seconds";
inline constexpr char kSettingDebugExceptions[] = "debug.exceptions";

// Defaults of the non-secret keys (placeholders use the names reserved
// for documentation: example.com, enterprise number 32473):
//   vendor.enterprise_number      32473
//   internet.check_host           www.example.com
//   cloud.login_host              login.example.com
//   cloud.application_id          00000000-0000-0000-0000-000000000000
//   driver.version                5.0.0.0
//   abook.namespace_host          www.example.com
//   http.ca_bundle                "" (the system's trusted CAs only)
//   http.proxy_autoconfig_url     "" (no auto-configuration)
//   http.max_memory_body          268435456 (bytes of one response body held in memory)
//   discovery.sweep_max_addresses 65534
//   discovery.sweep_in_flight     128 (also bounded by the descriptor limit)
//   discovery.drive_paths         /media/$USER/*:/run/media/$USER/*:/media/*:/mnt (in order)
//   discovery.dnssd_seconds       3 (how long the DNS-SD method browses)
//   cups.discovery_types          sweep,broadcast,usb,dnssd
//   cups.community                "" (the SNMP layer's default, public)
//   cups.networks                 "" (the host's own networks)
//   cups.discovery_seconds        10
//   debug.exceptions              false

// Why the settings file, or one line of it, was not used.
struct SettingsProblem {
  size_t uLine = 0;        // the line's number from 1; 0 for the whole file
  std::string strProblem;  // what is wrong, in words; never the line's text
};

class V2PLATFORM_API Settings {
 public:
  static constexpr size_t kMaxFileBytes = 1 << 20;

  // The value of key (override, file, default), or none.
  static std::optional<std::string> Get(std::string_view key);
  static std::string GetOr(std::string_view key, std::string_view fallback);
  // The value as a decimal integer (optional sign, nothing else); none
  // when missing, malformed or out of range.
  static std::optional<int64_t> GetInt(std::string_view key);
  static int64_t GetInt(std::string_view key, int64_t fallback);
  // The value as a boolean: 1/true/yes/on and 0/false/no/off, any case;
  // none when missing or anything else.
  static std::optional<bool> GetBool(std::string_view key);
  static bool GetBool(std::string_view key, bool fallback);

  // Overrides key for this process (the command line's options); it wins
  // over the file and the default until ClearOverrides.
  static void SetOverride(std::string_view key, std::string_view value);
  static void ClearOverrides();

  static bool IsSecret(std::string_view key);
  // The built-in default of key; none for secrets and unknown keys.
  static std::optional<std::string_view> DefaultOf(std::string_view key);

  // The key/value pairs of a settings file's text, by the rules above;
  // problems (when given) gets the lines that were not used.
  static std::map<std::string, std::string, std::less<>> Parse(
      std::string_view text, std::vector<SettingsProblem> *problems = nullptr);

  // The path of the settings file in use and what kept it, or some of its
  // lines, from being used when it was last read (read first if it is
  // new or changed); no problems for a file used whole, or none at all.
  static std::vector<SettingsProblem> FileProblems(std::string &path);
  // The keys a settings file may set, in documentation order.
  static std::vector<std::string_view> KnownKeys();
};

}  // namespace platform
