// The host part of network device URIs, the same on every backend.
#include <platform/printer_ports.h>

namespace platform {
namespace {

constexpr const char *kNetworkSchemes[] = {"socket", "lpd", "ipp", "ipps", "http", "https"};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Letters, digits and the punctuation of names and address literals; any
// other byte (space, control, percent-encoded junk) makes the host unusable.
bool IsHostCharacter(char c, bool literal) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '.' || c == '-' || c == '_') return true;
  return literal && (c == ':' || c == '%');
}

}  // namespace

std::string NetworkPortHost(std::string_view uri) {
  if (uri.size() > kMaxDeviceUriLength) return {};
  const size_t schemeEnd = uri.find("://");
  if (schemeEnd == std::string_view::npos) return {};
  const std::string_view scheme = uri.substr(0, schemeEnd);
  bool network = false;
  for (const char *candidate : kNetworkSchemes) network = network || EqualsNoCase(scheme, candidate);
  if (!network) return {};

  std::string_view authority = uri.substr(schemeEnd + 3);
  const size_t authorityEnd = authority.find_first_of("/?#");
  if (authorityEnd != std::string_view::npos) authority = authority.substr(0, authorityEnd);
  // User information ends at the last '@' (a password may hold one).
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);

  std::string host;
  bool literal = false;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    host = std::string(authority.substr(1, close - 1));
    literal = true;
    // The zone of a link-local literal is percent-encoded in a URI.
    const size_t zone = host.find("%25");
    if (zone != std::string::npos) host.erase(zone + 1, 2);
  } else {
    host = std::string(authority.substr(0, authority.find(':')));
  }
  if (host.empty()) return {};
  for (const char c : host) {
    if (!IsHostCharacter(c, literal)) return {};
  }
  return host;
}

}  // namespace platform
