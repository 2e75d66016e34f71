// USBPrint: choosing a printer interface of the fixture tree and writing a
// file's bytes unchanged to its node (a regular file or a FIFO read by the
// test).
#include <v2coms/usbprint.h>

#include "commdll/support/usb_fifo_reader.h"
#include "commdll/support/usb_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <string>

namespace {

std::string Narrow(const CVString &text) {
  return text.GetAsMultiByte(kCodePageUtf8);
}

// Expected device paths in list order. A path holds the serial number, if the device has one,
// joined by '&' to the bus position, as in "SN0001&9-1"; without a serial number only the position
// remains, as in "9-3".
constexpr char kPrinter1[] =
    "\\\\?\\usb#vid_1a2b&pid_0101&mi_00#SN0001&9-1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr char kPrinter2[] = "\\\\?\\usb#vid_1a2b&pid_0202#SN0002&9-2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr char kPrinter3[] = "\\\\?\\usb#vid_1a2b&pid_0303#9-3#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr char kLastPrinter[] = "\\\\?\\usb#vid_1a2b&pid_0707#9-7#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Every byte value, several times over.
std::string PrintData(size_t size) {
  std::string data(size, '\0');
  // 31 is odd, so each full run of 256 bytes holds every value once. Adding i / 256 shifts the
  // next run by one: byte 0 is 0 and byte 256 is 1. The pattern therefore repeats after 65536
  // bytes instead of 256.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 256) & 0xff);
  return data;
}

std::string WriteJob(const usb_test::UsbFixture &fixture, const std::string &data) {
  const std::string path = fixture.DeviceFolder() + "/job.prn";
  // The temporary stream is destroyed at the end of this statement, which closes the file, so the
  // data is complete on disk before the path is returned.
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

// No node is made here, so ConnectToPort succeeds on the interface list alone. Whether the port
// can be opened shows only in WriteFile.
TEST(USBPrintTest, ConnectsToTheFirstInterfaceOrTheOneOfAProductId) {
  usb_test::UsbFixture fixture;
  struct Case {
    const char16_t *productId;
    bool connected;
    const char *interface;
  };
  const Case cases[] = {
      {u"", true, kPrinter1},        {u"  ", true, kPrinter1},        // blank
      {u"0202", true, kPrinter2},    {u"0303", true, kPrinter3},      // found even without a printer driver
      {u"0101", true, kPrinter1},    {u"9999", false, kLastPrinter},  // the last interface looked at stays
      {u"02", true, kPrinter2},                                       // the hardware ID contains "&pid_02"
      {u"PID", false, kLastPrinter},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.productId));
    // A new object for each row, so that the interface name can't come from an earlier connection.
    USBPrint print;
    EXPECT_EQ(print.ConnectToPort(c.productId), c.connected);
    EXPECT_EQ(Narrow(print.GetInterfaceName()), c.interface);
  }
}

TEST(USBPrintTest, WritesTheFileUnchangedToTheNode) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1"});
  const std::string data = PrintData(300000);
  const std::string job = WriteJob(fixture, data);
  USBPrint print;
  ASSERT_TRUE(print.ConnectToPort(u"0202"));
  EXPECT_EQ(print.WriteFile(v2util::Widen(job)), static_cast<int>(data.size()));
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print 300000 bytes of binary data.
  EXPECT_TRUE(fixture.ReadNode("lp1") == data);
  EXPECT_EQ(fixture.ReadNode("lp0"), "");
}

TEST(USBPrintTest, WritesThroughAFifoReadByThePrinterSide) {
  usb_test::UsbFixture fixture;
  ASSERT_TRUE(fixture.MakeFifoNode("lp0"));
  const std::string data = PrintData(1 << 20);  // far more than a pipe holds
  const std::string job = WriteJob(fixture, data);
  // The printer side: open for reading first, so the port opens, then
  // read to the end.
  const int reader = open(fixture.NodePath("lp0").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The reader has to run beside WriteFile: with 1048576 bytes to send, the pipe fills up long
  // before the end and must be drained meanwhile.
  auto received = std::async(std::launch::async, [reader] { return usb_test::ReadFifoToEnd(reader); });
  {
    // The block destroys print before received.get() waits, so nothing it might still hold open
    // can keep the reader from seeing the end of the FIFO.
    USBPrint print;
    ASSERT_TRUE(print.ConnectToPort(u""));
    EXPECT_EQ(print.WriteFile(v2util::Widen(job)), static_cast<int>(data.size()));
  }
  const std::string got = received.get();
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST(USBPrintTest, WritesNothingWhenThereIsNothingToWriteOrNowhereToWriteIt) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNode("lp0");
  const std::string job = WriteJob(fixture, "data");
  const std::string empty = fixture.DeviceFolder() + "/empty.prn";
  std::ofstream(empty, std::ios::binary).flush();
  struct Case {
    const char *name;
    const char16_t *productId;  // null: not connected
    std::string file;
  };
  const Case cases[] = {
      {"not connected", nullptr, job},
      {"interface without a node", u"0303", job},
      {"node missing", u"0202", job},
      {"FIFO without a reader", u"0404", job},
      {"missing file", u"", fixture.DeviceFolder() + "/missing.prn"},
      {"empty file", u"", empty},
  };
  // Makes the node of product 0404 a FIFO that nobody reads. It has to exist before the loop, or
  // that row would only repeat the missing node case.
  ASSERT_TRUE(fixture.MakeFifoNode("lp3"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    USBPrint print;
    // A null product ID skips the connection, whereas an empty one connects to the first
    // interface. Each connection attempted here must succeed, so the zero below comes from
    // WriteFile.
    if (c.productId) {
      ASSERT_TRUE(print.ConnectToPort(c.productId));
    }
    // An empty file and a failure both give 0, so a caller can't tell them apart by the result.
    EXPECT_EQ(print.WriteFile(v2util::Widen(c.file)), 0);
  }
  EXPECT_EQ(fixture.ReadNode("lp0"), "");
}

TEST(USBPrintTest, WritesToTheInterfaceItConnectedTo) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1"});
  const std::string job = WriteJob(fixture, "for the second printer");
  USBPrint print;
  ASSERT_TRUE(print.ConnectToPort(u"0202"));
  // The copy takes over the chosen interface and can write without connecting again. The job is 22
  // bytes long, which is the expected result.
  USBPrint copy(print);
  EXPECT_EQ(Narrow(copy.GetInterfaceName()), kPrinter2);
  EXPECT_EQ(copy.WriteFile(v2util::Widen(job)), 22);
  EXPECT_EQ(fixture.ReadNode("lp1"), "for the second printer");
}

}  // namespace
