// What the Windows peer tests share: the peers scripts/wine_peers.sh
// started (named in V2_WINPEER_* variables of the environment), the
// folder of the test program and its neighbours, and sha256 of bytes and
// files (through Windows' CNG, so the digest is the system's own).
#pragma once

#include <cstdint>
#include <string>

namespace winpeer {

// Why a case that needs the peers is skipped when they are not there.
inline constexpr char kRunByScript[] =
    "the peers are started by scripts/wine_peers.sh, which runs this program";

// The value of V2_WINPEER_<name>, or empty.
std::string PeerValue(const char *name);
// Whether scripts/wine_peers.sh named its peers (V2_WINPEER_HTTP_HOST).
bool PeersGiven();
// A port of V2_WINPEER_<name>; 0 when missing or not a port.
uint16_t PeerPort(const char *name);

// The folder of the running program (the build's bin), with '\' at the end.
std::string ProgramDirectory();

// The lower-case hexadecimal sha256 of bytes, or of a file's content
// (empty when the file cannot be read).
std::string Sha256(const std::string &bytes);
std::string Sha256OfFile(const std::string &path);

// A random text of 2 * bytes hexadecimal digits.
std::string RandomHex(size_t bytes);

}  // namespace winpeer
