// AbookDevice: the listeners, the HTTP reading, the request checks
// and the device's replies.
//
// The device's cipher is OpenSSL's Blowfish block function used directly
// (its low-level interface is deprecated in OpenSSL 3 but always present),
// so the client's cipher wrapper is checked against it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "abook_device.h"

#include <openssl/blowfish.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace peers {

namespace {

// Checked before each read, so the buffered request can pass this size by less than one read
// buffer. A request still incomplete at that point is recorded as a deviation.
constexpr size_t kMaxRequestBytes = 64 * 1024;
constexpr std::chrono::milliseconds kIoTimeout{5000};
// An 8-byte PSC header and a 24-byte payload, which is three whole Blowfish blocks.
constexpr size_t kPacketBytes = 32;
// Shared by the HTTP Content-Type, the body from Mtom and the cut length of a truncated answer, so
// the three stay in step.
constexpr char kReplyBoundary[] = "uuid:0a1b2c3d-abook";
constexpr char kServicePath[] = "/aio-svc/abook";

std::string Big16(uint32_t value) {
  // The braces build the string from two single characters, so a zero byte is kept: 0x0102 gives
  // 01 02, and 5 gives 00 05. Bits above the low 16 are dropped.
  return {static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}
std::string Big32(uint32_t value) {
  return Big16(value >> 16) + Big16(value & 0xFFFF);
}
uint16_t Read16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Read32(const uint8_t *p) {
  // The high bytes are widened to unsigned before the shift; as a plain int, a first byte of 0x80
  // or more would be shifted into the sign bit.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// ECB over whole 8-byte blocks with the firmware key.
void Cipher(const std::vector<uint8_t> &key, uint8_t *data, size_t size, bool encrypt) {
  BF_KEY schedule;
  BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
  // Blocks are ciphered in place and independently. A tail shorter than 8 bytes is left as it is,
  // so callers pass whole blocks: 24 bytes are handled at offsets 0, 8 and 16.
  for (size_t at = 0; at + 8 <= size; at += 8) {
    BF_ecb_encrypt(data + at, data + at, &schedule, encrypt ? BF_ENCRYPT : BF_DECRYPT);
  }
}

// The value of header name in a request head ("" when absent), and how
// often it occurs.
std::string HeaderValue(const std::string &head, const std::string &name, int &count) {
  count = 0;
  std::string value;
  // Starting at the first line end skips the request line. The head may come with or without its
  // last line end: without it, end is npos, the last line runs to the end of the string and the
  // loop stops.
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    const size_t colon = line.find(':');
    // The prefix comparison ignores case, and the colon position makes it a match of the whole
    // name, so a longer name beginning the same way does not count.
    if (colon != std::string::npos && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
        colon == name.size()) {
      ++count;
      // With a repeated header the last value wins, so callers look at count as well. Only leading
      // spaces go; trailing ones stay and make an exact comparison fail.
      value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    }
    at = end;
  }
  return value;
}

}  // namespace

AbookDevice::AbookDevice(AbookDeviceOptions options) : m_options(std::move(options)) {}

AbookDevice::~AbookDevice() {
  // Serving ends while the members used by the connection callback still exist.
  Stop();
}

bool AbookDevice::Fail(const std::string &why) {
  m_strError = why;
  return false;
}

void AbookDevice::Deviation(const std::string &what) {
  // The mutex is not recursive, so a caller must not hold it when recording a deviation.
  std::lock_guard lock(m_mutex);
  m_vDeviations.push_back(what);
}

std::vector<AbookRequest> AbookDevice::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_vRequests;
}

std::vector<std::string> AbookDevice::Deviations() const {
  std::lock_guard lock(m_mutex);
  return m_vDeviations;
}

// The order matters: the certificates are made for the claimed address, and the listeners are
// opened on it. After a failure, whatever was already claimed is given back by Stop or the
// destructor.
bool AbookDevice::Start() {
  if (m_dir.Path().empty()) return Fail("no temporary directory");
  std::vector<int> ports = {80};
  if (m_options.https) ports.push_back(443);
  m_strAddress = ClaimLoopbackAddress(kAbookDeviceThirdOctet, ports, m_lock);
  if (m_strAddress.empty()) return Fail("no free loopback address for the device");
  if (m_options.https &&
      (!MakeTestCertificates(m_dir.Path(), m_strAddress, "v2coms abook test CA", "", m_strError) ||
       !m_tls.Load(m_dir.Path(), m_strError))) {
    return false;
  }
  // Port 80 has to be the first listener, because the callback below takes listener index 1 to
  // mean HTTPS.
  if (!m_loop.Listen(m_strAddress, 80)) return Fail("cannot listen on port 80");
  if (m_options.https && !m_loop.Listen(m_strAddress, 443)) return Fail("cannot listen on port 443");
  const bool started = m_loop.Start(kIoTimeout, [this](ServerConnection &connection, size_t listener) {
    // Counted before the TLS handshake, so a client that turns the certificate down still shows up
    // in Connections but not in Requests.
    ++m_nConnections;
    HandleConnection(connection, listener == 1);
  });
  return started || Fail("eventfd failed");
}

void AbookDevice::Stop() {
  // The loop goes first, since its connections use the TLS context and the claimed address; the
  // address is released for others last.
  m_loop.Stop();
  m_tls.Reset();
  m_lock.Release();
}

void AbookDevice::HandleConnection(ServerConnection &connection, bool secure) {
  // A client that refuses the certificate ends the handshake: no request.
  if (secure && !connection.AcceptTls(m_tls.Get())) return;

  // The head, then a body of its Content-Length, bounded in size and time.
  std::string request;
  char buffer[4096];
  size_t headEnd = std::string::npos;
  size_t wanted = std::string::npos;
  while (request.size() < kMaxRequestBytes) {
    if (headEnd == std::string::npos) {
      // The search covers the whole buffer again after each read, so a blank line split between
      // two reads is found.
      headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        int count = 0;
        const std::string length = HeaderValue(request.substr(0, headEnd), "Content-Length", count);
        // The total size to wait for: a head ending at 300 with a length of 1500 gives 1804. A
        // missing or repeated Content-Length counts as an empty body here, and Answer reports it
        // as a deviation.
        wanted = headEnd + 4 + (count == 1 ? std::strtoul(length.c_str(), nullptr, 10) : 0);
      }
    }
    // Tested before reading, because a further read after a complete request would wait for bytes
    // the client does not send.
    if (wanted != std::string::npos && request.size() >= wanted) break;
    const long n = connection.Read(buffer, sizeof buffer);
    // A read that yields nothing drops the connection without recording a request or a deviation.
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  if (headEnd == std::string::npos || request.size() < wanted) {
    Deviation("request incomplete or larger than " + std::to_string(kMaxRequestBytes) + " bytes");
    return;
  }
  // The head keeps the line end of its last header. Bytes beyond the announced length stay in the
  // body, where the Content-Length check notices them.
  const std::string answer = Answer(request.substr(0, headEnd + 2), request.substr(headEnd + 4), secure);
  // Answer has already run, so the request and its deviations are recorded even though the client
  // gets nothing.
  if (m_options.shape == AbookReplyShape::CloseWithoutAnswer) return;
  connection.WriteAll(answer);
}

std::string AbookDevice::Answer(const std::string &head, const std::string &body, bool secure) {
  const std::string refused = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  AbookRequest request;
  request.scheme = secure ? "https" : "http";
  request.body = body;
  // Comparing this count again after the checks tells whether this request added a deviation. It
  // works because connections are served one at a time.
  const size_t before = Deviations().size();

  // The request line and the two headers of the client's own.
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  if (requestLine != std::string("POST ") + kServicePath + " HTTP/1.1")
    Deviation("request line: " + requestLine);
  int count = 0;
  const std::string agent = HeaderValue(head, "User-Agent", count);
  if (count != 1 || agent != "Vimor Print Driver/" + m_options.driverVersion)
    Deviation("User-Agent: " + agent);
  const std::string type = HeaderValue(head, "Content-Type", count);
  if (count != 1 || type != AbookRequestContentType()) Deviation("Content-Type: " + type);
  const std::string length = HeaderValue(head, "Content-Length", count);
  if (count != 1 || length != std::to_string(body.size())) Deviation("Content-Length: " + length);

  // The body around exactly one 32-byte packet.
  const std::string prefix = AbookRequestBodyPrefix(m_options.namespaceHost);
  const std::string suffix = AbookRequestBodySuffix();
  // The size is compared first: once it matches, the subtraction in the last condition cannot wrap
  // and the packet lies wholly inside the body.
  if (body.size() != prefix.size() + kPacketBytes + suffix.size() ||
      body.compare(0, prefix.size(), prefix) != 0 ||
      body.compare(body.size() - suffix.size(), suffix.size(), suffix) != 0) {
    Deviation("the multipart body differs from the expected one");
    // The request is kept with scheme and body only; its decoded fields hold their defaults. The
    // lock is taken after Deviation has released it.
    std::lock_guard lock(m_mutex);
    m_vRequests.push_back(request);
    return refused;
  }
  std::vector<uint8_t> packet(body.begin() + static_cast<long>(prefix.size()),
                              body.begin() + static_cast<long>(prefix.size() + kPacketBytes));

  // The PSC header in clear; the rest decrypted when the flag says so.
  if (packet[0] != 0x00 || packet[1] != 0xD0) Deviation("PSC header bytes 0-1");
  const uint16_t flag = Read16(&packet[2]);
  if (flag > 1) Deviation("encryption flag " + std::to_string(flag));
  request.encrypted = flag == 1;
  if (Read32(&packet[4]) != 24) Deviation("payload length " + std::to_string(Read32(&packet[4])));
  // The 8-byte PSC header always travels in clear, so only the 24 bytes from offset 8 are
  // decrypted, in a copy. Without a configured key they are read as they came.
  std::vector<uint8_t> plain = packet;
  if (request.encrypted && !m_options.packetKey.empty()) Cipher(m_options.packetKey, &plain[8], 24, false);

  // The PAB headers.
  if (Read32(&plain[8]) != 20) Deviation("PAB length " + std::to_string(Read32(&plain[8])));
  // The inner length checked above is 20, the 24 payload bytes less the 4 of the length field
  // itself.
  if (Read16(&plain[12]) != 1 || plain[14] != 1 || plain[15] != 0) Deviation("PAB header 1 version bytes");
  const uint16_t passwordType = Read16(&plain[16]);
  // Taken after decryption but before unmasking, so a test can see the masked form of a plain
  // packet.
  std::memcpy(request.rawPassword, &plain[18], 4);
  if (passwordType != 0 && passwordType != 2) Deviation("password type " + std::to_string(passwordType));
  request.passwordPresent = passwordType == 2;
  if (!request.passwordPresent && Read32(&plain[18]) != 0) Deviation("password bytes without a password");
  uint8_t value[4];
  for (size_t i = 0; i < 4; ++i) {
    // Only a plain packet with a mask of exactly four bytes is unmasked; otherwise the zero mask
    // leaves the byte alone. With mask byte 0x5A, a sent 0x5B becomes 0x01.
    const uint8_t mask =
        (!request.encrypted && m_options.passwordMask.size() == 4) ? m_options.passwordMask[i] : 0;
    value[i] = plain[18 + i] ^ mask;
  }
  // Big-endian like the other numbers: 00 00 04 D2 is the password 1234.
  request.password = Read32(value);
  if (Read32(&plain[22]) != 0) Deviation("PAB header 1 reserved bytes");
  request.command1 = plain[26];
  request.command2 = plain[27];
  if (Read16(&plain[28]) != 0) Deviation("PAB header 2 reserved bytes");
  request.entriesAsked = Read16(&plain[30]);

  // The commands are told apart by both bytes: 0/3 asks for the count, 1/3 for the entries, 1/7
  // whether a password is set.
  const bool count03 = request.command1 == 0 && request.command2 == 3;
  const bool entries13 = request.command1 == 1 && request.command2 == 3;
  const bool password17 = request.command1 == 1 && request.command2 == 7;
  if (!count03 && !entries13 && !password17) Deviation("unknown command");
  if (!entries13 && request.entriesAsked != 0) Deviation("entries asked outside the entries command");
  if (password17 && request.passwordPresent) Deviation("the password question carries a password");

  {
    // Recorded before the verdict, so refused requests are visible to the test too.
    std::lock_guard lock(m_mutex);
    m_vRequests.push_back(request);
  }
  if (Deviations().size() != before) return refused;
  std::string reply = ReplyPacket(request, plain);
  if (m_options.shape == AbookReplyShape::PayloadOverrun) {
    // Only the announced length at offset 4 changes. A plain count reply with 28 payload bytes
    // then claims 1028.
    reply.replace(4, 4, Big32(Read32(reinterpret_cast<const uint8_t *>(reply.data()) + 4) + 1000));
  }
  const size_t packetBytes = reply.size();
  reply = Mtom(reply);
  // Cut in the middle of the attachment's packet.
  if (m_options.shape == AbookReplyShape::TruncatedAttachment) {
    // Counted from the end: the closing delimiter with its line ends, then half the packet, 18
    // bytes of a 36-byte one. The HTTP Content-Length is computed afterwards, so only the
    // multipart content is short.
    reply.resize(reply.size() - std::string("\r\n--").size() - std::strlen(kReplyBoundary) - 4 -
                 packetBytes / 2);
  }
  return "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; type=\"application/xop+xml\"; boundary=\"" +
         std::string(kReplyBoundary) +
         "\"; start=\"<rootpart@abook>\"; start-info=\"application/soap+xml\"\r\nContent-Length: " +
         std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
}

std::string AbookDevice::ReplyPacket(const AbookRequest &request, const std::vector<uint8_t> &plain) {
  const bool count03 = request.command1 == 0 && request.command2 == 3;
  const bool entries13 = request.command1 == 1 && request.command2 == 3;

  // The first reason found decides: a forced status, then the wrong kind of packet, then the
  // password. The password question itself is exempt from the password check.
  uint16_t status = m_options.forcedStatus;
  if (status == 0 && request.encrypted != m_options.encrypted) status = kAbookWrongEncryptionStatus;
  if (status == 0 && (count03 || entries13) && m_options.password &&
      (!request.passwordPresent || request.password != *m_options.password)) {
    status = kAbookWrongPasswordStatus;
  }
  // An error is the bare 8-byte header with a zero length, in clear even on an encrypting device.
  // The explicit size of 2 is needed because the literal starts with a zero byte.
  if (status != 0) return std::string("\x00\xD0", 2) + Big16(status) + Big32(0);

  std::string tail;
  uint16_t returned = 0;
  if (entries13) {
    // Never more than are stored: 10 asked of 3 entries returns 3.
    returned = static_cast<uint16_t>(std::min<size_t>(request.entriesAsked, m_options.entries.size()));
    for (size_t i = 0; i < returned; ++i) {
      const AbookEntry &entry = m_options.entries[i];
      // Each record is 90 bytes: 2 for the number, 34 for the name and 54 for the fax number, cut
      // or zero-filled to fit.
      std::string name = entry.name.substr(0, 34);
      name.resize(34, '\0');
      std::string fax = entry.fax.substr(0, 54);
      fax.resize(54, '\0');
      tail += Big16(entry.number) + name + fax;
    }
  } else if (count03) {
    tail = Big16(static_cast<uint32_t>(m_options.entries.size())) + Big16(0);
  } else {
    tail = Big16(m_options.password ? 1 : 0) + Big16(0);
  }
  uint8_t command1 = plain[26];
  uint8_t command2 = plain[27];
  // Flipping this bit turns 3 into 7 and 7 into 3, so the reply names another command than the one
  // asked.
  if (m_options.mismatchCommandBytes) command2 = static_cast<uint8_t>(command2 ^ 0x04);
  const std::string pab1 = std::string("\x00\x01\x01\x00", 4) + std::string(10, '\0');
  const std::string pab2 =
      std::string{static_cast<char>(command1), static_cast<char>(command2)} + Big16(0) + Big16(returned);
  // The inner length leaves out its own 4 bytes and the padding: a count reply has 14 + 6 + 4 =
  // 24, making 28 bytes, padded to 32 when encrypted.
  std::string payload =
      Big32(static_cast<uint32_t>(pab1.size() + pab2.size() + tail.size())) + pab1 + pab2 + tail;
  // An encrypted payload is padded to whole blocks.
  if (m_options.encrypted) payload.resize((payload.size() + 7) / 8 * 8, '\0');
  if (m_options.encrypted) {
    Cipher(m_options.packetKey, reinterpret_cast<uint8_t *>(payload.data()), payload.size(), true);
  }
  // The outer length is taken after padding, so it covers the padded blocks, while the inner
  // length gives the real data size.
  return std::string("\x00\xD0", 2) + Big16(0) + Big32(static_cast<uint32_t>(payload.size())) + payload;
}

std::string AbookDevice::Mtom(const std::string &packet) const {
  const std::string boundary = std::string("--") + kReplyBoundary;
  // The id appears both in the Include reference and in the attachment's Content-Id; the two must
  // agree for a client to find the packet. The text after the packet is what the truncation in
  // Answer counts back over.
  const std::string &id = m_options.contentId;
  return boundary +
         "\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"\r\n"
         "Content-Transfer-Encoding: binary\r\nContent-ID: <rootpart@abook>\r\n\r\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<soap-env:Envelope xmlns:soap-env=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" "
         "xmlns:xmime4=\"http://www.w3.org/2004/11/xmlmime\" "
         "xmlns:ns1=\"http://" +
         m_options.namespaceHost +
         "/2009/09/aio-svc\">"
         "<soap-env:Body><ns1:AioCmdBinResponse><ns1:Data xmime4:contentType=\"application/octet-stream\">"
         "<xop:Include href=\"cid:" +
         id +
         "\"/></ns1:Data></ns1:AioCmdBinResponse></soap-env:Body>"
         "</soap-env:Envelope>\r\n" +
         boundary +
         "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\nContent-Id: <" +
         id + ">\r\n\r\n" + packet + "\r\n" + boundary + "--\r\n";
}

}  // namespace peers
