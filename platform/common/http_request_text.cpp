// The checks of the texts callers give the HTTP transport (host names and
// literals, paths, tokens, added header lines, the arguments of HttpOpen,
// HttpOpenRequest and HttpSetCredentials), shared by the backends so that
// both refuse exactly the same texts.
#include "http_request_text_internal.h"

#include <platform/http_transport.h>

#include "resolver_internal.h"

namespace platform::http_detail {

namespace {

constexpr size_t kMaxZoneLength = 32;
constexpr size_t kMaxUserAgentLength = 1024;
constexpr size_t kMaxVerbLength = 32;
constexpr size_t kMaxCredentialLength = 1024;

bool IsHostNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// An IPv6 literal without brackets, with an optional zone after '%'
// (zoneEncoded: written as %25zone, as inside a URL).
bool NormalizeIPv6(std::string_view text, bool zoneEncoded, std::string &urlHost) {
  std::string_view address = text;
  std::string_view zone;
  const size_t percent = text.find('%');
  if (percent != std::string_view::npos) {
    address = text.substr(0, percent);
    zone = text.substr(percent + 1);
    if (zoneEncoded && zone.substr(0, 2) == "25") zone.remove_prefix(2);
    if (zone.empty() || zone.size() > kMaxZoneLength) return false;
    for (char c : zone) {
      if (!IsHostNameCharacter(c)) return false;
    }
  }
  if (address.empty() || address.size() > 45) return false;
  const std::string copy(address);
  uint8_t bytes[16];
  if (!ParseNumericAddress(kAfInet6, copy, bytes)) return false;
  urlHost = "[" + copy;
  if (!zone.empty()) urlHost += "%25" + std::string(zone);
  urlHost += "]";
  return true;
}

}  // namespace

bool HasControlCharacters(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && kPunctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool NormalizeHost(std::string_view host, std::string &urlHost) {
  if (host.empty() || host.size() > kHttpMaxHostLength) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    return NormalizeIPv6(host.substr(1, host.size() - 2), true, urlHost);
  }
  if (host.find(':') != std::string_view::npos) return NormalizeIPv6(host, false, urlHost);
  for (char c : host) {
    if (!IsHostNameCharacter(c)) return false;
  }
  if (host.front() == '.' || host.front() == '-') return false;
  urlHost = std::string(host);
  return true;
}

bool EncodePath(std::string_view path, std::string &encoded) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (path.size() > kHttpMaxPathLength) return false;
  encoded.clear();
  encoded.reserve(path.size() + 1);
  if (path.empty() || path.front() != '/') encoded.push_back('/');
  for (unsigned char c : path) {
    if (c <= 0x20 || c == 0x7F) return false;
    if (c >= 0x80 || c == '#') {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0xF]);
    } else {
      encoded.push_back(static_cast<char>(c));
    }
  }
  return true;
}

bool SplitHeaderLines(std::string_view text, std::vector<std::string> &lines) {
  if (text.size() > kMaxAddedHeaderBytes) return false;
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    if (line.empty()) continue;
    for (char c : line) {
      if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
    for (unsigned char c : line.substr(colon + 1)) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    lines.emplace_back(line);
  }
  return true;
}

uint32_t CheckOpenArguments(std::string_view userAgent, HttpAccessType access, std::string_view proxy,
                            std::string_view bypass) {
  if (userAgent.size() > kMaxUserAgentLength || HasControlCharacters(userAgent) ||
      HasControlCharacters(proxy) || HasControlCharacters(bypass)) {
    return kHttpErrorInvalidParameter;
  }
  if (access != HttpAccessType::DefaultProxy && access != HttpAccessType::NoProxy &&
      access != HttpAccessType::NamedProxy) {
    return kHttpErrorInvalidParameter;
  }
  return 0;
}

uint32_t CheckRequestLine(std::string_view verb, std::string_view path, std::string &encodedPath) {
  if (verb.size() > kMaxVerbLength || !IsToken(verb)) return kHttpErrorInvalidParameter;
  if (!EncodePath(path, encodedPath)) return kHttpErrorInvalidUrl;
  return 0;
}

uint32_t CheckCredentials(uint32_t target, uint32_t scheme, std::string_view user,
                          std::string_view password) {
  if (target != kHttpAuthTargetServer || scheme != kHttpAuthSchemeBasic) return kHttpErrorInvalidParameter;
  // Basic joins the two with ':', so the user name cannot hold one; both
  // travel as C strings to the system's HTTP engine, so neither may hold
  // NUL, CR or LF.
  if (user.size() > kMaxCredentialLength || password.size() > kMaxCredentialLength ||
      user.find_first_of(std::string_view(":\r\n\0", 4)) != std::string_view::npos ||
      password.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return kHttpErrorInvalidParameter;
  }
  return 0;
}

}  // namespace platform::http_detail

namespace platform {

bool IsValidHttpHost(std::string_view host) {
  std::string urlHost;
  return http_detail::NormalizeHost(host, urlHost);
}

}  // namespace platform
