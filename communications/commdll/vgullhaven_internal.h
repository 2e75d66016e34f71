// What the address-book client's source files share: the commands, the
// packet offsets and limits, the MTOM texts, and the secrets' reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace gullhaven {

// Command bytes (first, second).
inline constexpr uint8_t kCountCommand[2] = {0, 3};
inline constexpr uint8_t kEntriesCommand[2] = {1, 3};
inline constexpr uint8_t kPasswordCommand[2] = {1, 7};

// Packet layout.
inline constexpr uint32_t kPscHeaderBytes = 8;
inline constexpr uint32_t kRequestPacketBytes = 32;
inline constexpr uint32_t kRequestPayloadBytes = 24;  // the two PAB headers and their length field
inline constexpr uint8_t kPacketType = 0xD0;
inline constexpr uint16_t kPasswordFollows = 2;
inline constexpr size_t kLengthOffset = 8;  // L: the bytes after this field
inline constexpr size_t kPabHeader1Offset = 12;
inline constexpr size_t kPabHeader2Offset = 26;
inline constexpr size_t kReplyCountOffset = 30;
inline constexpr size_t kReplyDataOffset = 32;  // _SPEC_INFO or the records
inline constexpr size_t kPasswordBytes = 4;
inline constexpr size_t kPacketKeyBytes = 7;

// Reply checks: the least payload length D, and the length L.
inline constexpr uint32_t kMinInfoPayload = 28;     // count and password replies
inline constexpr uint32_t kMinEntriesPayload = 24;  // entries reply
inline constexpr uint32_t kInfoLength = 24;         // count and password replies: exactly
inline constexpr uint32_t kMinEntriesLength = 21;   // entries reply: more than the two PAB headers
inline constexpr uint32_t kPabHeadersBytes = 20;

// The most reply bytes taken from the device: 65535 records and the MTOM
// around them fit with room to spare.
inline constexpr uint32_t kMaxReplyBytes = 8u << 20;
// The longest boundary line accepted in a reply (a MIME boundary is at
// most 70 characters; room for a preamble).
inline constexpr int kMaxBoundaryLineBytes = 256;

// The MTOM request.
inline constexpr char16_t kServicePath[] = u"/aio-svc/abook";
inline constexpr char16_t kBoundary[] = u"==VmrGKSGoodLifeBadFood==";
inline constexpr char16_t kProductName[] = u"Vimor Print Driver";
inline constexpr char kDefaultNamespaceHost[] = "www.example.com";

// The reply markers.
inline constexpr char kReplyEnvelopeHeader[] =
    "\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"";
inline constexpr char kReplyElement[] = "AioCmdBinResponse";
inline constexpr char kReplyInclude[] = "Include href=\"cid:";
inline constexpr int kContentIdChars = 4;

// Big-endian numbers of a packet, read from bytes that need not be aligned.
inline uint16_t ReadBig16(const uint8_t *bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}
inline uint32_t ReadBig32(const uint8_t *bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// The hexadecimal bytes of a secret setting: exactly wantedBytes bytes
// written as pairs of hexadecimal digits, optionally with a leading "0x"
// and with blanks, ':' or '-' between bytes. Nothing for a missing or
// malformed value. The value is never logged.
std::optional<std::vector<uint8_t>> ReadSecretBytes(std::string_view key, size_t wantedBytes);
// Overwrites the bytes so that no copy of a secret outlives its use.
void WipeBytes(std::vector<uint8_t> &bytes);

}  // namespace gullhaven
