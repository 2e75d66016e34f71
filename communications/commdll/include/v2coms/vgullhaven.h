// VGullhaven: the client of a multifunction printer's fax address-book
// service. Binary command packets travel to the device's "/aio-svc/abook"
// web service inside a SOAP 1.2 message with an MTOM attachment; the
// device's speed-dial records come back as FAX_RECIPIENT records.
#pragma once

#include <v2coms/export.h>
#include <v2util/blowfish.h>
#include <v2util/bytebuffer.h>
#include <v2util/cvstring.h>
#include <v2util/sharedptr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One fax recipient as the driver's fax user interface takes it. Made
// zeroed; the texts are NUL-terminated UTF-16 and never fill their field.
struct FAX_RECIPIENT {
  uint32_t dwEntryNumber;  // the device's speed-dial entry number
  WCHAR szName[32];        // at most 31 characters
  WCHAR szFaxNumber[47];   // at most 46 characters; the device's pauses ("-") as ","
  uint32_t dwSource;       // VGullhaven::kRecipientSource for every recipient read from a device
};
static_assert(sizeof(FAX_RECIPIENT) == 168, "FAX_RECIPIENT layout");

class VGullhavenTestPeer;

// Reads the fax address book of one device. An instance is used by one
// thread at a time (it has no lock); separate instances share nothing.
// Each exchange with the device blocks for at most 30 seconds per protocol
// tried (HTTPS or HTTP, the one that last worked for the device first).
// Nothing throws out of the class: every failure is a status (GetStatus) or
// a false result. No error-store code is set.
//
// Secrets: with encryption on, the packet key comes from the setting
// "abook.packet_key" (7 bytes in hexadecimal); a password with encryption
// off is masked with "abook.password_mask" (4 bytes in hexadecimal). When
// the one that is needed is missing or malformed, nothing is sent and the
// status is E_STATUS_NO_REPLY.
class V2COMS_API VGullhaven {
 public:
  // The device's 16-bit status word of the last exchange: 0 success,
  // 0xFF00 no usable reply (also after construction and while an exchange
  // runs); any other value is the device's own error status, unchanged.
  enum E_STATUS : uint32_t {
    E_STATUS_SUCCESS = 0,
    E_STATUS_NO_REPLY = 0xFF00,
  };

  // Records beyond this many are dropped from an address book.
  static constexpr size_t kMaxRecipients = 200;
  // The source marker of every recipient made here.
  static constexpr uint32_t kRecipientSource = 10645;
  // The request time limit of each exchange.
  static constexpr uint32_t kRequestTimeoutMs = 30000;

  // deviceAddress: host name or IP address of the device. encrypt: packets
  // after their first 8 bytes are Blowfish-encrypted with the packet key.
  VGullhaven(const CVString &deviceAddress, bool encrypt);
  // Copies carry every field, the cipher keyed as the source's.
  VGullhaven(const VGullhaven &other);
  VGullhaven &operator=(const VGullhaven &other);
  ~VGullhaven();

  // The status of the last exchange (see E_STATUS).
  E_STATUS GetStatus() const { return m_eStatus; }
  // The device address is not blank.
  bool IsReady() const;

  // Asks the device whether reading its address book needs a password.
  // False when nothing could be sent or no reply arrived; otherwise the
  // device's answer, and true for a reply that fails a check (a device
  // that answers with an error status is taken as asking for a password).
  bool IsPasswordRequired();
  // Sets the numeric password (decimal text, rounded to the nearest
  // integer; text that is not a number gives the value -1) that the
  // following count and entries requests carry. It stays set until the
  // next SetPassword or IsPasswordValid.
  void SetPassword(const CVString &password);
  // Sets password, asks the device for its entry count with it and forgets
  // it again; true when the device answered with status 0. Call
  // SetPassword again before GetDeviceFaxAddressBook to use it.
  bool IsPasswordValid(const CVString &password);
  // Empties recipients, then reads the device's entry count and all its
  // entries and appends up to kMaxRecipients of them, in the device's
  // order. Returns the status: 0 after a successful retrieval (also with
  // no entries), 0xFF00 for a blank address or no usable reply, or the
  // device's error status.
  E_STATUS GetDeviceFaxAddressBook(std::vector<SharedPtr<FAX_RECIPIENT>> &recipients);

 private:
  friend class VGullhavenTestPeer;

#pragma pack(push, 1)
  // The first 8 bytes of every packet, never encrypted.
  struct _PSC_HEADER {
    uint8_t byVersion;         // request: 0; reply: not checked
    uint8_t byType;            // request: 0xD0; reply: not checked
    uint16_t wStatus;          // request: 1 when encrypted; reply: the device's status word
    uint32_t dwPayloadLength;  // the bytes after this header, a multiple of 8 in requests
  };
  struct _PAB_HEADER_1 {
    uint16_t wVersion;       // 1
    uint8_t bySubVersion;    // 1
    uint8_t byReserved;      // 0
    uint16_t wPasswordType;  // 2 when a password follows, else 0
    uint8_t abyPassword[4];  // the password bytes, or 0
    uint32_t dwReserved;     // 0
  };
  struct _PAB_HEADER_2 {
    uint8_t byCommand1;
    uint8_t byCommand2;
    uint16_t wReserved;  // 0
    uint16_t wEntries;   // entries asked for (request) or returned (reply)
  };
  // After the headers of a count or password reply.
  struct _SPEC_INFO {
    uint16_t wValue;  // count reply: the number of entries; password reply: low byte 1 = required
    uint16_t wReserved;
  };
  struct _DEVICE_FAX_RECORD {
    uint16_t wEntryNumber;
    char szName[34];       // NUL-terminated, or ending at the field's end
    char szFaxNumber[54];  // the same; pauses written as "-"
  };
  // The device's group record: this header, then wMemberCount 2-byte
  // member entry numbers. No request here asks for groups.
  struct _DEVICE_FAX_GROUP {
    uint16_t wEntryNumber;
    char szName[34];
    uint16_t wMemberCount;
  };
#pragma pack(pop)
  static_assert(sizeof(_PSC_HEADER) == 8 && sizeof(_PAB_HEADER_1) == 14 && sizeof(_PAB_HEADER_2) == 6 &&
                    sizeof(_SPEC_INFO) == 4 && sizeof(_DEVICE_FAX_RECORD) == 90 &&
                    sizeof(_DEVICE_FAX_GROUP) == 38,
                "device packet layouts");

  // Which reply an exchange expects; it chooses the length checks.
  enum class ReplyKind { Count, Entries, Password };
  // How an exchange ended.
  enum class ExchangeResult {
    NotSent,   // a secret was missing or the request could not be built
    NoReply,   // transport failure, HTTP error, or fewer than 8 reply bytes
    Rejected,  // a device error status, or a reply that failed a check
    Accepted,  // every check passed; the reply data is decrypted
  };

  void SetStatus(E_STATUS status) {
    m_eStatus = status;
  }
  // Overwrites and drops the password bytes.
  void ForgetPassword();

  // The count request; on success m_nEntryCount holds the device's count.
  void GetNumberOfFaxEntriesFromDevice();
  // m_nEntryCount from the accepted count reply in m_ReplyData.
  void TakeCountReply();
  // The entries request for m_nEntryCount entries: the first record inside
  // m_ReplyData (entry numbers already in host order), m_nEntriesReturned
  // of them, valid until the next exchange; null on any failure.
  const _DEVICE_FAX_RECORD *GetAllDeviceFaxAddressEntries();
  // The records of the accepted entries reply in m_ReplyData: checks that
  // N whole records lie inside L, the payload and the data, converts their
  // entry numbers in place and sets m_nEntriesReturned; null when not.
  const _DEVICE_FAX_RECORD *TakeEntriesReply();
  // Appends the recipients of the first m_nEntriesReturned records, at
  // most kMaxRecipients.
  void AppendRecipients(const _DEVICE_FAX_RECORD *records,
                        std::vector<SharedPtr<FAX_RECIPIENT>> &recipients) const;
  // One exchange: status 0xFF00, build and send the packet, cut out and
  // check the reply (lengths, command bytes), decrypting it when on.
  [[nodiscard]] ExchangeResult RunExchange(uint8_t command1, uint8_t command2, uint16_t entries,
                                           bool withPassword, ReplyKind kind);
  // The 32-byte command packet, encrypted when on; false when a secret it
  // needs is missing.
  [[nodiscard]] bool BuildRequestPacket(uint8_t command1, uint8_t command2, uint16_t entries,
                                        bool withPassword, ByteBuffer &packet) const;
  // Steps 4 to 7 of an exchange on m_ReplyData: sets the status, checks
  // and decrypts.
  [[nodiscard]] ExchangeResult CheckReply(uint8_t command1, uint8_t command2, ReplyKind kind);
  // The recipient made from one device record.
  static SharedPtr<FAX_RECIPIENT> MakeRecipient(const _DEVICE_FAX_RECORD &record);
  // Appends the zero bytes that bring currentLength up to targetLength.
  static void AddPadding(ByteBuffer &buffer, uint32_t targetLength, uint32_t currentLength);

  // Between the device's byte order (big-endian) and the host's, in place.
  static void EndianSwap(_PSC_HEADER &header);
  static void EndianSwap(_PAB_HEADER_1 &header);
  static void EndianSwap(_PAB_HEADER_2 &header);
  static void EndianSwap(_SPEC_INFO &info);
  static void EndianSwap(_DEVICE_FAX_RECORD &record);
  static void EndianSwap(_DEVICE_FAX_GROUP &group);

  // The SOAP/MTOM exchange. PostDataToServer: packet out, raw HTTP reply
  // body in (emptied first); false for an empty packet (nothing is sent),
  // a transport failure, a status other than 200 or an exception.
  [[nodiscard]] bool PostDataToServer(ByteBuffer &packet, ByteBuffer &reply);
  // The multipart/related request body around packet (body emptied first);
  // false when the namespace host setting is unusable.
  [[nodiscard]] bool CreateRequestBody(ByteBuffer &packet, ByteBuffer &body) const;
  // The binary part of a multipart reply, appended to output (emptied
  // first); true when output holds bytes.
  static bool GetByteBufferFromResponse(ByteBuffer &reply, ByteBuffer &output);
  // The request's header lines (User-Agent and Content-Type).
  static CVString RequestHeaders();
  // Appends text in the ANSI code page, with its terminating 0 byte when
  // withNull is true.
  static bool AppendString(ByteBuffer &buffer, const CVString &text, bool withNull);
  static bool AppendString(ByteBuffer &buffer, const WCHAR *text, bool withNull);
  // The index of pattern in buffer, or -1: forward from start (the first
  // match at or after it), or backward (the last match that ends at or
  // before start). A 0 byte in the pattern matches any byte. A start below
  // 0 or above the buffer's length, or an empty pattern, gives -1.
  static int FindSubBuffer(const ByteBuffer &buffer, const ByteBuffer &pattern, int start, bool backward);
  static int FindSubBuffer(const ByteBuffer &buffer, const char *pattern, int start, bool backward);
  static int FindSubBuffer(const ByteBuffer &buffer, const CVString &pattern, int start, bool backward);

  CVString m_strDeviceAddress;
  int32_t m_nEntryCount;
  int32_t m_nEntriesReturned;
  ByteBuffer m_ReplyData;
  ByteBuffer m_PasswordBytes;
  BlowFish m_BlowFish;
  bool m_bEncrypt;
  E_STATUS m_eStatus;
  uint32_t m_dwRequestBodyLength;     // 20: the two PAB headers
  uint32_t m_dwRequestPayloadLength;  // 24: everything after the PSC header
  // A password was set but could not be encoded (no password mask): the
  // requests that would carry it are not sent.
  bool m_bPasswordUnusable;
};
