// Dotted IPv4 text from an address in network order, without the system's
// formatter: one table look-up per octet.
#include <platform/resolver.h>

#include <array>
#include <cstring>

namespace platform {

std::string IPv4ToText(uint32_t networkOrder) {
  char text[kIPv4TextSize];
  return std::string(text, FormatIPv4(networkOrder, text));
}

namespace {

// "0" to "255", each in four bytes with its length in the last.
constexpr std::array<std::array<char, 4>, 256> kOctetTexts = [] {
  std::array<std::array<char, 4>, 256> texts{};
  for (unsigned octet = 0; octet < 256; ++octet) {
    std::array<char, 4> &text = texts[octet];
    char length = 0;
    if (octet >= 100) text[length++] = static_cast<char>('0' + octet / 100);
    if (octet >= 10) text[length++] = static_cast<char>('0' + octet / 10 % 10);
    text[length++] = static_cast<char>('0' + octet % 10);
    text[3] = length;
  }
  return texts;
}();

}  // namespace

size_t FormatIPv4(uint32_t networkOrder, char (&text)[kIPv4TextSize]) {
  uint8_t octets[4];
  std::memcpy(octets, &networkOrder, sizeof(octets));
  // Three bytes are copied for every octet, those past its digits to be
  // overwritten by the next dot or the NUL: at most 3 + 1 + 3 + 1 + 3 + 1 +
  // 3 = 15 characters and the NUL in 16 bytes.
  char *p = text;
  for (size_t i = 0; i < sizeof(octets); ++i) {
    const std::array<char, 4> &octet = kOctetTexts[octets[i]];
    if (i > 0) *p++ = '.';
    std::memcpy(p, octet.data(), 3);
    p += octet[3];
  }
  *p = 0;
  return static_cast<size_t>(p - text);
}

}  // namespace platform
