// VGullhaven: construction, the public operations (password question and
// check, the address book), the two-step retrieval and one exchange.
#include <v2coms/vgullhaven.h>

#include "vgullhaven_internal.h"

#include <v2util/number.h>

#include <platform/settings.h>

#include <algorithm>
#include <cstring>

using namespace gullhaven;

// Both counts start at -1, meaning not known, which keeps an empty book's 0 apart from a book
// never read. The two request lengths are fixed here and used again for each packet. When
// encryption is on, a missing or malformed key, or an exception while reading it, does not fail
// construction; it shows up later, when BuildRequestPacket finds the cipher unkeyed and refuses.
VGullhaven::VGullhaven(const CVString &deviceAddress, bool encrypt)
    : m_strDeviceAddress(deviceAddress),
      m_nEntryCount(-1),
      m_nEntriesReturned(-1),
      m_bEncrypt(encrypt),
      m_eStatus(E_STATUS_NO_REPLY),
      m_dwRequestBodyLength(kPabHeadersBytes),
      m_dwRequestPayloadLength(kRequestPayloadBytes),
      m_bPasswordUnusable(false) {
  if (!m_bEncrypt) return;
  // Without the key the cipher stays unkeyed and no request is sent.
  try {
    std::optional<std::vector<uint8_t>> key =
        ReadSecretBytes(platform::kSettingAbookPacketKey, kPacketKeyBytes);
    if (key) {
      m_BlowFish.SetPassword(*key);
      WipeBytes(*key);
    }
  } catch (...) {
  }
}

VGullhaven::VGullhaven(const VGullhaven &other) = default;
VGullhaven &VGullhaven::operator=(const VGullhaven &other) = default;

VGullhaven::~VGullhaven() {
  ForgetPassword();
}

void VGullhaven::ForgetPassword() {
  // The password bytes are a secret of the user's: overwritten, not just dropped.
  if (!m_PasswordBytes.isEmpty()) std::memset(m_PasswordBytes.getLpbyte(), 0, m_PasswordBytes.getDword());
  m_PasswordBytes.Empty();
  m_bPasswordUnusable = false;
}

bool VGullhaven::IsReady() const {
  return !m_strDeviceAddress.IsBlank();
}

// One full round trip: build, post, cut out the binary part, check. Status and reply data are
// reset first, so an early return leaves E_STATUS_NO_REPLY and no bytes of the previous answer.
// Resetting m_ReplyData also ends the life of any record pointer an earlier entries exchange
// handed out.
VGullhaven::ExchangeResult VGullhaven::RunExchange(uint8_t command1, uint8_t command2, uint16_t entries,
                                                   bool withPassword, ReplyKind kind) {
  SetStatus(E_STATUS_NO_REPLY);
  m_ReplyData.Empty();
  ByteBuffer packet;
  if (!BuildRequestPacket(command1, command2, entries, withPassword, packet)) return ExchangeResult::NotSent;
  ByteBuffer reply;
  if (!PostDataToServer(packet, reply)) return ExchangeResult::NoReply;
  if (!GetByteBufferFromResponse(reply, m_ReplyData)) return ExchangeResult::NoReply;
  return CheckReply(command1, command2, kind);
}

void VGullhaven::GetNumberOfFaxEntriesFromDevice() {
  // Both counts go back to unknown before sending, so a failed exchange cannot leave numbers from
  // an earlier one.
  m_nEntryCount = -1;
  m_nEntriesReturned = -1;
  if (RunExchange(kCountCommand[0], kCountCommand[1], 0, true, ReplyKind::Count) != ExchangeResult::Accepted)
    return;
  TakeCountReply();
}

void VGullhaven::TakeCountReply() {
  // An accepted count reply holds at least the PSC header and 28 bytes.
  if (m_ReplyData.getDword() < kReplyDataOffset + sizeof(_SPEC_INFO)) return;
  _SPEC_INFO info;
  std::memcpy(&info, m_ReplyData.getLpbyte() + kReplyDataOffset, sizeof info);
  EndianSwap(info);
  m_nEntryCount = info.wValue;
}

// Two exchanges: the first learns how many entries there are, the second asks for that many. The
// result points into m_ReplyData, is owned by this object and is valid only until the next
// exchange.
const VGullhaven::_DEVICE_FAX_RECORD *VGullhaven::GetAllDeviceFaxAddressEntries() {
  GetNumberOfFaxEntriesFromDevice();
  // Without the -1 test, an unknown count would be masked below to 65535 and requested as such.
  if (GetStatus() != E_STATUS_SUCCESS || m_nEntryCount == -1) return nullptr;
  const uint16_t asked = static_cast<uint16_t>(m_nEntryCount & 0xFFFF);
  if (RunExchange(kEntriesCommand[0], kEntriesCommand[1], asked, true, ReplyKind::Entries) !=
      ExchangeResult::Accepted) {
    return nullptr;
  }

  return TakeEntriesReply();
}

const VGullhaven::_DEVICE_FAX_RECORD *VGullhaven::TakeEntriesReply() {
  // N whole records after the headers, inside L and inside the payload.
  const uint32_t size = m_ReplyData.getDword();
  if (size < kReplyDataOffset) return nullptr;
  uint8_t *data = m_ReplyData.getLpbyte();
  // The number of records comes from the reply's own header, not from the number asked for.
  // CheckReply has decrypted these bytes in place but left them big-endian, hence the ReadBig
  // calls.
  const uint64_t count = ReadBig16(data + kReplyCountOffset);
  const uint64_t length = ReadBig32(data + kLengthOffset);
  const uint64_t payload = ReadBig32(data + 4);
  const uint64_t recordBytes = count * sizeof(_DEVICE_FAX_RECORD);
  // L covers the 20 header bytes as well as the records, so three records need L to be at least 20
  // plus three record sizes.
  if (length < recordBytes + kPabHeadersBytes) return nullptr;
  // Record offsets count from the packet start while the payload length counts from after the PSC
  // header, so those 8 bytes are added. The sums are 64-bit and cannot wrap.
  if (kReplyDataOffset + recordBytes > kPscHeaderBytes + payload || kReplyDataOffset + recordBytes > size) {
    return nullptr;
  }

  // The entry numbers in host order, in place.
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t *at = data + kReplyDataOffset + i * sizeof(_DEVICE_FAX_RECORD);
    _DEVICE_FAX_RECORD record;
    std::memcpy(&record, at, sizeof record);
    EndianSwap(record);
    // This changes m_ReplyData itself, so it must run once per reply: on a little-endian host a
    // second pass would turn the numbers back.
    std::memcpy(at, &record, sizeof record);
  }
  m_nEntriesReturned = static_cast<int32_t>(count);
  return reinterpret_cast<const _DEVICE_FAX_RECORD *>(data + kReplyDataOffset);
}

void VGullhaven::AppendRecipients(const _DEVICE_FAX_RECORD *records,
                                  std::vector<SharedPtr<FAX_RECIPIENT>> &recipients) const {
  if (records == nullptr || m_nEntriesReturned < 1) return;
  const size_t used = std::min(static_cast<size_t>(m_nEntriesReturned), kMaxRecipients);
  // Read through bytes: the records lie unaligned inside the reply.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(records);
  recipients.reserve(recipients.size() + used);
  for (size_t i = 0; i < used; ++i) {
    _DEVICE_FAX_RECORD record;
    std::memcpy(&record, bytes + i * sizeof record, sizeof record);
    recipients.push_back(MakeRecipient(record));
  }
}

VGullhaven::E_STATUS VGullhaven::GetDeviceFaxAddressBook(std::vector<SharedPtr<FAX_RECIPIENT>> &recipients) {
  try {
    recipients.clear();
    if (!IsReady()) return GetStatus();
    const _DEVICE_FAX_RECORD *records = GetAllDeviceFaxAddressEntries();
    if (records == nullptr || m_nEntriesReturned < 1) return GetStatus();
    // At most kMaxRecipients; the rest are dropped.
    AppendRecipients(records, recipients);
    return GetStatus();
  } catch (...) {
    // A list filled only in part is discarded, so the caller sees no half-read book.
    recipients.clear();
    SetStatus(E_STATUS_NO_REPLY);
    return GetStatus();
  }
}

// The query goes out without a password. False also covers a request that was not sent or not
// answered; GetStatus tells that apart from a device that needs none.
bool VGullhaven::IsPasswordRequired() {
  try {
    const ExchangeResult result =
        RunExchange(kPasswordCommand[0], kPasswordCommand[1], 0, false, ReplyKind::Password);
    switch (result) {
      case ExchangeResult::NotSent:
      case ExchangeResult::NoReply:
        return false;
      case ExchangeResult::Rejected:
        // A device that answers with an error is taken as asking for one.
        return true;
      case ExchangeResult::Accepted:
        // CheckReply has ensured at least 36 bytes here, so offset 33 exists.
        return m_ReplyData.getAt(kReplyDataOffset + 1) == 1;
    }
    return false;
  } catch (...) {
    SetStatus(E_STATUS_NO_REPLY);
    return false;
  }
}

void VGullhaven::SetPassword(const CVString &password) {
  try {
    ForgetPassword();
    const uint32_t value = static_cast<uint32_t>(Number(password, false).GetLongValue(0.499999));
    // Most significant byte first, whatever the host order: a value of 1234 (0x4D2) becomes 00 00
    // 04 D2.
    uint8_t bytes[kPasswordBytes] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                     static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    // An encrypted packet carries the bytes as they are; a plain one masked.
    if (!m_bEncrypt) {
      std::optional<std::vector<uint8_t>> mask =
          ReadSecretBytes(platform::kSettingAbookPasswordMask, kPasswordBytes);
      if (!mask) {
        // This flag makes BuildRequestPacket refuse a request that wants the password; an empty
        // buffer alone would let it go out as if none had been set.
        m_bPasswordUnusable = true;
        std::memset(bytes, 0, sizeof bytes);
        return;
      }
      for (size_t i = 0; i < kPasswordBytes; ++i) bytes[i] ^= (*mask)[i];
      WipeBytes(*mask);
    }
    m_PasswordBytes.setWithLpbyte(bytes, sizeof bytes);
    std::memset(bytes, 0, sizeof bytes);
  } catch (...) {
    ForgetPassword();
    m_bPasswordUnusable = true;
  }
}

// Tries the password on a count request. It replaces any password set before and forgets this one
// afterwards, so SetPassword must be called again before reading the address book.
bool VGullhaven::IsPasswordValid(const CVString &password) {
  try {
    SetPassword(password);
    GetNumberOfFaxEntriesFromDevice();
    ForgetPassword();
    return GetStatus() == E_STATUS_SUCCESS;
  } catch (...) {
    ForgetPassword();
    SetStatus(E_STATUS_NO_REPLY);
    return false;
  }
}
