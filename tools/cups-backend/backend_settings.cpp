// Reading the backend's settings.
#include "backend_settings.h"

#include <v2util/appsettings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cups_backend {

namespace {

// The discovery methods by name.
struct MethodName {
  std::string_view name;
  // A pointer to member, so that one constant table can set the flag in whichever DiscoveryMethods
  // the parser is filling.
  bool DiscoveryMethods::*flag;
};
constexpr MethodName kMethodNames[] = {
    {"sweep", &DiscoveryMethods::bSweep},
    {"broadcast", &DiscoveryMethods::bBroadcast},
    {"usb", &DiscoveryMethods::bUsb},
    {"dnssd", &DiscoveryMethods::bDnssd},
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The number must fill the whole text: from_chars takes no leading space or '+', and a tail as in
// "12x" fails the end test. value can be overwritten even when the result is false (300 against a
// high of 255 leaves 300), so callers use it only after true.
bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t &value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool ParseOctets(std::string_view text, uint32_t &value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.');
    // The first three octets need a dot after them and the fourth must have none, so "10.0.0"
    // fails at the third round and "1.2.3.4.5" at the fourth.
    if ((i < 3) == (dot == std::string_view::npos)) return false;
    uint32_t octet = 0;
    if (!ParseNumber(text.substr(0, dot), 0, 255, octet)) return false;
    value = (value << 8) | octet;
    text = i < 3 ? text.substr(dot + 1) : std::string_view();
  }
  return true;
}

std::string Dotted(uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
         std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

}  // namespace

bool ParseDiscoveryTypes(std::string_view text, DiscoveryMethods &methods, std::string &why) {
  // Starting with every flag off makes the result exactly the named methods. A repeated name sets
  // its flag again without harm; after a failure the names before the bad one stay set.
  methods = DiscoveryMethods();
  while (true) {
    const size_t comma = text.find(',');
    const std::string name = Lower(Trim(text.substr(0, comma)));
    const auto known = std::find_if(std::begin(kMethodNames), std::end(kMethodNames),
                                    [&](const MethodName &entry) { return entry.name == name; });
    if (known == std::end(kMethodNames)) {
      why = name.empty()
                ? "cups.discovery_types has an empty entry"
                : "cups.discovery_types: unknown method \"" + name + "\" (sweep, broadcast, usb, dnssd)";
      return false;
    }
    methods.*(known->flag) = true;
    // The end is judged by the missing comma, not by empty text, so "usb," goes round once more
    // and is refused for its empty entry. An empty setting is refused in the same way.
    if (comma == std::string_view::npos) return true;
    text = text.substr(comma + 1);
  }
}

bool ParseNetworks(std::string_view text, std::vector<std::pair<std::string, std::string>> &networks,
                   std::string &why) {
  networks.clear();
  while (!text.empty()) {
    const size_t end = text.find_first_of(", \t");
    const std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (entry.empty()) continue;
    const size_t slash = entry.find('/');
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t bits = 0;
    bool ok = slash != std::string_view::npos && ParseOctets(entry.substr(0, slash), address);
    if (ok) {
      const std::string_view maskText = entry.substr(slash + 1);
      // A dotted mask fails here because parsing stops at its first dot, and then goes to
      // ParseOctets.
      if (ParseNumber(maskText, 0, 32, bits)) {
        // Shifting a 32-bit value by 32 is undefined, so /0 is handled apart. For /24 the shift is
        // 8 and the mask 0xFFFFFF00, stored as 255.255.255.0.
        mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
      } else {
        ok = ParseOctets(maskText, mask);
      }
    }
    if (!ok) {
      why = "cups.networks: \"" + std::string(entry) + "\" is not ADDRESS/MASK (e.g. 192.168.5.0/24)";
      return false;
    }
    // The address is kept as written, host bits included; only the mask is brought to one form.
    networks.emplace_back(std::string(entry.substr(0, slash)), Dotted(mask));
  }
  return true;
}

std::optional<BackendSettings> ReadBackendSettings(std::string &why) {
  BackendSettings settings;
  const std::string types =
      AppSettings::Get("cups.discovery_types").value_or(std::string(kDefaultDiscoveryTypes));
  if (!ParseDiscoveryTypes(types, settings.methods, why)) return std::nullopt;
  if (!ParseNetworks(AppSettings::Get("cups.networks").value_or(""), settings.vNetworks, why))
    return std::nullopt;
  const std::string community = AppSettings::Get("cups.community").value_or("");
  // A blank community keeps the default instead of replacing it with an empty one.
  if (!Trim(community).empty()) settings.strCommunity = std::string(Trim(community));
  // Only an absent setting keeps the default time; a blank one reaches ParseNumber as empty text
  // and is an error.
  if (const std::optional<std::string> seconds = AppSettings::Get("cups.discovery_seconds")) {
    uint32_t value = 0;
    if (!ParseNumber(Trim(*seconds), 1, kMaxDiscoverySeconds, value)) {
      why = "cups.discovery_seconds must be a number of seconds from 1 to " +
            std::to_string(kMaxDiscoverySeconds);
      return std::nullopt;
    }
    settings.nDiscoverySeconds = static_cast<int>(value);
  }
  return settings;
}

}  // namespace cups_backend
