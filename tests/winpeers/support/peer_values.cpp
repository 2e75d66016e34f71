// PeerValue and its friends: the environment, the module's own path, CNG's
// SHA-256 and the system's random numbers.
#include "winpeers/support/peer_values.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace winpeer {

// Gives tests their settings from the environment, the program's folder, digests and random names.
// Failures come back as an empty text or port 0 instead of an error, so callers check the value.
// PeersGiven and PeerPort both read through PeerValue, which treats an unset variable like an
// empty one.
std::string PeerValue(const char *name) {
  const char *value = std::getenv((std::string("V2_WINPEER_") + name).c_str());
  return value != nullptr ? value : "";
}

bool PeersGiven() {
  return !PeerValue("HTTP_HOST").empty();
}

// At most five digits reach stoul, so it can neither throw nor overflow: "70000" passes the text
// check, then fails the range check and gives 0.
uint16_t PeerPort(const char *name) {
  const std::string text = PeerValue(name);
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long port = std::stoul(text);
  return port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

std::string ProgramDirectory() {
  std::vector<wchar_t> path(MAX_PATH);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller length is complete.
    // Otherwise the buffer doubles, from 260 up to 33280 characters on the eighth try.
    if (length < path.size()) {
      std::wstring wide(path.data(), length);
      // Keeps the separator: C:\bin\t.exe has its last one at index 6, so erasing from 7 leaves
      // C:\bin\.
      wide.erase(wide.find_last_of(L"\\/") + 1);
      // The first call only measures; the explicit length keeps a terminator out of the count.
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                            0, nullptr, nullptr);
      std::string narrow(static_cast<size_t>(bytes), '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), bytes,
                          nullptr, nullptr);
      return narrow;
    }
    path.resize(path.size() * 2);
  }
  return {};
}

std::string Sha256(const std::string &bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
  unsigned char digest[32] = {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Each step runs only if the one before succeeded, and every outcome reaches the cleanup below.
  bool done = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  // BCryptHashData takes at most 4 GiB a call; the files here are far smaller.
  done = done && BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(bytes.data())),
                                static_cast<ULONG>(bytes.size()), 0) == 0;
  done = done && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!done) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xF]);
  }
  return text;
}

std::string Sha256OfFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives an empty text, while an empty file still gets a 64-digit digest.
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Sha256(bytes);
}

std::string RandomHex(size_t bytes) {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes; ++i) {
    // Only the low 8 bits are used, giving two digits: 0xAF becomes "af".
    const unsigned value = device() & 0xFF;
    text.push_back(kHex[value >> 4]);
    text.push_back(kHex[value & 0xF]);
  }
  return text;
}

}  // namespace winpeer
