// The USB backend: sysfs enumeration of the fixture tree, device-ID
// replies, and writing to a node with a stall bound.
#include <platform/usb.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Exercises the USB backend without hardware: enumeration reads a sysfs tree of plain files, and
// device nodes are looked up in a temporary folder that each test fills as it needs. A list from
// ListUsbInterfaces supplies the entry that a UsbPrinterPort opens. Regular files and FIFOs stand
// in for printer nodes, which lets the tests provoke an unanswered ID request, a stalled write and
// a reader that goes away.
std::string FixtureSysfs() {
  return std::string(V2_SOURCE_DIR) + "/tests/fixtures/usb/sysfs";
}

class NodeFolder {
 public:
  NodeFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/v2usbnodes-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and pattern then holds the real name.
    if (mkdtemp(pattern.data())) m_strPath = pattern;
  }
  ~NodeFolder() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_strPath, ec);
  }
  const std::string &Path() const { return m_strPath; }
  // The sysfs tree is shared and read only by these tests, while the node folder is private to the
  // object, so a test decides which nodes exist by creating lp0 in it or not.
  platform::UsbRoots Roots() const { return {FixtureSysfs(), m_strPath}; }

 private:
  std::string m_strPath;
};

// The result points into the list, so it is valid only while the vector lives unchanged; it is
// null when no interface has the name.
const platform::UsbInterfaceInfo *Find(const std::vector<platform::UsbInterfaceInfo> &list,
                                       const std::string &name) {
  for (const auto &info : list) {
    if (info.interfaceName == name) return &info;
  }
  return nullptr;
}

TEST(UsbEnumerationTest, ListsPrinterInterfacesWithTheirIdentity) {
  NodeFolder nodes;
  std::vector<platform::UsbInterfaceInfo> printers;
  ASSERT_EQ(platform::ListUsbInterfaces(nodes.Roots(), platform::kUsbClassPrinter, printers), 0u);
  std::vector<std::string> names;
  for (const auto &info : printers) names.push_back(info.interfaceName);
  // The comparison fixes the order as well as the content. Interface 1 of device 9-1 is absent
  // because it is an imaging interface, which the next test finds.
  EXPECT_EQ(names, (std::vector<std::string>{"9-1:1.0", "9-2:1.0", "9-3:1.0", "9-4:1.0", "9-7:1.0"}));

  const platform::UsbInterfaceInfo &first = printers[0];
  EXPECT_EQ(first.devicePath,
            "\\\\?\\usb#vid_1a2b&pid_0101&mi_00#SN0001&9-1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  EXPECT_EQ(first.hardwareId, "USB\\VID_1A2B&PID_0101&REV_0100&MI_00");
  EXPECT_EQ(first.compatibleId, "USB\\Class_07&SubClass_01&Prot_02");
  EXPECT_EQ(first.manufacturer, "Vimor");
  EXPECT_EQ(first.product, "Laser 100");
  EXPECT_EQ(first.serial, "SN0001");
  EXPECT_EQ(first.deviceName, "9-1");
  EXPECT_EQ(first.nodeName, "lp0");
  // This test creates no lp0 file, so the path must be built from the node name without requiring
  // that the node exists.
  EXPECT_EQ(first.deviceNode, nodes.Path() + "/lp0");
  EXPECT_EQ(first.vendorId, 0x1a2b);
  EXPECT_EQ(first.productId, 0x0101);
  EXPECT_EQ(first.busNumber, 9u);
  EXPECT_EQ(first.deviceAddress, 2u);
  EXPECT_EQ(first.interfaceCount, 2u);

  const platform::UsbInterfaceInfo *unbound = Find(printers, "9-3:1.0");
  ASSERT_NE(unbound, nullptr);
  // Compared with the first printer, this path has no mi_ part and only the device name between
  // the last two # signs.
  EXPECT_EQ(unbound->devicePath, "\\\\?\\usb#vid_1a2b&pid_0303#9-3#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  EXPECT_EQ(unbound->hardwareId, "USB\\VID_1A2B&PID_0303&REV_0100");
  EXPECT_TRUE(unbound->nodeName.empty());
  EXPECT_TRUE(unbound->deviceNode.empty());
}

TEST(UsbEnumerationTest, ListsImagingInterfacesApart) {
  NodeFolder nodes;
  std::vector<platform::UsbInterfaceInfo> imaging;
  ASSERT_EQ(platform::ListUsbInterfaces(nodes.Roots(), platform::kUsbClassImage, imaging), 0u);
  ASSERT_EQ(imaging.size(), 1u);
  EXPECT_EQ(imaging[0].deviceName, "9-1");
  EXPECT_EQ(imaging[0].interfaceNumber, 1);
  EXPECT_EQ(imaging[0].devicePath,
            "\\\\?\\usb#vid_1a2b&pid_0101&mi_01#SN0001&9-1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
}

TEST(UsbEnumerationTest, MissingTreeIsAPathError) {
  const platform::UsbRoots roots{"/nonexistent/sysfs", "/nonexistent/dev"};
  EXPECT_FALSE(platform::UsbEnumerationAvailable(roots));
  // The list starts with one element, so finding it empty afterwards shows that the call clears
  // old content even when it fails.
  std::vector<platform::UsbInterfaceInfo> list(1);
  EXPECT_EQ(platform::ListUsbInterfaces(roots, platform::kUsbClassPrinter, list), 3u);
  EXPECT_TRUE(list.empty());
}

TEST(UsbEnumerationTest, SerialNumbersAreMadeSafeForThePath) {
  NodeFolder scratch;
  const std::string devices = scratch.Path() + "/sysfs/bus/usb/devices";
  std::filesystem::create_directories(devices + "/3-2");
  std::filesystem::create_directories(devices + "/3-2:1.0");
  auto put = [](const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  put(devices + "/3-2/idVendor", "ABCD\n");
  put(devices + "/3-2/idProduct", "00ef\n");
  // The serial starts with ten characters, five of them (#, /, backslash, space and the control
  // byte) not fit for the path, followed by 100 letters.
  put(devices + "/3-2/serial", "a#b/c\\d e\x01" + std::string(100, 'x') + "\n");
  put(devices + "/3-2:1.0/bInterfaceClass", "07\n");
  put(devices + "/3-2:1.0/bInterfaceNumber", "00\n");
  std::vector<platform::UsbInterfaceInfo> list;
  ASSERT_EQ(platform::ListUsbInterfaces({scratch.Path() + "/sysfs", scratch.Path()},
                                        platform::kUsbClassPrinter, list),
            0u);
  ASSERT_EQ(list.size(), 1u);
  // Each unfit character becomes an underscore, giving the ten characters a_b_c_d_e_, and 54 of
  // the 100 letters follow, so the serial is cut at 64. The hexadecimal IDs are lower case here
  // and upper case in the hardware ID.
  EXPECT_EQ(list[0].devicePath, "\\\\?\\usb#vid_abcd&pid_00ef#a_b_c_d_e_" + std::string(54, 'x') +
                                    "&3-2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  // No revision file was written to this tree, and the revision then reads 0000.
  EXPECT_EQ(list[0].hardwareId, "USB\\VID_ABCD&PID_00EF&REV_0000");

  // Values that do not parse leave the interface out.
  for (const char *vendor : {"", "12345\n", "0x12\n", "12 34\n"}) {
    // Only the vendor changes, so it alone decides the outcome. The call still returns 0: an
    // interface that cannot be read is skipped and is no error for the whole listing.
    put(devices + "/3-2/idVendor", vendor);
    ASSERT_EQ(platform::ListUsbInterfaces({scratch.Path() + "/sysfs", scratch.Path()},
                                          platform::kUsbClassPrinter, list),
              0u);
    EXPECT_TRUE(list.empty()) << vendor;
  }
}

TEST(UsbDeviceIdTest, StripsTheLengthBytesAndStaysInsideTheReply) {
  struct Case {
    const char *name;
    std::string reply;
    std::string text;
  };
  const std::string id = "MFG:V;MDL:L 1;";
  // The two helpers build the length prefix in either byte order. The ID text has 14 characters,
  // so the length is 16: 00 10 from be and 10 00 from le. Read as big-endian, the latter would be
  // 4096, far past the 16-byte reply.
  const auto be = [](size_t n) {
    return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)};
  };
  const auto le = [](size_t n) {
    return std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8)};
  };
  // The length counts its own two bytes: 6 leaves the four characters MFG: and 2 leaves none. A
  // length that is zero or runs past the reply does not lose the text. In the last row 5000
  // letters are cut to 2046, which makes 2048 with the prefix.
  const Case cases[] = {
      {"big-endian length", be(id.size() + 2) + id, id},
      {"length shorter than the reply", be(6) + id, "MFG:"},
      {"little-endian length", le(id.size() + 2) + id, id},
      {"length past the reply", be(0x7f00) + id, id},
      {"zero padding after the text", be(0) + id + std::string(20, '\0'), id},
      {"length only", be(2), ""},
      {"one byte", std::string(1, '\x05'), ""},
      {"empty", "", ""},
      {"over-long", be(0xffff) + std::string(5000, 'A'), std::string(2046, 'A')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::DeviceIdFromReply(reinterpret_cast<const uint8_t *>(c.reply.data()), c.reply.size()),
              c.text);
  }
  // A null reply must give an empty text even though the size claims ten bytes.
  EXPECT_EQ(platform::DeviceIdFromReply(nullptr, 10), "");
}

TEST(UsbPrinterPortTest, FallsBackToTheSysfsDeviceId) {
  NodeFolder nodes;
  // The temporary stream creates an empty file and closes it at the end of the statement, so that
  // Open finds something at the first printer's node path.
  std::ofstream(nodes.Path() + "/lp0").flush();
  std::vector<platform::UsbInterfaceInfo> printers;
  ASSERT_EQ(platform::ListUsbInterfaces(nodes.Roots(), platform::kUsbClassPrinter, printers), 0u);
  platform::UsbPrinterPort port;
  ASSERT_EQ(port.Open(printers[0]), 0u);
  std::string id;
  EXPECT_TRUE(port.QueryDeviceId(id));  // a regular file does not answer the request
  EXPECT_EQ(id, "MFG:Vimor;CMD:PCL,PJL;MDL:Laser 100;CLS:PRINTER;");

  platform::UsbPrinterPort noNode;
  // This interface has an empty deviceNode, so there is nothing to open and the port must stay
  // closed.
  EXPECT_EQ(noNode.Open(*Find(printers, "9-3:1.0")), 2u);
  EXPECT_FALSE(noNode.IsOpen());
}

TEST(UsbPrinterPortTest, WritesGiveUpOnAStalledOrVanishedReader) {
  NodeFolder nodes;
  const std::string fifo = nodes.Path() + "/lp0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<platform::UsbInterfaceInfo> printers;
  ASSERT_EQ(platform::ListUsbInterfaces(nodes.Roots(), platform::kUsbClassPrinter, printers), 0u);
  // One mebibyte is well above the usual 64 KiB capacity of a Linux pipe, so the write cannot
  // complete unless someone reads.
  const std::vector<uint8_t> data(1 << 20, 0x5a);

  // A reader that never reads: the pipe fills and the write stalls.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Without O_NONBLOCK the open would wait for a writer, which this same thread opens only
  // afterwards, and the test would hang.
  ASSERT_GE(reader, 0);
  platform::UsbPrinterPort port;
  ASSERT_EQ(port.Open(printers[0]), 0u);
  size_t written = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.WriteAll(data.data(), data.size(), 200, written), 1460u);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound allows 10 ms of slack below the 200 ms stall limit; the upper one shows that
  // the call does give up. The count then covers just the part that the pipe took.
  EXPECT_GE(elapsed, std::chrono::milliseconds(190));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, data.size());

  // The reader goes away: the write fails, and SIGPIPE does not end us.
  close(reader);
  EXPECT_EQ(port.WriteAll(data.data(), data.size(), 200, written), 1167u);
  // The variable still held the count of the first call, so zero shows that WriteAll sets it anew.
  EXPECT_EQ(written, 0u);
}

}  // namespace
