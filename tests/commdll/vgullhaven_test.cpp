// VGullhaven without a device: the request body and headers byte for byte,
// the command packets (plain, masked, encrypted), the reply cutter, the
// reply checks, device records to recipients, and the secrets' settings.
#include <v2coms/vgullhaven.h>

#include <v2util/blowfish.h>

#include "common/scoped_library_directories.h"
#include "peers/support/abook_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Friend of VGullhaven: the private steps under test.
class VGullhavenTestPeer {
 public:
  using Result = VGullhaven::ExchangeResult;
  using Kind = VGullhaven::ReplyKind;

  // Returns the bytes even when the build fails, so a test can check that a refused packet is
  // empty. Pass built wherever the difference between a refused packet and an empty one matters.
  static std::string Packet(const VGullhaven &client, uint8_t c1, uint8_t c2, uint16_t entries,
                            bool withPassword, bool *built = nullptr) {
    ByteBuffer packet;
    const bool ok = client.BuildRequestPacket(c1, c2, entries, withPassword, packet);
    if (built) *built = ok;
    return Bytes(packet);
  }
  static bool Body(const VGullhaven &client, const std::string &packet, std::string &body) {
    ByteBuffer in(packet.data(), packet.size());
    ByteBuffer out;
    const bool ok = client.CreateRequestBody(in, out);
    body = Bytes(out);
    return ok;
  }
  static std::string Headers() { return v2util::Narrow(VGullhaven::RequestHeaders().Str()); }
  static bool Cut(const std::string &reply, std::string &data) {
    ByteBuffer in(reply.data(), reply.size());
    ByteBuffer out;
    // The old content must be gone after the call, whether the cut succeeds or not. Without it, an
    // implementation that left the output alone on failure would go unnoticed.
    out.append(std::string_view("stale"));
    const bool ok = VGullhaven::GetByteBufferFromResponse(in, out);
    data = Bytes(out);
    return ok;
  }
  static int Find(const std::string &buffer, const std::string &pattern, int start, bool backward) {
    return VGullhaven::FindSubBuffer(ByteBuffer(buffer.data(), buffer.size()),
                                     ByteBuffer(pattern.data(), pattern.size()), start, backward);
  }
  // Puts the reply straight into the client's reply buffer, as if an exchange had just delivered
  // it. CheckReply works on that buffer and leaves the device's status in the client, where
  // GetStatus reads it.
  static Result Check(VGullhaven &client, const std::string &reply, uint8_t c1, uint8_t c2, Kind kind) {
    client.m_ReplyData.setWithLpbyte(reply.data(), reply.size());
    return client.CheckReply(c1, c2, kind);
  }
  // The checks of an entries reply and the recipients made from it.
  static bool Entries(VGullhaven &client, const std::string &reply,
                      std::vector<SharedPtr<FAX_RECIPIENT>> &out) {
    out.clear();
    // The order matters: the reply has to pass the checks for command 1, 3 before its records are
    // taken, and the records are turned into recipients at once, before another reply goes into
    // the buffer.
    if (Check(client, reply, 1, 3, Kind::Entries) != Result::Accepted) return false;
    const auto *records = client.TakeEntriesReply();
    if (records == nullptr) return false;
    client.AppendRecipients(records, out);
    return true;
  }
  static std::string PasswordBytes(const VGullhaven &client) { return Bytes(client.m_PasswordBytes); }
  static bool Post(VGullhaven &client, const std::string &packet, std::string &reply) {
    ByteBuffer in(packet.data(), packet.size());
    ByteBuffer out;
    out.append(std::string_view("stale"));
    const bool ok = client.PostDataToServer(in, out);
    reply = Bytes(out);
    return ok;
  }
  static SharedPtr<FAX_RECIPIENT> Recipient(const std::string &record) {
    VGullhaven::_DEVICE_FAX_RECORD device{};
    // A record shorter than the structure is allowed here; the rest stays zero because device
    // starts out zeroed.
    std::memcpy(&device, record.data(), std::min(record.size(), sizeof device));
    return VGullhaven::MakeRecipient(device);
  }
  static std::string SwapRecordNumber(const std::string &record) {
    VGullhaven::_DEVICE_FAX_RECORD device{};
    // Copies a whole structure, so record must hold at least that many bytes. Record() makes 90: 2
    // for the number, 34 for the name and 54 for the fax number.
    std::memcpy(&device, record.data(), sizeof device);
    VGullhaven::EndianSwap(device);
    std::string out(sizeof device, '\0');
    std::memcpy(out.data(), &device, sizeof device);
    return out;
  }

 private:
  static std::string Bytes(const ByteBuffer &buffer) {
    return std::string(reinterpret_cast<const char *>(buffer.Bytes().data()), buffer.Bytes().size());
  }
};

namespace {

using Peer = VGullhavenTestPeer;
using Result = Peer::Result;
using Kind = Peer::Kind;

// Test values only: no device firmware uses them.
constexpr char kTestKeyHex[] = "0123456789abcd";
// The same key as kTestKeyHex, written as bytes; the two must change together. The helpers below
// use this form, so they do not rely on the client's reading of the hexadecimal setting.
constexpr uint8_t kTestKey[7] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd};
constexpr char kTestMaskHex[] = "5aa53cc3";
constexpr char kNamespaceHost[] = "ns.example.test";

// Bytes from hexadecimal digit pairs; blanks are for the reader.
std::string Hex(const std::string &text) {
  // Blanks are taken out before the digits are paired, so the expected packets can be grouped by
  // field. A single digit left at the end is ignored.
  std::string digits;
  for (const char ch : text) {
    if (ch != ' ') digits.push_back(ch);
  }
  std::string bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string Big16(uint32_t value) {
  // The casts keep the low eight bits: 0x1234 gives 12 34. The braces make a string of exactly two
  // characters, even when one of them is zero.
  return {static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string Big32(uint32_t value) {
  return Big16(value >> 16) + Big16(value & 0xFFFF);
}

// A reply packet: PSC header (status, D), L, a PAB header 1, PAB header 2
// with the command bytes and N, then tail.
std::string ReplyPacket(uint16_t status, uint32_t payload, uint32_t length, uint8_t c1, uint8_t c2,
                        uint16_t n, const std::string &tail) {
  // The fixed part is 32 bytes: status at 2, D at 4, L at 8, the command bytes at 26 and 27, N at
  // 30, tail from 32. The caller gives D and L separately, so a test can make them contradict each
  // other. Zero bytes need the explicit length 2, or the string would be empty.
  return std::string("\x00\x00", 2) + Big16(status) + Big32(payload) + Big32(length) +
         Hex("0001010000000000000000000000") + std::string{static_cast<char>(c1), static_cast<char>(c2)} +
         Big16(0) + Big16(n) + tail;
}

// A consistent count (or password) reply carrying value in _SPEC_INFO.
std::string InfoReply(uint16_t value, uint8_t c1 = 0, uint8_t c2 = 3) {
  // The tail is 4 bytes. L counts 20 plus the tail, so 24, and D is L plus the 4 bytes of L
  // itself, so 28.
  return ReplyPacket(0, 28, 24, c1, c2, 0, Big16(value) + Big16(0));
}

// Texts are cut to their fields and filled up with zeros. A text as long as its field leaves no
// room for a terminator, which the record cases use on purpose.
std::string Record(uint16_t number, const std::string &name, const std::string &fax) {
  std::string record = Big16(number);
  std::string nameField = name.substr(0, 34);
  nameField.resize(34, '\0');
  std::string faxField = fax.substr(0, 54);
  faxField.resize(54, '\0');
  return record + nameField + faxField;
}

std::string EntriesReply(const std::vector<std::string> &records) {
  std::string tail;
  for (const std::string &record : records) tail += record;
  // Each record adds 90 bytes, so two records give L = 20 + 180 = 200 and D = 204.
  const uint32_t length = static_cast<uint32_t>(20 + tail.size());
  return ReplyPacket(0, length + 4, length, 1, 3, static_cast<uint16_t>(records.size()), tail);
}

// The device's multipart answer around a binary reply packet.
std::string Mtom(const std::string &packet, const std::string &id = "id12",
                 const std::string &boundary = "--MIMEBoundary_abook") {
  // The envelope names the attachment by its cid, and the second part repeats that id in its
  // Content-Id header. The packet is followed by CR LF and the boundary, which is why the cutter
  // tests have to account for those two bytes.
  return boundary +
         "\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"\r\n"
         "Content-Transfer-Encoding: binary\r\nContent-ID: <root>\r\n\r\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap-env:Envelope><soap-env:Body><ns1:AioCmdBinResponse>"
         "<ns1:Data><xop:Include href=\"cid:" +
         id +
         "\"/></ns1:Data></ns1:AioCmdBinResponse></soap-env:Body>"
         "</soap-env:Envelope>\r\n" +
         boundary +
         "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\nContent-Id: <" +
         id + ">\r\n\r\n" + packet + "\r\n" + boundary + "--\r\n";
}

std::string Encrypted(std::string packet) {
  BlowFish cipher;
  cipher.SetPassword(kTestKey, sizeof kTestKey);
  // The first 8 bytes stay in clear. Blowfish works on blocks of 8, so the caller must give a
  // packet whose remainder is a multiple of 8 and whose D already says so.
  const uint32_t payload = static_cast<uint32_t>(packet.size() - 8);
  cipher.EncryptData(reinterpret_cast<uint8_t *>(packet.data()) + 8, payload);
  return packet;
}

std::string Decrypted(std::string packet) {
  BlowFish cipher;
  cipher.SetPassword(kTestKey, sizeof kTestKey);
  // Undoes the client's encryption with an independent cipher object. A request of 32 bytes leaves
  // 24 to decrypt, exactly three blocks.
  cipher.DecryptData(reinterpret_cast<uint8_t *>(packet.data()) + 8, packet.size() - 8);
  return packet;
}

// A settings file of the test's own, with the test secrets unless told
// otherwise, and temporary registry and run directories.
class VGullhavenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // temporary directories.
    ASSERT_FALSE(m_places.Root().empty());
    WriteSettings(std::string("abook.packet_key = ") + kTestKeyHex +
                  "\nabook.password_mask = " + kTestMaskHex + "\nabook.namespace_host = " + kNamespaceHost +
                  "\ndriver.version = 7.1.2.3\n");
  }
  // Each call writes a new file, so the settings layer reads it afresh.
  void WriteSettings(const std::string &text) {
    const std::string path = m_places.Root() + "/settings" + std::to_string(m_nFiles++) + ".conf";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the environment variable points to it.
    std::ofstream(path, std::ios::trunc) << text;
    m_places.Environment().Set("V2COMS_SETTINGS", path);
  }

  test_support::ScopedLibraryDirectories m_places{"v2coms-abook-"};
  int m_nFiles = 0;
};

// Built for the namespace host that SetUp writes. It does not fit a body made after a test has
// changed that setting.
const std::string kBodyPrefix = peers::AbookRequestBodyPrefix(kNamespaceHost);
const std::string kBodySuffix = peers::AbookRequestBodySuffix();

// ---------------------------------------------------------------- request

TEST_F(VGullhavenTest, RequestBodyIsTheMultipartMtomMessageByteForByte) {
  VGullhaven client(u"127.0.0.1", false);
  std::string packet = Peer::Packet(client, 0, 3, 0, true);
  // 8 bytes of clear header and the 24 bytes counted by D.
  ASSERT_EQ(packet.size(), 32u);
  packet[20] = '\0';  // a 0 byte inside the packet is copied like any other
  std::string body;
  ASSERT_TRUE(Peer::Body(client, packet, body));
  EXPECT_EQ(body, kBodyPrefix + packet + kBodySuffix);
  EXPECT_EQ(body.compare(0, 27, "--==VmrGKSGoodLifeBadFood=="), 0);
  // The closing part is 31 bytes long, so the packet's 32 bytes must stand directly in front of
  // it, with nothing added or lost.
  EXPECT_EQ(body.substr(body.size() - 31 - 32, 32), packet);
}

TEST_F(VGullhavenTest, NamespaceHostComesFromTheSettingWithTheDocumentedDefault) {
  VGullhaven client(u"127.0.0.1", false);
  std::string body;
  // The client already exists when the settings change, here and again below, and both changes
  // take effect in it. The host is therefore looked up when a body is made and not kept from
  // construction.
  WriteSettings("");
  ASSERT_TRUE(Peer::Body(client, std::string(32, 'p'), body));
  EXPECT_NE(body.find("xmlns:ns2=\"http://www.example.com/2009/09/aio-svc/AioCmdBin\" "
                      "xmlns:ns1=\"http://www.example.com/2009/09/aio-svc\">"),
            std::string::npos);
  // A host that would break out of the attribute is refused.
  WriteSettings("abook.namespace_host = evil\"/><x a=\"\n");
  EXPECT_FALSE(Peer::Body(client, std::string(32, 'p'), body));
  EXPECT_TRUE(body.empty());
}

TEST_F(VGullhavenTest, RequestHeadersNameTheDriverAndTheMultipartParts) {
  // The version in the User-Agent line is the driver.version that SetUp wrote to the settings.
  EXPECT_EQ(Peer::Headers(),
            "User-Agent: Vimor Print Driver/7.1.2.3\r\nContent-Type: " + peers::AbookRequestContentType());
}

TEST_F(VGullhavenTest, EmptyPacketIsNotPosted) {
  VGullhaven client(u"127.0.0.1", false);
  std::string reply;
  // An empty packet is refused before any exchange, and the old content that Post puts into the
  // reply buffer must be gone as well.
  EXPECT_FALSE(Peer::Post(client, "", reply));
  EXPECT_TRUE(reply.empty());
}

struct PacketCase {
  const char *name;
  uint8_t c1, c2;
  uint16_t entries;
  const char *password;  // null: none set
  // False builds the packet without the password even when the client has one.
  bool withPassword;
  const char *hex;  // the 32 plain bytes
};

// In groups: command header, D = 0x18, L = 0x14, the fixed bytes, a word that is 0002 with a
// password and 0000 without, the four password bytes, four zero bytes, the two command bytes, a
// zero word and the number of entries. D is 4 more than L, and 250 entries appear as 00FA.
constexpr PacketCase kPlainPackets[] = {
    {"count", 0, 3, 0, nullptr, true,
     "00D00000 00000018 00000014 0001 01 00 0000 00000000 00000000 00 03 0000 0000"},
    {"entries", 1, 3, 250, nullptr, true,
     "00D00000 00000018 00000014 0001 01 00 0000 00000000 00000000 01 03 0000 00FA"},
    // 12345678 = 0x00BC614E, each byte XOR the mask 5A A5 3C C3.
    {"count with password", 0, 3, 0, "12345678", true,
     "00D00000 00000018 00000014 0001 01 00 0002 5A195D8D 00000000 00 03 0000 0000"},
    // 2.5 rounds to 2 (halves towards zero).
    {"entries with password", 1, 3, 0x1234, "2.5", true,
     "00D00000 00000018 00000014 0001 01 00 0002 5AA53CC1 00000000 01 03 0000 1234"},
    // Text that is not a number is the value -1.
    {"not a number", 0, 3, 0, "abc", true,
     "00D00000 00000018 00000014 0001 01 00 0002 A55AC33C 00000000 00 03 0000 0000"},
    // The password question never carries the password.
    {"password question", 1, 7, 0, "12345678", false,
     "00D00000 00000018 00000014 0001 01 00 0000 00000000 00000000 01 07 0000 0000"},
};

TEST_F(VGullhavenTest, PlainPacketsCarryMaskedPasswordBytes) {
  for (const PacketCase &c : kPlainPackets) {
    SCOPED_TRACE(c.name);
    // A password stays in the client once set, so each row gets a client of its own.
    VGullhaven client(u"127.0.0.1", false);
    if (c.password) client.SetPassword(v2util::Widen(c.password));
    bool built = false;
    EXPECT_EQ(Peer::Packet(client, c.c1, c.c2, c.entries, c.withPassword, &built), Hex(c.hex));
    EXPECT_TRUE(built);
  }
}

TEST_F(VGullhavenTest, EncryptedPacketsCarryThePasswordUnmaskedInsideTheCipherText) {
  VGullhaven client(u"127.0.0.1", true);
  client.SetPassword(u"12345678");
  // The mask is in the settings but is not applied here: 12345678 stays 00BC614E. It is hidden by
  // the cipher instead, as the decrypted packet below shows.
  EXPECT_EQ(Peer::PasswordBytes(client), Hex("00BC614E"));
  const std::string packet = Peer::Packet(client, 1, 3, 7, true);
  ASSERT_EQ(packet.size(), 32u);
  // The PSC header travels in clear with the encryption flag.
  EXPECT_EQ(packet.substr(0, 8), Hex("00D00001 00000018"));
  // Shows that the part after the header is not simply the plain packet. The equality further down
  // then shows that it is that packet, encrypted with the configured key.
  EXPECT_NE(packet.substr(8), Hex("00000014 0001 01 00 0002 00BC614E 00000000 01 03 0000 0007"));
  EXPECT_EQ(Decrypted(packet),
            Hex("00D00001 00000018 00000014 0001 01 00 0002 00BC614E 00000000 01 03 0000 0007"));

  // A copy is keyed as its source, and stays so without it.
  std::string copied;
  {
    VGullhaven source(u"127.0.0.1", true);
    VGullhaven copy(source);
    // Starts as an unencrypted client for another address, so the packet decrypts properly only if
    // the assignment brought the encryption over with it.
    VGullhaven assigned(u"other", false);
    assigned = copy;
    // A password set on the source after the copy must not reach the others: the expected packet
    // has 0000 in the password word and four zero bytes.
    source.SetPassword(u"1");
    copied = Peer::Packet(assigned, 0, 3, 0, true);
  }
  EXPECT_EQ(Decrypted(copied),
            Hex("00D00001 00000018 00000014 0001 01 00 0000 00000000 00000000 00 03 0000 0000"));
}

TEST_F(VGullhavenTest, MissingSecretsSendNothingAndLeaveNoReplyStatus) {
  WriteSettings("abook.namespace_host = ns.example.test\n");
  {
    // Encryption without the packet key.
    VGullhaven client(u"127.0.0.1", true);
    // Starts as true, so the check below passes only if the call really reported failure.
    bool built = true;
    EXPECT_EQ(Peer::Packet(client, 0, 3, 0, true, &built), "");
    EXPECT_FALSE(built);
    EXPECT_FALSE(client.IsPasswordRequired());
    // One null entry beforehand: the list must come back empty even though no request could be
    // built.
    std::vector<SharedPtr<FAX_RECIPIENT>> recipients(1);
    EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_NO_REPLY);
    EXPECT_TRUE(recipients.empty());
  }
  {
    // A password without the mask: the requests that carry it are not
    // sent; the password question still could be.
    VGullhaven client(u"127.0.0.1", false);
    client.SetPassword(u"1234");
    // Without the mask the client keeps no bytes for this password. It still knows that one was
    // given, and so refuses the requests that would have to carry it.
    EXPECT_EQ(Peer::PasswordBytes(client), "");
    bool built = true;
    Peer::Packet(client, 0, 3, 0, true, &built);
    EXPECT_FALSE(built);
    Peer::Packet(client, 1, 7, 0, false, &built);
    EXPECT_TRUE(built);
    EXPECT_FALSE(client.IsPasswordValid(u"1234"));
    EXPECT_EQ(client.GetStatus(), VGullhaven::E_STATUS_NO_REPLY);
    // IsPasswordValid forgot it: plain requests go out again.
    Peer::Packet(client, 0, 3, 0, true, &built);
    EXPECT_TRUE(built);
  }
}

struct SecretCase {
  const char *value;
  bool usable;
};

// The digits may be in either case, may start with 0x, and may have colons or blanks between the
// pairs. Eight bytes, six bytes, a "g" and an empty text are refused. So is "012 3456789abcd": its
// blank falls inside the second pair, although fourteen digits are there.
constexpr SecretCase kKeyTexts[] = {
    {"0123456789abcd", true},         {"0x0123456789ABCD", true},  {"01:23:45:67:89:ab:cd", true},
    {" 01 23 45 67 89 ab cd ", true}, {"0123456789abcdef", false}, {"0123456789ab", false},
    {"0123456789abcg", false},        {"012 3456789abcd", false},  {"", false},
};

TEST_F(VGullhavenTest, PacketKeyMustBeSevenHexadecimalBytes) {
  for (const SecretCase &c : kKeyTexts) {
    SCOPED_TRACE(c.value);
    WriteSettings(std::string("abook.packet_key = ") + c.value + "\n");
    VGullhaven client(u"127.0.0.1", true);
    bool built = false;
    const std::string packet = Peer::Packet(client, 0, 3, 0, true, &built);
    EXPECT_EQ(built, c.usable);
    if (c.usable) {
      // Decrypting with the fixed test key proves that the accepted spellings mean the same seven
      // bytes, not merely that they were accepted.
      EXPECT_EQ(Decrypted(packet),
                Hex("00D00001 00000018 00000014 0001 01 00 0000 00000000 00000000 00 03 0000 0000"));
    }
  }
}

TEST_F(VGullhavenTest, BlankAddressReturnsNoReplyAndAnEmptyList) {
  VGullhaven client(u"  ", false);
  EXPECT_FALSE(client.IsReady());
  // Three null entries, to show that the list is emptied and not just left alone when there is no
  // address to ask.
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients(3);
  EXPECT_EQ(client.GetDeviceFaxAddressBook(recipients), VGullhaven::E_STATUS_NO_REPLY);
  EXPECT_TRUE(recipients.empty());
  EXPECT_TRUE(VGullhaven(u"printer.example.test", false).IsReady());
}

// ---------------------------------------------------------------- search

struct FindCase {
  const char *buffer;
  const char *pattern;
  // Searching forward, start is the first position where a match may begin. Searching backward, it
  // is the position where a match must have ended.
  int start;
  bool backward;
  int expected;
};

// Backward in "abcabc", start 6 finds the match at 3 to 5, start 5 rules that one out and finds 0,
// and start 2 leaves no room. A start below zero or beyond the end finds nothing, and neither does
// an empty pattern.
constexpr FindCase kFindCases[] = {
    {"abcabc", "abc", 0, false, 0},   {"abcabc", "abc", 1, false, 3}, {"abcabc", "abc", 4, false, -1},
    {"abcabc", "abc", 6, true, 3},    {"abcabc", "abc", 5, true, 0},  {"abcabc", "abc", 2, true, -1},
    {"abcabc", "abc", -1, false, -1}, {"abcabc", "abc", 7, true, -1}, {"ab", "abc", 0, false, -1},
    {"abcabc", "", 0, false, -1},     {"abcabc", "c", 6, false, -1},  {"abcabc", "c", 6, true, 5},
};

TEST(VGullhavenSearchTest, FindsForwardAndBackwardWithinTheBuffer) {
  for (const FindCase &c : kFindCases) {
    SCOPED_TRACE(std::string(c.buffer) + " / " + c.pattern + " @" + std::to_string(c.start));
    EXPECT_EQ(Peer::Find(c.buffer, c.pattern, c.start, c.backward), c.expected);
  }
  // A 0 byte in the pattern stands for any byte; 0 bytes in the buffer are
  // ordinary bytes.
  EXPECT_EQ(Peer::Find(std::string("x\0yaxbyz", 8), std::string("a\0b", 3), 0, false), 3);
  EXPECT_EQ(Peer::Find(std::string("x\0yaxbyz", 8), std::string("x\0y", 3), 1, false), 4);
  // The wildcard takes the b at 5, and the match ends at 7, within the limit of 8. The match at 1
  // is further from the end and so is not the answer.
  EXPECT_EQ(Peer::Find(std::string("x\0yaxbyz", 8), std::string("\0y", 2), 8, true), 5);
}

// ---------------------------------------------------------------- cutter

struct CutCase {
  const char *name;
  std::string reply;
  bool found;
  std::string data;
};

std::vector<CutCase> CutCases() {
  // The packet ends in zero bytes and a CR LF of its own, so a cutter that stopped at the first
  // line end or zero byte would return too little.
  const std::string packet = InfoReply(3) + std::string("\0\0\r\n\0", 5);
  const std::string good = Mtom(packet);
  std::string twoParts = Mtom("FIRST");
  const std::string second =
      "\r\n--MIMEBoundary_abook\r\nContent-Type: application/octet-stream\r\nContent-Id: "
      "<id13>\r\n\r\nSECOND";
  // The second part is put directly after the first one's data. The boundary between them does not
  // end the cut, so the expected data contains the second part's headers as well.
  twoParts.insert(twoParts.find("FIRST") + 5, second);
  std::string noElement = good;
  // Just the opening tag is renamed. The closing tag still carries the name and must not be taken
  // for it.
  noElement.replace(noElement.find("AioCmdBinResponse"), 17, "AioCmdBinReply____");
  std::string noInclude = good;
  noInclude.replace(noInclude.find("Include href"), 12, "Exclude href");
  std::string noPart = good;
  // The attachment's header is searched with exact case: "Content-ID", the spelling of the
  // envelope's header, does not count.
  noPart.replace(noPart.find("Content-Id: <id12>"), 10, "Content-ID");
  // The earlier boundary lines are still there, but they stand before the attachment and cannot
  // end it.
  std::string noClosing = good.substr(0, good.rfind("\r\n--MIMEBoundary_abook--"));
  // An empty attachment leaves CR LF before the boundary, of which the LF is dropped and the CR
  // returned. With the CR erased too, nothing is left after dropping the LF, and that counts as
  // not found.
  std::string noByte = Mtom("");
  noByte.erase(noByte.rfind("\r\n--MIMEBoundary_abook--"), 1);
  // The third row starts right at the line end before Content-Type, so no boundary line can be
  // read in front of it. The content id must have four characters: "id3" and "id123" are both
  // refused.
  return {
      // The byte right before the last boundary is dropped, the CR before it kept.
      {"well formed", good, true, packet + "\r"},
      {"two attachments run to the last boundary", twoParts, true, "FIRST" + second + "\r"},
      {"envelope header at position 0", good.substr(good.find("\r\nContent-Type")), false, ""},
      {"no response element", noElement, false, ""},
      {"no include", noInclude, false, ""},
      {"no attachment header", noPart, false, ""},
      {"three-character content id", Mtom(packet, "id3"), false, ""},
      {"five-character content id", Mtom(packet, "id123"), false, ""},
      {"no boundary after the attachment", noClosing, false, ""},
      {"an empty attachment leaves its CR", Mtom(""), true, "\r"},
      {"nothing before the boundary", noByte, false, ""},
      {"one-byte attachment", Mtom("Z"), true, "Z\r"},
      {"boundary line too long", Mtom(packet, "id12", "--" + std::string(300, 'b')), false, ""},
      {"empty reply", "", false, ""},
      {"truncated inside the content id", good.substr(0, good.find("cid:") + 6), false, ""},
  };
}

TEST(VGullhavenCutterTest, TakesTheAttachmentBetweenItsHeaderAndTheLastBoundary) {
  for (const CutCase &c : CutCases()) {
    SCOPED_TRACE(c.name);
    std::string data;
    EXPECT_EQ(Peer::Cut(c.reply, data), c.found);
    // Compared for the failed rows too: there the output must be empty, not the old content that
    // Cut puts in.
    EXPECT_EQ(data, c.data);
  }
}

// ---------------------------------------------------------------- reply checks

struct CheckCase {
  const char *name;
  std::string packet;
  uint8_t c1, c2;
  Kind kind;
  Result result;
  // The status the client reports afterwards. It is 0 for replies rejected for their shape,
  // because the device itself reported no error, so a status of 0 alone does not mean that a reply
  // was accepted.
  uint32_t status;
};

std::vector<CheckCase> CheckCases() {
  // A good count reply is 36 bytes with D = 28 and L = 24. D = 27 is too small for a count, and 29
  // reaches past the data. An error status is reported first, even when just the 8 header bytes
  // arrived. In the last row L = 21 and its own 4 bytes need 25, but D is 24.
  return {
      {"count", InfoReply(3), 0, 3, Kind::Count, Result::Accepted, 0},
      {"fewer than 8 bytes", std::string("\0\0\0\0\0\0\0", 7), 0, 3, Kind::Count, Result::NoReply, 0xFF00},
      {"device error status", ReplyPacket(0x0105, 28, 24, 0, 3, 0, Big32(0)), 0, 3, Kind::Count,
       Result::Rejected, 0x0105},
      {"device error status alone", std::string("\0\0\x01\x05\0\0\0\0", 8), 0, 3, Kind::Count,
       Result::Rejected, 0x0105},
      {"mismatched command bytes", InfoReply(3, 1, 3), 0, 3, Kind::Count, Result::Rejected, 0},
      {"payload too short for a count", ReplyPacket(0, 27, 24, 0, 3, 0, Big32(0)), 0, 3, Kind::Count,
       Result::Rejected, 0},
      {"payload beyond the data", ReplyPacket(0, 29, 24, 0, 3, 0, Big32(0)), 0, 3, Kind::Count,
       Result::Rejected, 0},
      {"huge payload", ReplyPacket(0, 0xFFFFFFFF, 24, 0, 3, 0, Big32(0)), 0, 3, Kind::Count, Result::Rejected,
       0},
      {"count length not 24", ReplyPacket(0, 28, 23, 0, 3, 0, Big32(0)), 0, 3, Kind::Count, Result::Rejected,
       0},
      {"password reply", InfoReply(1, 1, 7), 1, 7, Kind::Password, Result::Accepted, 0},
      {"entries with none", EntriesReply({}), 1, 3, Kind::Entries, Result::Rejected, 0},
      {"entries with one", EntriesReply({Record(1, "A", "1")}), 1, 3, Kind::Entries, Result::Accepted, 0},
      {"entries length beyond the payload", ReplyPacket(0, 24, 21, 1, 3, 0, std::string(2, '\0')), 1, 3,
       Kind::Entries, Result::Rejected, 0},
  };
}

TEST_F(VGullhavenTest, RepliesAreCheckedForStatusLengthsAndCommandBytes) {
  for (const CheckCase &c : CheckCases()) {
    SCOPED_TRACE(c.name);
    // A new client for each row, so that a status left by the row before cannot satisfy the check.
    VGullhaven client(u"127.0.0.1", false);
    EXPECT_EQ(Peer::Check(client, c.packet, c.c1, c.c2, c.kind), c.result);
    EXPECT_EQ(client.GetStatus(), c.status);
  }
}

TEST_F(VGullhavenTest, EncryptedRepliesAreDecryptedBeforeTheChecks) {
  VGullhaven client(u"127.0.0.1", true);
  // D rounded up to whole blocks, as a device pads its encrypted replies.
  const std::string plain = ReplyPacket(0, 32, 24, 0, 3, 0, Big16(5) + Big16(0) + std::string(4, '\0'));
  EXPECT_EQ(Peer::Check(client, Encrypted(plain), 0, 3, Kind::Count), Result::Accepted);
  // The same bytes unencrypted do not pass: the cipher text is garbage to the checks.
  EXPECT_EQ(Peer::Check(client, plain, 0, 3, Kind::Count), Result::Rejected);
  // The clear header of this test reply does not say that the rest is encrypted. Whether to
  // decrypt is decided by how the client was constructed.
  VGullhaven plainClient(u"127.0.0.1", false);
  EXPECT_EQ(Peer::Check(plainClient, Encrypted(plain), 0, 3, Kind::Count), Result::Rejected);
}

// ---------------------------------------------------------------- records

TEST_F(VGullhavenTest, EntriesReplyIsReadOnlyWhenItHoldsEveryRecordItAnnounces) {
  VGullhaven client(u"127.0.0.1", false);
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
  const std::string two = EntriesReply({Record(7, "Alice", "555-1234"), Record(300, "Bob", "1-800-55")});
  ASSERT_TRUE(Peer::Entries(client, two, recipients));
  ASSERT_EQ(recipients.size(), 2u);
  EXPECT_EQ(recipients[0]->dwEntryNumber, 7u);
  EXPECT_EQ(recipients[1]->dwEntryNumber, 300u);
  EXPECT_EQ(CVString(v2util::AsUtf16(recipients[1]->szFaxNumber)), u"1,800,55");

  // N larger than L, or than the data, is refused.
  std::string overrun = two;
  overrun[31] = 3;
  EXPECT_FALSE(Peer::Entries(client, overrun, recipients));
  std::string shortLength = two;
  shortLength.replace(8, 4, Big32(20 + 90 * 2 - 1));
  shortLength.replace(4, 4, Big32(20 + 90 * 2 + 3));
  EXPECT_FALSE(Peer::Entries(client, shortLength, recipients));
  EXPECT_FALSE(Peer::Entries(client, two.substr(0, two.size() - 1), recipients));
}

TEST_F(VGullhavenTest, AtMostTwoHundredRecipientsAreMade) {
  VGullhaven client(u"127.0.0.1", false);
  std::vector<std::string> records;
  for (uint16_t i = 1; i <= 250; ++i)
    records.push_back(Record(i, "N" + std::to_string(i), std::to_string(i)));
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
  ASSERT_TRUE(Peer::Entries(client, EntriesReply(records), recipients));
  ASSERT_EQ(recipients.size(), VGullhaven::kMaxRecipients);
  EXPECT_EQ(recipients.back()->dwEntryNumber, 200u);
  EXPECT_EQ(CVString(v2util::AsUtf16(recipients.back()->szName)), u"N200");
}

struct RecordCase {
  const char *name;
  std::string record;
  std::u16string expectedName;
  std::u16string expectedFax;
};

std::vector<RecordCase> RecordCases() {
  const std::string full34(34, 'n');
  // 27 + 1 + 26 characters fill the 54 bytes exactly. After the cut to 46 the expected number
  // keeps the 27 ones, the comma and 18 of the twos.
  const std::string full54 = std::string(27, '1') + "-" + std::string(26, '2');
  // In the surrogate row 30 letters and a four-byte character fill the 34 bytes. As UTF-16 that is
  // 32 units; a cut at 31 would leave half a pair, so the name ends after the 30 letters.
  return {
      {"dashes become commas", Record(1, "Office", "0049-30-1234-5678"), u"Office", u"0049,30,1234,5678"},
      {"a full name field is cut to 31", Record(2, full34, "1"), std::u16string(31, u'n'), u"1"},
      {"a full number field is cut to 46", Record(3, "x", full54), u"x",
       v2util::Widen(std::string(27, '1') + "," + std::string(18, '2'))},
      {"UTF-8 text", Record(4, "M\xc3\xbcller", "1"), u"M\u00fcller", u"1"},
      {"bytes that are not UTF-8 are Latin-1", Record(5, "Caf\xe9", "2"), u"Caf\u00e9", u"2"},
      {"a cut never splits a surrogate pair", Record(6, std::string(30, 'a') + "\xf0\x9f\x98\x80", "3"),
       std::u16string(30, u'a'), u"3"},
      {"empty texts", Record(0, "", ""), u"", u""},
  };
}

TEST(VGullhavenRecordTest, DeviceRecordsBecomeZeroedRecipients) {
  for (const RecordCase &c : RecordCases()) {
    SCOPED_TRACE(c.name);
    // The test builds the record in device order; the client swaps first.
    const SharedPtr<FAX_RECIPIENT> recipient = Peer::Recipient(Peer::SwapRecordNumber(c.record));
    ASSERT_TRUE(recipient);
    EXPECT_EQ(recipient->dwEntryNumber, static_cast<uint32_t>(static_cast<uint8_t>(c.record[0]) << 8 |
                                                              static_cast<uint8_t>(c.record[1])));
    EXPECT_EQ(std::u16string(v2util::AsUtf16(recipient->szName)), c.expectedName);
    EXPECT_EQ(std::u16string(v2util::AsUtf16(recipient->szFaxNumber)), c.expectedFax);
    EXPECT_EQ(recipient->dwSource, VGullhaven::kRecipientSource);
    // Everything after the texts' terminators is zero.
    const size_t nameUsed = c.expectedName.size();
    for (size_t i = nameUsed; i < std::size(recipient->szName); ++i) EXPECT_EQ(recipient->szName[i], 0);
    for (size_t i = c.expectedFax.size(); i < std::size(recipient->szFaxNumber); ++i) {
      EXPECT_EQ(recipient->szFaxNumber[i], 0);
    }
  }
}

TEST(VGullhavenRecordTest, EntryNumbersAreBigEndianOnTheWire) {
  const std::string record = Record(0x1234, "a", "b");
  const std::string swapped = Peer::SwapRecordNumber(record);
  // Swapping exchanges the two bytes of the number and nothing else: the name and fax fields stay
  // as they were, and a second swap gives the original record back. Swapping one time too many
  // would therefore bring the wrong order back.
  EXPECT_EQ(swapped.substr(0, 2), std::string("\x34\x12", 2));
  EXPECT_EQ(swapped.substr(2), record.substr(2));
  EXPECT_EQ(Peer::SwapRecordNumber(swapped), record);
}

}  // namespace
