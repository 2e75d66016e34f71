// The address-book command packets: byte order, request building, the
// checks of a reply, device records to FAX_RECIPIENT, and the secrets.
#include <v2coms/vgullhaven.h>

#include "vgullhaven_internal.h"

#include <platform/settings.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace gullhaven {

namespace {

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool IsSeparator(char ch) {
  return ch == ' ' || ch == '\t' || ch == ':' || ch == '-';
}

}  // namespace

// Parses pairs of digits, with separators allowed between pairs but not inside one. With two bytes
// wanted, "0xAB:CD" gives AB CD, while "A B", "ABC" and "ABCDEF" give nothing.
std::optional<std::vector<uint8_t>> ReadSecretBytes(std::string_view key, size_t wantedBytes) {
  std::optional<std::string> value = platform::Settings::Get(key);
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && IsSeparator(text.front())) text.remove_prefix(1);
  // The prefix is taken off only at the front; an 'x' further on is no digit and makes the value
  // malformed.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  std::vector<uint8_t> bytes;
  bytes.reserve(wantedBytes);
  size_t at = 0;
  bool malformed = false;
  while (at < text.size()) {
    if (IsSeparator(text[at])) {
      ++at;
      continue;
    }
    const int high = HexDigit(text[at]);
    // An odd digit at the end has no partner, so low becomes -1 and the value is refused.
    const int low = at + 1 < text.size() ? HexDigit(text[at + 1]) : -1;
    // Stopping at wantedBytes also keeps the vector within its reserved space, so it does not
    // reallocate and leave secret bytes behind in freed memory.
    if (high < 0 || low < 0 || bytes.size() == wantedBytes) {
      malformed = true;
      break;
    }
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    at += 2;
  }
  // The text of the setting held the secret too.
  std::fill(value->begin(), value->end(), '\0');
  if (malformed || bytes.size() != wantedBytes) {
    WipeBytes(bytes);
    return std::nullopt;
  }
  return bytes;
}

void WipeBytes(std::vector<uint8_t> &bytes) {
  // Writing through volatile keeps the compiler from dropping stores to memory that is about to be
  // discarded. The loop has to come before clear(), which sets the size to 0.
  volatile uint8_t *p = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
  bytes.clear();
}

}  // namespace gullhaven

using namespace gullhaven;

namespace {

// Device order is big-endian: on a big-endian host there is nothing to do.
uint16_t Swap16(uint16_t value) {
  // The same swap serves both directions: on a little-endian host 0x0102 becomes 0x0201 and a
  // second call restores it.
  if constexpr (std::endian::native == std::endian::big) return value;
  return static_cast<uint16_t>(value >> 8 | value << 8);
}

uint32_t Swap32(uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// A packet structure read from (written to) bytes that need not be aligned.
template <typename T>
T ReadAt(const uint8_t *bytes) {
  // Copying avoids an unaligned access through a cast pointer; T must be trivially copyable. The
  // value keeps its wire order until EndianSwap is applied.
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void WriteAt(uint8_t *bytes, const T &value) {
  std::memcpy(bytes, &value, sizeof value);
}

uint32_t RoundUpToBlock(uint32_t length) {
  // Adding 7 and clearing the low three bits gives the next multiple of 8, the Blowfish block
  // size: 21 becomes 24, 24 stays 24, 25 becomes 32.
  return (length + 7u) & ~7u;
}

}  // namespace

void VGullhaven::EndianSwap(_PSC_HEADER &header) {
  header.wStatus = Swap16(header.wStatus);
  header.dwPayloadLength = Swap32(header.dwPayloadLength);
}

// The password is left alone because SetPassword already stored its bytes in wire order.
void VGullhaven::EndianSwap(_PAB_HEADER_1 &header) {
  header.wVersion = Swap16(header.wVersion);
  header.wPasswordType = Swap16(header.wPasswordType);
  header.dwReserved = Swap32(header.dwReserved);
}

void VGullhaven::EndianSwap(_PAB_HEADER_2 &header) {
  header.wReserved = Swap16(header.wReserved);
  header.wEntries = Swap16(header.wEntries);
}

void VGullhaven::EndianSwap(_SPEC_INFO &info) {
  info.wValue = Swap16(info.wValue);
  info.wReserved = Swap16(info.wReserved);
}

void VGullhaven::EndianSwap(_DEVICE_FAX_RECORD &record) {
  record.wEntryNumber = Swap16(record.wEntryNumber);
}

void VGullhaven::EndianSwap(_DEVICE_FAX_GROUP &group) {
  group.wEntryNumber = Swap16(group.wEntryNumber);
  group.wMemberCount = Swap16(group.wMemberCount);
}

void VGullhaven::AddPadding(ByteBuffer &buffer, uint32_t targetLength, uint32_t currentLength) {
  // Besides skipping needless work, this keeps the unsigned subtraction below from wrapping.
  if (currentLength >= targetLength) return;
  const std::vector<uint8_t> zeros(targetLength - currentLength, 0);
  buffer.appendLpbyte(zeros.data(), zeros.size());
}

// Fills the headers in host order, swaps them, lays them out in 32 bytes and encrypts last. False
// means the packet must not be sent: the cipher has no key, or a password was wanted but could not
// be prepared.
bool VGullhaven::BuildRequestPacket(uint8_t command1, uint8_t command2, uint16_t entries, bool withPassword,
                                    ByteBuffer &packet) const {
  packet.Empty();
  if (m_bEncrypt && !m_BlowFish.IsKeyed()) return false;
  // With no password set, the request still goes out, its password type and bytes left at zero.
  const bool carryPassword = withPassword && m_PasswordBytes.getDword() == kPasswordBytes;
  if (withPassword && m_bPasswordUnusable) return false;

  _PSC_HEADER psc{};
  psc.byVersion = 0;
  psc.byType = kPacketType;
  // In a request this field says whether the payload is encrypted; in a reply the same field
  // carries the device's status.
  psc.wStatus = m_bEncrypt ? 1 : 0;
  psc.dwPayloadLength = RoundUpToBlock(m_dwRequestPayloadLength);
  _PAB_HEADER_1 pab1{};
  pab1.wVersion = 1;
  pab1.bySubVersion = 1;
  if (carryPassword) {
    pab1.wPasswordType = kPasswordFollows;
    std::memcpy(pab1.abyPassword, m_PasswordBytes.getLpbyte(), kPasswordBytes);
  }
  _PAB_HEADER_2 pab2{};
  pab2.byCommand1 = command1;
  pab2.byCommand2 = command2;
  pab2.wEntries = entries;
  EndianSwap(psc);
  EndianSwap(pab1);
  EndianSwap(pab2);
  const uint32_t bodyLength = Swap32(m_dwRequestBodyLength);

  // The parts fill the packet without gaps: PSC header at 0, L at 8, first PAB header at 12,
  // second at 26, end at 32.
  uint8_t bytes[kRequestPacketBytes] = {};
  WriteAt(bytes, psc);
  WriteAt(bytes + kLengthOffset, bodyLength);
  WriteAt(bytes + kPabHeader1Offset, pab1);
  WriteAt(bytes + kPabHeader2Offset, pab2);
  packet.appendLpbyte(bytes, kRequestPacketBytes);
  // With a payload of 24 the target is 8 + 24 = 32, so nothing is added; a payload of 25 would pad
  // to 40 and keep the encrypted part in whole blocks.
  AddPadding(packet, kPscHeaderBytes + RoundUpToBlock(m_dwRequestPayloadLength), packet.getDword());
  // The password bytes of a plain request travel masked; wipe the copy.
  std::memset(bytes, 0, sizeof bytes);
  std::memset(&pab1, 0, sizeof pab1);

  // Everything after the PSC header travels encrypted.
  if (m_bEncrypt)
    m_BlowFish.EncryptData(packet.getLpbyte() + kPscHeaderBytes, packet.getDword() - kPscHeaderBytes);
  return true;
}

// Checks run from the outside in, each making the next read possible. An encrypted payload is
// decrypted in place, so this must run only once per reply.
VGullhaven::ExchangeResult VGullhaven::CheckReply(uint8_t command1, uint8_t command2, ReplyKind kind) {
  const uint32_t size = m_ReplyData.getDword();
  if (size < kPscHeaderBytes) {
    SetStatus(E_STATUS_NO_REPLY);
    return ExchangeResult::NoReply;
  }
  uint8_t *data = m_ReplyData.getLpbyte();
  _PSC_HEADER psc = ReadAt<_PSC_HEADER>(data);
  EndianSwap(psc);
  // The status is stored before the length and command checks, so Rejected can come with a zero
  // status; code that needs the data must look at the result too.
  SetStatus(static_cast<E_STATUS>(psc.wStatus));
  if (psc.wStatus != 0) return ExchangeResult::Rejected;

  // The payload must be as long as the reply kind needs and lie wholly in
  // what arrived.
  const uint64_t payload = psc.dwPayloadLength;
  const uint32_t minPayload = kind == ReplyKind::Entries ? kMinEntriesPayload : kMinInfoPayload;
  if (payload < minPayload || kPscHeaderBytes + payload > size) return ExchangeResult::Rejected;
  // The PSC header arrives in clear, which is why status and payload length can be read first; L
  // and the PAB headers are readable only after this step.
  if (m_bEncrypt) m_BlowFish.DecryptData(data + kPscHeaderBytes, static_cast<size_t>(payload));

  // L counts the bytes after its own field; they lie inside the payload.
  const uint32_t length = Swap32(ReadAt<uint32_t>(data + kLengthOffset));
  const bool lengthOk = kind == ReplyKind::Entries ? length >= kMinEntriesLength : length == kInfoLength;
  // The 4 is L's own field: an info reply with L = 24 needs a payload of at least 28.
  if (!lengthOk || uint64_t{length} + 4 > payload) return ExchangeResult::Rejected;
  const _PAB_HEADER_2 pab2 = ReadAt<_PAB_HEADER_2>(data + kPabHeader2Offset);
  // The reply must repeat the command sent, so an answer to another command is not read as this
  // one. Both are single bytes and need no swap.
  if (pab2.byCommand1 != command1 || pab2.byCommand2 != command2) return ExchangeResult::Rejected;
  return ExchangeResult::Accepted;
}

SharedPtr<FAX_RECIPIENT> VGullhaven::MakeRecipient(const _DEVICE_FAX_RECORD &record) {
  auto recipient = std::make_shared<FAX_RECIPIENT>();
  recipient->dwEntryNumber = record.wEntryNumber;

  // Each text ends at its NUL or at the end of its field.
  const auto text = [](const char *field, size_t capacity) {
    const void *nul = std::memchr(field, 0, capacity);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - field) : capacity;
    return CVString::FromAnsi(std::string_view(field, length));
  };
  // Cut to capacity - 1 units, never between the halves of a surrogate pair.
  const auto copy = [](WCHAR *field, size_t capacity, const CVString &value) {
    std::u16string_view units = value.Str();
    if (units.size() > capacity - 1) {
      units = units.substr(0, capacity - 1);
      if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.remove_suffix(1);
    }
    v2util::CopyToField(v2util::AsUtf16(field), capacity, units);
  };
  copy(recipient->szName, std::size(recipient->szName), text(record.szName, sizeof record.szName));
  CVString number = text(record.szFaxNumber, sizeof record.szFaxNumber);
  number.Replace(u'-', u',');
  copy(recipient->szFaxNumber, std::size(recipient->szFaxNumber), number);
  recipient->dwSource = kRecipientSource;
  return recipient;
}
