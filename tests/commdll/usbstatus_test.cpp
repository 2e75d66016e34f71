// USBStatus: the status packet protocol against an emulated printer
// endpoint over a socket pair, and finding the status endpoint on the
// fixture sysfs tree.
#include <v2coms/usbstatus.h>

#include "commdll/support/usb_fixture.h"
#include "commdll/support/usb_status_emulator.h"
#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reaches the private packet functions of USBStatus.
class USBStatusTestAccess {
 public:
  // Sends the bytes as they are, without the "<soap-env>" wrapping that RequestXML adds, so that
  // packets can be checked at exact lengths.
  static int WriteRequest(USBStatus &status, USBStatusPipe *pipe, const std::string &bytes) {
    return status.WriteRequest(pipe, reinterpret_cast<const uint8_t *>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), USBStatus::kRequestTypeXml, 0);
  }
  static int ReadHeader(USBStatus &status, USBStatusPipe *pipe, packetheader &header) {
    // ReadHeader is called here outside RequestXML, so the deadline it works against must be set
    // first. Two seconds from now leaves time for the emulator to answer.
    status.m_tResponseDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    return status.ReadHeader(pipe, header);
  }
};

namespace {

using usb_test::MakePacket;
using usb_test::MakeResponse;
using usb_test::PacketSpec;
using usb_test::ReceivedPacket;
using usb_test::StatusEmulator;

// Joins the packets into one byte stream without separators, so the reading side has to find each
// boundary from the length in the header.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>> &packets) {
  std::vector<uint8_t> out;
  for (const auto &packet : packets) out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Narrow(const char16_t *text) {
  return v2util::Narrow(text);
}

// A USBStatus connected to an emulator, with short time limits.
class StatusChannel {
 public:
  StatusChannel() {
    // The same socket end serves as both request and response pipe.
    m_status.AttachPipes(m_emulator.ClientPipe(), m_emulator.ClientPipe());
    // The first limit applies to a single I/O step, the second to the response as a whole.
    m_status.SetTimeouts(300, 2000);
  }
  USBStatus &Status() { return m_status; }
  StatusEmulator &Emulator() { return m_emulator; }

  // One RequestXML exchange with the given response bytes.
  int Request(const char16_t *request, std::vector<uint8_t> response, char16_t *output, int &capacity,
              StatusEmulator::Knobs knobs = {}) {
    // The response must be handed over before RequestXML runs, because that call blocks until it
    // has an answer or fails. Finish then ends the exchange and returns the packets the emulator
    // received, which LastRequest gives out. Capacity goes in as the size of the buffer and may
    // come back as the size needed.
    m_emulator.Serve(std::move(response), knobs);
    const int result = m_status.RequestXML(request, output, &capacity);
    m_vRequest = m_emulator.Finish();
    return result;
  }
  const std::vector<ReceivedPacket> &LastRequest() const { return m_vRequest; }

 private:
  // Members are destroyed in reverse order, so m_status lets go of its pipes before the emulator
  // ends.
  StatusEmulator m_emulator;
  USBStatus m_status;
  std::vector<ReceivedPacket> m_vRequest;
};

class TempFolder {
 public:
  // Only builds the path; the file itself is not created.
  std::string File(const std::string &name) const { return m_dir.Path() + "/" + name; }

 private:
  test_support::TemporaryDirectory m_dir{"v2usbstatus-"};
};

// The limit applies to the payload without the header. 4096 bytes still fit in one packet, 4097
// need a second one with a single byte, and 8192 give two full packets with no empty one after
// them. The message on stdout appears only when the request is cut.
TEST(USBStatusTest, CutsRequestsIntoPacketsOfAtMost4096Bytes) {
  struct Case {
    size_t length;
    std::vector<size_t> payloads;
    bool packetizeMessage;
  };
  const Case cases[] = {
      {1, {1}, false},
      {4096, {4096}, false},
      {4097, {4096, 1}, true},
      {8192, {4096, 4096}, true},
      {10000, {4096, 4096, 1808}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    StatusChannel channel;
    std::string request(c.length, '\0');
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<char>(i * 7);
    // An empty response: the emulator only has to collect what is sent.
    channel.Emulator().Serve({});
    // The capture encloses the write alone, since the printed text is compared as a whole and
    // other output would spoil it.
    testing::internal::CaptureStdout();
    const int result =
        USBStatusTestAccess::WriteRequest(channel.Status(), channel.Emulator().ClientPipe().get(), request);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::vector<ReceivedPacket> packets = channel.Emulator().Finish();
    EXPECT_EQ(result, USBSTATUS_OK);
    EXPECT_EQ(printed, c.packetizeMessage ? "writeRequest: we need to packetize the data.\n" : "");
    // An ASSERT, because the loop uses the same index for the packets and for c.payloads.
    ASSERT_EQ(packets.size(), c.payloads.size());
    std::string joined;
    for (size_t i = 0; i < packets.size(); ++i) {
      const packetheader &h = packets[i].header;
      EXPECT_EQ(h.signature, 0x78);
      EXPECT_EQ(h.version, 1);
      // Only the final packet carries the flag 1, and that is how the receiver knows that the
      // message is complete.
      EXPECT_EQ(h.lastPacket, i + 1 == packets.size() ? 1 : 0);
      EXPECT_EQ(h.kind, 0);
      EXPECT_EQ(h.length, c.payloads[i]);
      EXPECT_EQ(h.constant, 1);
      EXPECT_EQ(h.requestType, 2);
      joined += packets[i].payload;
    }
    EXPECT_EQ(joined, request);
  }
}

// No bytes means no packet at all, not one with an empty payload. The write counter of the pipe
// shows this without an emulator run.
TEST(USBStatusTest, EmptyRequestSendsNothing) {
  StatusChannel channel;
  EXPECT_EQ(USBStatusTestAccess::WriteRequest(channel.Status(), channel.Emulator().ClientPipe().get(), ""),
            USBSTATUS_OK);
  EXPECT_EQ(channel.Emulator().ClientPipe()->Writes(), 0u);
}

TEST(USBStatusTest, FailedWriteIsReportedAndPrinted) {
  StatusChannel channel;
  // With the far end closed the first write fails, so no response is awaited and the capacity
  // stays as it was passed in.
  channel.Emulator().CloseEndpoint();
  char16_t output[16];
  int capacity = 16;
  testing::internal::CaptureStdout();
  const int result = channel.Status().RequestXML(u"<get/>", output, &capacity);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "writeRequest: Failed to write data to the printer\n");
  EXPECT_EQ(result, USBSTATUS_ERR_WRITE);
  EXPECT_EQ(capacity, 16);
  EXPECT_TRUE(channel.Status().IsConnected());  // the pipes stay open after a failure
}

TEST(USBStatusTest, SendsTheXmlRequestAndReturnsTheResponseText) {
  StatusChannel channel;
  char16_t output[64];
  int capacity = 64;
  ASSERT_EQ(channel.Request(u"<get-status/>", MakeResponse({"<status>ready</status>"}), output, capacity),
            USBSTATUS_OK);
  ASSERT_EQ(channel.LastRequest().size(), 1u);
  EXPECT_EQ(channel.LastRequest()[0].payload, "<soap-env><get-status/></soap-env>");
  EXPECT_EQ(channel.LastRequest()[0].header.lastPacket, 1);
  EXPECT_EQ(channel.LastRequest()[0].header.requestType, 2);
  EXPECT_EQ(Narrow(output), "<status>ready</status>");
  // The capacity comes back as 22 characters of text plus the terminating zero.
  EXPECT_EQ(capacity, 23);
}

// The limit covers the whole wrapped request. The tags take 10 and 11 bytes, which leaves 478 for
// the request itself: 10 + 478 + 11 = 499. Longer requests are still sent, but cut at the end, so
// they lose part or all of the closing tag, and the call returns USBSTATUS_OK all the same.
TEST(USBStatusTest, CutsTheXmlRequestTo499BytesWithoutSplittingACharacter) {
  struct Case {
    std::u16string request;
    size_t expectedBytes;
    bool closed;
  };
  const Case cases[] = {
      {std::u16string(600, u'a'), 499, false},
      // "<soap-env>" is 10 bytes; each U+00E9 is 2 bytes: byte 499 would
      // split the 245th character, so the cut comes one byte earlier.
      {std::u16string(300, u'\u00e9'), 498, false},
      {std::u16string(478, u'b'), 499, true},   // exactly fits, closing tag included
      {std::u16string(479, u'b'), 499, false},  // one byte more: the closing '>' is cut off
  };
  for (const Case &c : cases) {
    StatusChannel channel;
    char16_t output[8];
    int capacity = 8;
    ASSERT_EQ(channel.Request(c.request.c_str(), MakeResponse({"ok"}), output, capacity), USBSTATUS_OK);
    ASSERT_EQ(channel.LastRequest().size(), 1u);
    const std::string &sent = channel.LastRequest()[0].payload;
    EXPECT_EQ(sent.size(), c.expectedBytes);
    EXPECT_EQ(sent.rfind("<soap-env>", 0), 0u);
    // The length is tested first, since compare would otherwise start at a position that wrapped
    // around below zero.
    EXPECT_EQ(sent.size() >= 11 && sent.compare(sent.size() - 11, 11, "</soap-env>") == 0, c.closed);
    // Half a character at the end would not survive decoding and encoding again, so equality shows
    // that the cut falls between characters.
    EXPECT_EQ(CVString::FromMultiByte(sent, kCodePageUtf8).GetAsMultiByte(kCodePageUtf8), sent);
  }
}

// Signature, version, last flag and kind are checked, while the two words after the length may
// hold other values. Kinds 0 to 2 are accepted and 3 is not.
TEST(USBStatusTest, RejectsHeadersWithValuesOutOfRange) {
  struct Case {
    const char *name;
    PacketSpec layout;
    int expected;
  };
  PacketSpec base;
  base.payload = "<ok/>";
  // Changes a copy of base, so each row differs from a valid packet only in what it names.
  auto with = [&](auto change) {
    PacketSpec layout = base;
    change(layout);
    return layout;
  };
  const Case cases[] = {
      {"signature 0x79", with([](PacketSpec &s) { s.signature = 0x79; }), USBSTATUS_ERR_BAD_HEADER},
      {"version 2", with([](PacketSpec &s) { s.version = 2; }), USBSTATUS_ERR_BAD_HEADER},
      {"last flag 2", with([](PacketSpec &s) { s.lastPacket = 2; }), USBSTATUS_ERR_BAD_HEADER},
      {"kind 3", with([](PacketSpec &s) { s.kind = 3; }), USBSTATUS_ERR_BAD_HEADER},
      {"kind 1", with([](PacketSpec &s) { s.kind = 1; }), USBSTATUS_OK},
      {"kind 2", with([](PacketSpec &s) { s.kind = 2; }), USBSTATUS_OK},
      {"other words", with([](PacketSpec &s) { s.constant = 0xffff, s.requestType = 7; }), USBSTATUS_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StatusChannel channel;
    char16_t output[16] = {u'x'};
    int capacity = 16;
    EXPECT_EQ(channel.Request(u"<get/>", MakePacket(c.layout), output, capacity), c.expected);
    if (c.expected == USBSTATUS_OK) {
      EXPECT_EQ(Narrow(output), "<ok/>");
    } else {
      // A rejected header leaves the capacity untouched, because no response size is known yet.
      EXPECT_EQ(capacity, 16);
    }
  }
}

// Each word gets two different bytes, so a missing conversion would show: 0x1234 travels as 12 34
// and would read as 0x3412 on a little-endian machine.
TEST(USBStatusTest, ReadHeaderConvertsTheWordsFromNetworkOrder) {
  StatusChannel channel;
  PacketSpec layout;
  layout.lastPacket = 0;
  layout.kind = 2;
  layout.length = 0x1234;
  layout.constant = 0xabcd;
  layout.requestType = 0x0102;
  // Only the header is read in this test, so the announced 0x1234 bytes of payload don't have to
  // follow.
  channel.Emulator().Serve(MakePacket(layout));
  // The emulator answers after a request message.
  ASSERT_EQ(USBStatusTestAccess::WriteRequest(channel.Status(), channel.Emulator().ClientPipe().get(), "x"),
            USBSTATUS_OK);
  packetheader header{};
  ASSERT_EQ(USBStatusTestAccess::ReadHeader(channel.Status(), channel.Emulator().ClientPipe().get(), header),
            USBSTATUS_OK);
  channel.Emulator().Finish();
  EXPECT_EQ(header.signature, 0x78);
  EXPECT_EQ(header.version, 1);
  EXPECT_EQ(header.lastPacket, 0);
  EXPECT_EQ(header.kind, 2);
  EXPECT_EQ(header.length, 0x1234);
  EXPECT_EQ(header.constant, 0xabcd);
  EXPECT_EQ(header.requestType, 0x0102);
}

// The text needs room for its terminating zero: 100 characters fit into 101 units but not into
// 100. In each row the capacity comes back as 101, so a caller that got USBSTATUS_ERR_TOO_LARGE
// knows how much to provide. Zero and negative capacities are treated as too small.
TEST(USBStatusTest, ResponseMustBeShorterThanTheCapacity) {
  const std::string response(100, 'r');
  struct Case {
    int capacity;
    int expected;
  };
  for (const Case &c : {Case{100, USBSTATUS_ERR_TOO_LARGE}, Case{101, USBSTATUS_OK},
                        Case{0, USBSTATUS_ERR_TOO_LARGE}, Case{-5, USBSTATUS_ERR_TOO_LARGE}}) {
    SCOPED_TRACE(c.capacity);
    StatusChannel channel;
    // The buffer is larger than any capacity passed in, so only the number decides. The '#'
    // filling shows whether anything was written.
    std::vector<char16_t> output(128, u'#');
    int capacity = c.capacity;
    EXPECT_EQ(channel.Request(u"<get/>", MakeResponse({response}), output.data(), capacity), c.expected);
    EXPECT_EQ(capacity, 101);
    if (c.expected == USBSTATUS_OK) {
      EXPECT_EQ(std::u16string(output.data()), std::u16string(100, u'r'));
      EXPECT_EQ(output[100], 0);
    } else {
      EXPECT_EQ(output[0], u'#');  // untouched
    }
  }
}

// Without a place to return the size the call is refused first, so the printer never sees the
// request.
TEST(USBStatusTest, NullCapacityIsRefusedBeforeSending) {
  StatusChannel channel;
  char16_t output[4];
  EXPECT_EQ(channel.Status().RequestXML(u"<get/>", output, nullptr), USBSTATUS_ERR_TOO_LARGE);
  EXPECT_EQ(channel.Emulator().ClientPipe()->Writes(), 0u);
}

// The exchange takes place in full, and the result is USBSTATUS_ERR_TOO_LARGE although a capacity
// of 1000 would do. The 4 is "abc" plus the terminating zero; getting the text itself takes
// another request.
TEST(USBStatusTest, NullOutputOnlyTellsTheSize) {
  StatusChannel channel;
  int capacity = 1000;
  EXPECT_EQ(channel.Request(u"<get/>", MakeResponse({"abc"}), nullptr, capacity), USBSTATUS_ERR_TOO_LARGE);
  EXPECT_EQ(capacity, 4);
}

// The returned capacity counts the bytes received plus one, not the characters visible in the
// output. In the last row "ab" and the three bytes after it make 5, so the capacity is 6, while
// the text read back ends after "ab".
TEST(USBStatusTest, JoinsResponsePacketsInOrder) {
  struct Case {
    std::vector<std::string> payloads;
    std::string expected;
  };
  const Case cases[] = {
      {{"<a>", "<b/>", "</a>"}, "<a><b/></a>"},
      {{"", "x", ""}, "x"},                                           // empty packets are allowed
      {{std::string(4146, 'p'), "q"}, std::string(4146, 'p') + "q"},  // large payloads
      {{"caf\xc3\xa9"}, "caf\xc3\xa9"},                               // 8-bit text is widened
      {{"ab", std::string("\0cd", 3)}, "ab"},                         // the text ends at a zero byte
  };
  for (const Case &c : cases) {
    StatusChannel channel;
    // Large enough for the longest row, which needs 4146 + 1 characters and the terminating zero.
    std::vector<char16_t> output(8192, u'#');
    int capacity = static_cast<int>(output.size());
    ASSERT_EQ(channel.Request(u"<get/>", MakeResponse(c.payloads), output.data(), capacity), USBSTATUS_OK);
    EXPECT_EQ(Narrow(output.data()), c.expected);
    size_t bytes = 0;
    for (const std::string &payload : c.payloads) bytes += payload.size();
    EXPECT_EQ(capacity, static_cast<int>(bytes + 1));
  }
}

// A header takes 10 bytes and "<first/>" 8, so the stream can be cut at known places: 5 is inside
// the first header, 12 is two bytes into its payload, and 18 is exactly between the packets. That
// last cut is an error too, since the first packet doesn't carry the last flag. Small pieces alone
// do no harm, because reading goes on until the announced length is there.
TEST(USBStatusTest, ShortOrStalledResponsesAreReadErrors) {
  const std::vector<uint8_t> response = MakeResponse({"<first/>", "<second/>"});
  struct Case {
    const char *name;
    StatusEmulator::Knobs knobs;
    int expected;
  };
  auto knobs = [](auto change) {
    StatusEmulator::Knobs k;
    change(k);
    return k;
  };
  const Case cases[] = {
      {"closed before any byte", knobs([](auto &k) { k.uCloseAfter = 0; }), USBSTATUS_ERR_READ},
      {"closed inside a header", knobs([](auto &k) { k.uCloseAfter = 5; }), USBSTATUS_ERR_READ},
      {"closed inside a payload", knobs([](auto &k) { k.uCloseAfter = 12; }), USBSTATUS_ERR_READ},
      {"closed before the last packet", knobs([](auto &k) { k.uCloseAfter = 18; }), USBSTATUS_ERR_READ},
      {"stalled", knobs([](auto &k) { k.bStall = true; }), USBSTATUS_ERR_READ},
      {"trickled byte by byte", knobs([](auto &k) { k.uTrickleBytes = 1, k.uTrickleDelayMicros = 200; }),
       USBSTATUS_OK},
      {"trickled in 3-byte pieces", knobs([](auto &k) { k.uTrickleBytes = 3; }), USBSTATUS_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StatusChannel channel;
    char16_t output[64];
    int capacity = 64;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.Request(u"<get/>", response, output, capacity, c.knobs), c.expected);
    // A stalled printer must be given up after the I/O limit of 300 set by StatusChannel, well
    // before this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (c.expected == USBSTATUS_OK) {
      EXPECT_EQ(Narrow(output), "<first/><second/>");
    }
  }
}

// The response is 10 header bytes plus 14 of text. At 20 ms a byte it takes about 480 ms, over the
// deadline of 300, while each single wait stays far below the I/O limit of 200. A limit that
// started anew with each byte would let this response through.
TEST(USBStatusTest, ResponseDeadlineBoundsATricklingPrinter) {
  StatusChannel channel;
  channel.Status().SetTimeouts(200, 300);
  StatusEmulator::Knobs knobs;
  knobs.uTrickleBytes = 1;
  knobs.uTrickleDelayMicros = 20000;  // each byte within the I/O limit, the whole far past the deadline
  char16_t output[64];
  int capacity = 64;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.Request(u"<get/>", MakeResponse({"<slow-answer/>"}), output, capacity, knobs),
            USBSTATUS_ERR_READ);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST(USBStatusTest, EndlessResponsesMeetTheCeilings) {
  {
    // Packets that never end the message.
    std::vector<std::vector<uint8_t>> packets;
    PacketSpec empty;
    empty.lastPacket = 0;
    const std::vector<uint8_t> one = MakePacket(empty);
    std::vector<uint8_t> response;
    response.reserve(one.size() * (USBStatus::kMaxResponsePackets + 1));
    // The <= makes one packet more than the ceiling allows. They are empty, so the ceiling on
    // bytes can't be what stops the reading.
    for (uint32_t i = 0; i <= USBStatus::kMaxResponsePackets; ++i)
      response.insert(response.end(), one.begin(), one.end());
    StatusChannel channel;
    char16_t output[4];
    int capacity = 4;
    EXPECT_EQ(channel.Request(u"<get/>", std::move(response), output, capacity), USBSTATUS_ERR_TOO_LARGE);
    // The total size never became known, so the capacity isn't changed.
    EXPECT_EQ(capacity, 4);
  }
  {
    // More text than the response ceiling.
    StatusChannel channel;
    PacketSpec big;
    big.lastPacket = 0;
    // 65535 is the largest payload that the 16-bit length can announce.
    big.payload = std::string(65535, 'z');
    const std::vector<uint8_t> one = MakePacket(big);
    std::vector<uint8_t> response;
    // The loop stops once the bytes added exceed kMaxResponseBytes, so the stream is sure to pass
    // that ceiling.
    for (uint32_t sent = 0; sent <= USBStatus::kMaxResponseBytes; sent += 65535) {
      response.insert(response.end(), one.begin(), one.end());
    }
    // Done without channel.Request, which would call Finish while the emulator still has data to
    // send.
    channel.Emulator().Serve(std::move(response));
    char16_t output[4];
    int capacity = 4;
    // Too many bytes give another code than too many packets: USBSTATUS_ERR_NO_MEMORY here,
    // USBSTATUS_ERR_TOO_LARGE above.
    EXPECT_EQ(channel.Status().RequestXML(u"<get/>", output, &capacity), USBSTATUS_ERR_NO_MEMORY);
    // The emulator is still sending; its destructor ends it.
  }
}

TEST(USBStatusTest, RequestsNeedOpenPipes) {
  USBStatus status;
  char16_t output[4];
  int capacity = 4;
  EXPECT_FALSE(status.IsConnected());
  EXPECT_EQ(status.RequestXML(u"<get/>", output, &capacity), USBSTATUS_ERR_NOT_CONNECTED);
  EXPECT_EQ(status.RequestXMLToFile(u"<get/>", u"/nonexistent/out.xml"), USBSTATUS_ERR_NOT_CONNECTED);
  StatusEmulator emulator;
  // One pipe isn't enough: with the second one missing the request is refused before anything is
  // written.
  status.AttachPipes(emulator.ClientPipe(), nullptr);
  EXPECT_EQ(status.RequestXML(u"<get/>", output, &capacity), USBSTATUS_ERR_NOT_CONNECTED);
  EXPECT_EQ(emulator.ClientPipe()->Writes(), 0u);
}

TEST(USBStatusTest, CopiesShareThePipes) {
  StatusEmulator emulator;
  USBStatus copy;
  {
    USBStatus original;
    original.AttachPipes(emulator.ClientPipe(), emulator.ClientPipe());
    original.SetTimeouts(300, 2000);
    // The original is destroyed at the end of this block. The pipe must stay open as long as the
    // copy holds it, or the exchange below would fail.
    copy = original;
  }
  emulator.Serve(MakeResponse({"<still-open/>"}));
  char16_t output[32];
  int capacity = 32;
  EXPECT_EQ(copy.RequestXML(u"<get/>", output, &capacity), USBSTATUS_OK);
  emulator.Finish();
  EXPECT_EQ(Narrow(output), "<still-open/>");
}

// Payloads go to the file packet by packet, so those received before an error stay in it, as "<a>"
// does in the last three rows. A payload of 4146 bytes is the largest accepted here. Zero bytes
// are kept, unlike in RequestXML, where they end the text: 3 + 3 + 4 = 10 bytes in the first row.
TEST(USBStatusTest, WritesTheResponseToAFile) {
  TempFolder folder;
  // The rows share one path and each compares the whole content, so an earlier file has to be
  // replaced and not appended to.
  const std::string path = folder.File("status.xml");
  struct Case {
    const char *name;
    std::vector<uint8_t> response;
    int expected;
    std::string content;
  };
  PacketSpec first;
  first.lastPacket = 0;
  first.payload = "<a>";
  PacketSpec tooLong;
  tooLong.payload = std::string(4147, 'x');
  PacketSpec badHeader;
  badHeader.version = 2;
  // The header still announces 4 bytes of payload, but only 3 follow. Nothing of such an
  // incomplete packet reaches the file.
  std::vector<uint8_t> cutLast = MakeResponse({"<b/>"});
  cutLast.pop_back();
  const Case cases[] = {
      {"three packets", MakeResponse({"<a>", std::string("\0\1\2", 3), "</a>"}), USBSTATUS_OK,
       std::string("<a>\0\1\2</a>", 10)},
      {"largest packet", MakeResponse({std::string(4146, 'y')}), USBSTATUS_OK, std::string(4146, 'y')},
      {"packet over 4146 bytes", Join({MakePacket(first), MakePacket(tooLong)}), USBSTATUS_ERR_TOO_LARGE,
       "<a>"},
      {"bad second header", Join({MakePacket(first), MakePacket(badHeader)}), USBSTATUS_ERR_BAD_HEADER,
       "<a>"},
      {"cut payload", Join({MakePacket(first), cutLast}), USBSTATUS_ERR_READ, "<a>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StatusChannel channel;
    StatusEmulator::Knobs knobs;
    // Closes the endpoint after the last byte there is, so the missing one shows up as an end of
    // the stream. The row is picked by its name, so the text here must match the one in the table.
    if (std::string(c.name) == "cut payload") knobs.uCloseAfter = c.response.size();
    channel.Emulator().Serve(c.response, knobs);
    EXPECT_EQ(channel.Status().RequestXMLToFile(u"<get/>", v2util::Widen(path).c_str()), c.expected);
    const std::vector<ReceivedPacket> request = channel.Emulator().Finish();
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].payload, "<soap-env><get/></soap-env>");
    EXPECT_EQ(ReadFileText(path), c.content);
  }
}

// A file that can't be created gives the same code as a missing connection, although the pipes are
// open here.
TEST(USBStatusTest, FileThatCannotBeCreatedIsNotConnected) {
  TempFolder folder;
  StatusChannel channel;
  channel.Emulator().Serve(MakeResponse({"<a/>"}));
  const std::u16string path = v2util::Widen(folder.File("missing-folder/status.xml"));
  EXPECT_EQ(channel.Status().RequestXMLToFile(u"<get/>", path.c_str()), USBSTATUS_ERR_NOT_CONNECTED);
  channel.Emulator().Finish();
  // Without a name nothing is sent.
  const size_t writes = channel.Emulator().ClientPipe()->Writes();
  EXPECT_EQ(channel.Status().RequestXMLToFile(u"<get/>", nullptr), USBSTATUS_ERR_NOT_CONNECTED);
  EXPECT_EQ(channel.Status().RequestXMLToFile(u"<get/>", u""), USBSTATUS_ERR_NOT_CONNECTED);
  EXPECT_EQ(channel.Emulator().ClientPipe()->Writes(), writes);
}

// Covers 0 and the codes from 15000 to 15008 except 15006. Each must have a text that isn't blank,
// and that of 15007 must contain "not open".
TEST(USBStatusTest, ErrorTextsNameEveryCode) {
  for (const int code : {0, 15000, 15001, 15002, 15003, 15004, 15005, 15007, 15008}) {
    EXPECT_FALSE(USBStatusErrorText(code).IsBlank()) << code;
  }
  EXPECT_NE(USBStatusErrorText(15007).Find(u"not open"), -1);
}

// Finding the endpoint on the fixture tree. No bus 9 device exists, so a
// matching imaging interface never opens: that is the 15007 case.
TEST(USBStatusTest, FindsThePrinterByItsPortName) {
  usb_test::UsbFixture fixture;
  struct Case {
    const char16_t *port;
    int expected;
  };
  const Case cases[] = {
      {u"lp0", USBSTATUS_ERR_NOT_CONNECTED},
      {u"/dev/usb/lp0", USBSTATUS_ERR_NOT_CONNECTED},
      {u"usb://Vimor/Laser%20100?serial=SN0001", USBSTATUS_ERR_NOT_CONNECTED},
      {u"usb://Vimor/Laser%20100?serial=SN%30001&interface=0", USBSTATUS_ERR_NOT_CONNECTED},
      {u"\\\\?\\USB#VID_1A2B&PID_0101&MI_00#SN0001&9-1#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}",
       USBSTATUS_ERR_NOT_CONNECTED},
      {u"lp1", USBSTATUS_ERR_NOT_CONNECTED},  // a printer without a status interface
      {u"lp9", USBSTATUS_ERR_PORT_NOT_FOUND},
      {u"usb://Vimor/Laser%20100?serial=NOPE", USBSTATUS_ERR_PORT_NOT_FOUND},
      {u"usb://Vimor/Laser%20100", USBSTATUS_ERR_PORT_NOT_FOUND},  // no serial
      {u"usb://Vimor/Laser%20100?serial=SN0001&interface=1",
       USBSTATUS_ERR_PORT_NOT_FOUND},  // the imaging one
      {u"usb://Vimor/Laser%20100?serial=SN0001&interface=x", USBSTATUS_ERR_PORT_NOT_FOUND},
      {u"", USBSTATUS_ERR_PORT_NOT_FOUND},
      {u"   ", USBSTATUS_ERR_PORT_NOT_FOUND},
      {nullptr, USBSTATUS_ERR_PORT_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.port ? Narrow(c.port) : "(null)");
    // A new object for each row, since pipes left from an earlier search would change the result
    // for lp1.
    USBStatus status;
    EXPECT_EQ(status.FindStatusEndPointFromPrinterPort(c.port), c.expected);
    EXPECT_FALSE(status.IsConnected());
  }
}

// For a printer without a status interface the result depends on the pipes already there:
// USBSTATUS_OK here, USBSTATUS_ERR_NOT_CONNECTED on a new object. A port that isn't found keeps
// them as well. The lp0 search must come last because it drops the pipes.
TEST(USBStatusTest, EarlierPipesStayWhenTheDeviceHasNoStatusInterface) {
  usb_test::UsbFixture fixture;
  StatusEmulator emulator;
  USBStatus status;
  status.AttachPipes(emulator.ClientPipe(), emulator.ClientPipe());
  EXPECT_EQ(status.FindStatusEndPointFromPrinterPort(u"lp1"), USBSTATUS_OK);
  EXPECT_TRUE(status.IsConnected());
  EXPECT_EQ(status.FindStatusEndPointFromPrinterPort(u"lp9"), USBSTATUS_ERR_PORT_NOT_FOUND);
  EXPECT_TRUE(status.IsConnected());
  // A status interface that matches replaces them, here with nothing.
  EXPECT_EQ(status.FindStatusEndPointFromPrinterPort(u"lp0"), USBSTATUS_ERR_NOT_CONNECTED);
  EXPECT_FALSE(status.IsConnected());
}

// When the device tree itself is missing, the result is USBSTATUS_ERR_SETUPAPI and not
// USBSTATUS_ERR_PORT_NOT_FOUND, so a caller can tell a failed enumeration from an unknown port.
TEST(USBStatusTest, WithoutUsbEnumerationNothingIsFound) {
  usb_test::UsbFixture fixture("/nonexistent/sysfs");
  USBStatus status;
  EXPECT_EQ(status.FindStatusEndPointFromPrinterPort(u"lp0"), USBSTATUS_ERR_SETUPAPI);
}

}  // namespace
