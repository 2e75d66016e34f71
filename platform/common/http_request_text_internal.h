// The checks of the texts callers give the HTTP transport, shared by the
// backends. Internal to the platform layer.
#pragma once

#include <platform/http_transport.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http_detail {

// The most bytes of header lines HttpAddRequestHeaders adds to a request.
inline constexpr size_t kMaxAddedHeaderBytes = 64 * 1024;

// A host as HttpConnect takes it, in its URL form (IPv6 literals in
// brackets, a zone as %25zone); false for a text HttpConnect refuses.
bool NormalizeHost(std::string_view host, std::string &urlHost);
// A request path with a leading '/', bytes above 0x7F and '#'
// percent-encoded; false for spaces, control characters or a path too long.
bool EncodePath(std::string_view path, std::string &encoded);
bool IsToken(std::string_view text);
bool HasControlCharacters(std::string_view text);
// The header lines of an HttpAddRequestHeaders text, or false when any line
// could smuggle in a header or is no "Name: value" field.
bool SplitHeaderLines(std::string_view text, std::vector<std::string> &lines);

// The checks of HttpOpen (a user agent of 1024 bytes at most, no control
// characters in any text, a known access type), HttpOpenRequest (a verb
// that is a token of 32 bytes at most, a path EncodePath takes, encoded
// into encodedPath) and HttpSetCredentials (Basic for the server, texts
// of 1024 bytes at most without NUL, CR or LF, no ':' in the user name):
// 0, or the error the call fails with.
uint32_t CheckOpenArguments(std::string_view userAgent, HttpAccessType access, std::string_view proxy,
                            std::string_view bypass);
uint32_t CheckRequestLine(std::string_view verb, std::string_view path, std::string &encodedPath);
uint32_t CheckCredentials(uint32_t target, uint32_t scheme, std::string_view user, std::string_view password);

}  // namespace platform::http_detail
