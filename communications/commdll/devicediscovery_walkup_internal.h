// The walk-up datagrams: what a printer sends to UDP port 1204 and what the
// listener answers. Internal to the library (its tests and fuzz target
// reach it through the static archive of its objects); not an installed
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace discovery_detail {

inline constexpr uint16_t kWalkupPort = 1204;
// The shortest datagram the listener looks at.
inline constexpr size_t kMinWalkupDatagram = 10;
// The longest it reads: a datagram that does not fit is dropped.
inline constexpr size_t kMaxWalkupDatagram = 1472;
// The name the answer carries when the user's name cannot be read.
inline constexpr char kWalkupDefaultUser[] = "WalkupInstall";
// Characters of the user name the answer carries at most.
inline constexpr size_t kWalkupMaxUserChars = 256;

enum class WalkupKind {
  Drop,     // too short, wrong prefix, no type or a type we do not act on
  Query,    // type 0: answer with the user's name
  Install,  // type 2: the printer asks to be installed
};

// Classifies one received datagram of length bytes (the bytes up to the
// first zero byte are its text): at least kMinWalkupDatagram bytes, the
// text starting with "vimor" and the byte 0x01, and a type written as
// "<type>N</type>" (the first of each tag, the opening one first) where N
// is a decimal number, optionally surrounded by white space. Anything
// else is Drop. Reads nothing past bytes + length.
WalkupKind ClassifyWalkupDatagram(const uint8_t *bytes, size_t length);

// The answer to a query: "vimor", 0x01, 0x03, '3',
// "<type>1</type><user>", the user name (cut to kWalkupMaxUserChars
// characters; kWalkupDefaultUser when blank), "</user>" and a zero byte,
// which is part of the returned bytes.
std::string BuildWalkupAnswer(const std::string &userName);

// The user name the listener answers with: the effective user's, or
// kWalkupDefaultUser.
std::string WalkupUserName();

}  // namespace discovery_detail
