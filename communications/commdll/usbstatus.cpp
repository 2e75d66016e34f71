// USBStatus: the packet protocol of the status channel (requests cut into
// packets, responses read packet by packet into memory or a file) and the
// texts of its result codes.
#include <v2coms/usbstatus.h>

#include "usbutilities_internal.h"

#include <platform/errno_map.h>
#include <v2util/bytebuffer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Returns null for a code that is not one of the library's own, which sends USBStatusErrorText on
// to the system's message.
const char16_t *LibraryText(int code) {
  switch (static_cast<USBStatusResult>(code)) {
    case USBSTATUS_OK:
      return u"The operation completed successfully.";
    case USBSTATUS_ERR_PORT_NOT_FOUND:
      return u"No USB printer matches the port name.";
    case USBSTATUS_ERR_NO_MEMORY:
      return u"There is not enough memory for the status packet.";
    case USBSTATUS_ERR_READ:
      return u"Reading the printer's status response failed.";
    case USBSTATUS_ERR_BAD_HEADER:
      return u"The printer's status packet has an invalid header.";
    case USBSTATUS_ERR_TOO_LARGE:
      return u"The printer's status response is too large.";
    case USBSTATUS_ERR_WRITE:
      return u"Writing the status request to the printer failed.";
    case USBSTATUS_ERR_NOT_CONNECTED:
      return u"The printer's status channel is not open, or the output file cannot be written.";
    case USBSTATUS_ERR_SETUPAPI:
      return u"USB enumeration is not available on this system.";
  }
  return nullptr;
}

// High byte first, whatever the host's byte order: 0x1234 is stored as 0x12, 0x34. GetWord is the
// inverse.
void PutWord(uint8_t *at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

uint16_t GetWord(const uint8_t *at) {
  return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// Fills ten bytes, which must be there at packet: four single bytes, then three words at offsets
// 4, 6 and 8. length counts the payload without the header. ReadHeader takes responses apart by
// the same layout.
void PutHeader(uint8_t *packet, bool last, uint16_t length, uint16_t requestType) {
  packet[0] = USBStatus::kSignature;
  packet[1] = USBStatus::kVersion;
  packet[2] = last ? 1 : 0;
  packet[3] = 0;  // kind
  PutWord(packet + 4, length);
  PutWord(packet + 6, 1);
  PutWord(packet + 8, requestType);
}

void Diagnostic(const char *line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// The request text as sent: 8-bit, cut to kMaxXmlRequestBytes without
// splitting a character.
std::string XmlRequestBytes(const char16_t *request) {
  // The tags are added before the size is tested, so their 21 bytes count towards the limit.
  std::string text = "<soap-env>" + CVString(request).GetAsMultiByte(kCodePageAnsi) + "</soap-env>";
  if (text.size() > USBStatus::kMaxXmlRequestBytes) {
    // text[cut] is the first byte to be dropped. If it has the form 10xxxxxx it continues a UTF-8
    // character, so cut moves back to that character's lead byte and the whole character goes.
    // With C3 A9 across the limit, cut steps from A9 to C3.
    size_t cut = USBStatus::kMaxXmlRequestBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// Lets the early returns of RequestXMLToFile close the file without a call of their own.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Codes are of two kinds in one int: USBStatusResult values, and system error numbers that
// FindStatusEndPointFromPrinterPort passes through from the enumeration. The library's own texts
// are tried first.
CVString USBStatusErrorText(int code) {
  if (const char16_t *text = LibraryText(code)) return text;
  return usb_detail::Text(platform::SystemMessageText(static_cast<uint32_t>(code)));
}

USBStatusPipe::~USBStatusPipe() = default;

USBStatus::USBStatus() : m_hSetupApi(usb_detail::OpenSetupApi()) {}

// A copy shares the pipes with its source, since they are held by shared pointers; traffic on one
// object is traffic on the other's channel.
USBStatus::USBStatus(const USBStatus &other) = default;

USBStatus &USBStatus::operator=(const USBStatus &other) = default;

USBStatus::~USBStatus() = default;

void USBStatus::AttachPipes(std::shared_ptr<USBStatusPipe> request, std::shared_ptr<USBStatusPipe> response) {
  m_hRequestPipe = std::move(request);
  m_hResponsePipe = std::move(response);
}

// Zero is raised to 1. ReadExact clamps its wait between 1 and the I/O time-out, and std::clamp
// needs an upper bound no smaller than the lower.
void USBStatus::SetTimeouts(unsigned ioMilliseconds, unsigned exchangeMilliseconds) {
  m_uIoTimeoutMilliseconds = std::max(1u, ioMilliseconds);
  m_uExchangeTimeoutMilliseconds = std::max(1u, exchangeMilliseconds);
}

// Sends the bytes as one or more packets, each with its own header. A failure part of the way
// through leaves the earlier packets sent; nothing is taken back or retried.
int USBStatus::WriteRequest(USBStatusPipe *pipe, const uint8_t *bytes, uint32_t length, uint16_t requestType,
                            int unused) {
  (void)unused;
  // An empty request counts as success and sends no packet, not even a header.
  if (length == 0) return USBSTATUS_OK;
  const bool packetize = length > kMaxRequestPayload;
  if (packetize) Diagnostic("writeRequest: we need to packetize the data.\n");
  // One buffer, sized for the largest packet, is reused for all of them. A request one byte over
  // kMaxRequestPayload goes out as a full packet and then a packet of one byte that carries the
  // last flag.
  const uint32_t largest = packetize ? kMaxRequestPayload : length;
  const std::unique_ptr<uint8_t[]> packet(new (std::nothrow) uint8_t[kHeaderBytes + largest]);
  if (!packet) {
    Diagnostic("writeRequest: Failed to malloc packet.\n");
    return USBSTATUS_ERR_NO_MEMORY;
  }
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t chunk = std::min(length - offset, kMaxRequestPayload);
    const bool last = offset + chunk == length;
    PutHeader(packet.get(), last, static_cast<uint16_t>(chunk), requestType);
    std::memcpy(packet.get() + kHeaderBytes, bytes + offset, chunk);
    if (!pipe || !bytes || !pipe->Write(packet.get(), kHeaderBytes + chunk, m_uIoTimeoutMilliseconds)) {
      Diagnostic("writeRequest: Failed to write data to the printer\n");
      return USBSTATUS_ERR_WRITE;
    }
    offset += chunk;
  }
  return USBSTATUS_OK;
}

// Fills the whole buffer or fails; bytes already taken from the pipe are then lost to later reads.
// SendXmlRequest must have set m_tResponseDeadline first. A size of 0 succeeds without touching
// the pipe.
int USBStatus::ReadExact(USBStatusPipe *pipe, uint8_t *buffer, size_t size) {
  if (!pipe) return USBSTATUS_ERR_READ;
  size_t got = 0;
  while (got < size) {
    // Each read waits at most the I/O time-out, and all of them together
    // end at the response deadline, so a printer that trickles cannot
    // hold the caller for longer.
    const auto now = Clock::now();
    if (now >= m_tResponseDeadline) return USBSTATUS_ERR_READ;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_tResponseDeadline - now).count();
    // The cast to milliseconds rounds down, so 0.4 ms left would give 0; the lower bound makes it
    // 1. With an I/O time-out of 1000, 250 ms left waits 250 and 5000 ms left waits 1000.
    const unsigned wait = static_cast<unsigned>(std::clamp<long long>(left, 1, m_uIoTimeoutMilliseconds));
    const int64_t count = pipe->Read(buffer + got, size - got, wait);
    // A read of nothing ends the response instead of being tried again. A count above what was
    // asked for is refused before it can push got past size.
    if (count <= 0 || static_cast<uint64_t>(count) > size - got) return USBSTATUS_ERR_READ;
    got += static_cast<size_t>(count);
  }
  return USBSTATUS_OK;
}

// Reads and checks one header, leaving the pipe at the first payload byte. The caller must read
// exactly header.length bytes before the next call, or payload would be taken for a header.
int USBStatus::ReadHeader(USBStatusPipe *pipe, packetheader &header) {
  uint8_t raw[kHeaderBytes];
  if (const int result = ReadExact(pipe, raw, sizeof raw); result != USBSTATUS_OK) return result;
  header.signature = raw[0];
  header.version = raw[1];
  header.lastPacket = raw[2];
  header.kind = raw[3];
  header.length = GetWord(raw + 4);
  header.constant = GetWord(raw + 6);
  header.requestType = GetWord(raw + 8);
  // length, constant and requestType are not judged here; bounding the length is up to the caller.
  if (header.signature != kSignature || header.version != kVersion || header.lastPacket > 1 ||
      header.kind > 2) {
    return USBSTATUS_ERR_BAD_HEADER;
  }
  return USBSTATUS_OK;
}

int USBStatus::SendXmlRequest(const char16_t *request) {
  const std::string text = XmlRequestBytes(request);
  const int result = WriteRequest(m_hRequestPipe.get(), reinterpret_cast<const uint8_t *>(text.data()),
                                  static_cast<uint32_t>(text.size()), kRequestTypeXml, 0);
  // The clock starts once the request is written, so a slow send does not use up the time for the
  // response. The deadline covers all packets of the response together.
  m_tResponseDeadline = Clock::now() + std::chrono::milliseconds(m_uExchangeTimeoutMilliseconds);
  return result;
}

// capacity goes in as the room in output, in char16_t units, and comes back as the room needed,
// terminator included. It is left alone when the exchange fails before the last packet.
int USBStatus::RequestXML(const char16_t *request, char16_t *output, int *capacity) {
  if (!IsConnected()) return USBSTATUS_ERR_NOT_CONNECTED;
  // Tested before sending, so that no response is left waiting in the pipe unread.
  if (!capacity) return USBSTATUS_ERR_TOO_LARGE;
  if (const int result = SendXmlRequest(request); result != USBSTATUS_OK) return result;

  // The response's packets, joined.
  ByteBuffer response;
  response.setMaxBytes(kMaxResponseBytes);
  for (uint32_t packets = 0;; ++packets) {
    // Packets may be empty and add nothing to the size, so a byte limit alone would not end a
    // stream of them.
    if (packets == kMaxResponsePackets) return USBSTATUS_ERR_TOO_LARGE;
    packetheader header{};
    if (const int result = ReadHeader(m_hResponsePipe.get(), header); result != USBSTATUS_OK) return result;
    const uint32_t before = response.getDword();
    if (header.length > 0) {
      if (!response.setSize(before + header.length)) return USBSTATUS_ERR_NO_MEMORY;
      // The buffer's address is fetched after setSize, because growing may move the data; before
      // marks where this packet's payload begins.
      const int result = ReadExact(m_hResponsePipe.get(), response.getLpbyte() + before, header.length);
      if (result != USBSTATUS_OK) return result;
    }
    if (header.lastPacket == 1) break;
  }

  // The caller learns the size it needs whether or not the text fits.
  const uint32_t n = response.getDword();
  // A null output asks for the size: the result is USBSTATUS_ERR_TOO_LARGE with capacity filled
  // in. The response is not kept, so the next call sends the request again.
  const int available = output ? *capacity : 0;
  *capacity = static_cast<int>(n + 1);
  // A response of 99 bytes needs 100 units: room for 100 passes, room for 99 does not.
  if (available <= 0 || n >= static_cast<uint32_t>(available)) return USBSTATUS_ERR_TOO_LARGE;
  // Widening never makes more units than bytes; the text ends at the
  // response's first zero byte, as the C library's conversion does.
  const CVString text = response.getAsStringValueFromAnsiBuffer();
  const size_t units = std::min<size_t>(static_cast<size_t>(text.GetLength()), n);
  std::copy_n(text.GetString(), units, output);
  output[units] = 0;
  // In bounds because n is below available. When the text came out shorter than n, this ends the
  // full reported length as well.
  output[n] = 0;
  return USBSTATUS_OK;
}

int USBStatus::RequestXMLToFile(const char16_t *request, const char16_t *fileName) {
  if (!IsConnected()) return USBSTATUS_ERR_NOT_CONNECTED;
  // Without a name no file can be made: do not ask for a response that
  // could not be stored.
  if (!fileName || !*fileName) return USBSTATUS_ERR_NOT_CONNECTED;
  if (const int result = SendXmlRequest(request); result != USBSTATUS_OK) return result;
  // Opening with "wb" empties an existing file, so it waits until the request has gone out; a
  // failed send leaves the old content in place.
  UniqueFile file(std::fopen(v2util::Narrow(fileName).c_str(), "wb"));
  if (!file) return USBSTATUS_ERR_NOT_CONNECTED;

  uint8_t payload[kMaxFilePayload];
  uint64_t total = 0;
  for (uint32_t packets = 0;; ++packets) {
    if (packets == kMaxResponsePackets) return USBSTATUS_ERR_TOO_LARGE;
    packetheader header{};
    if (const int result = ReadHeader(m_hResponsePipe.get(), header); result != USBSTATUS_OK) return result;
    // payload has a fixed size, so the length must be checked before ReadExact fills it. The total
    // is checked before the read too, so a packet that would pass the file limit is not stored.
    if (header.length > kMaxFilePayload) return USBSTATUS_ERR_TOO_LARGE;
    total += header.length;
    if (total > kMaxResponseFileBytes) return USBSTATUS_ERR_TOO_LARGE;
    if (const int result = ReadExact(m_hResponsePipe.get(), payload, header.length); result != USBSTATUS_OK) {
      return result;
    }
    // Each packet is on disk before the next is read, so a failure later
    // leaves what came before it.
    if (header.length > 0 && (std::fwrite(payload, 1, header.length, file.get()) != header.length ||
                              std::fflush(file.get()) != 0)) {
      return USBSTATUS_ERR_NOT_CONNECTED;
    }
    if (header.lastPacket == 1) break;
  }
  // Ownership is released so that the file is closed once, here, where the result of fclose can
  // still turn a late write error into a failure.
  std::FILE *raw = file.release();
  return std::fclose(raw) == 0 ? USBSTATUS_OK : USBSTATUS_ERR_NOT_CONNECTED;
}
