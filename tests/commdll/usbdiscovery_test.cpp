// USBDiscovery: USB printers of the fixture sysfs tree become records with
// vendor ID, product ID and the model of their device ID.
#include <v2coms/usbdiscovery.h>

#include "commdll/support/usb_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// Reaches the per-interface steps of the discovery.
class USBDiscoverySteps : public USBDiscovery {
 public:
  using USBDiscovery::ReadIdsFromDevicePath;
  using USBDiscovery::ReadModelFromDeviceId;
};

namespace {

std::string Narrow(const CVString &text) {
  return text.GetAsMultiByte(kCodePageUtf8);
}

// Holds the three values already narrowed to UTF-8, so whole vectors can be compared with == and a
// mismatch can be shown as text.
struct Found {
  std::string vendor;
  std::string product;
  std::string model;
  bool operator==(const Found &other) const {
    return vendor == other.vendor && product == other.product && model == other.model;
  }
};

// Googletest finds this operator by argument-dependent lookup, so it has to stay in the same
// namespace as Found. Without it a failed comparison would print raw bytes.
std::ostream &operator<<(std::ostream &out, const Found &found) {
  return out << found.vendor << ":" << found.product << " " << found.model;
}

// Keeps the order of the devices, so the comparisons below also check the order in which the
// discovery reports them.
std::vector<Found> Summary(const std::vector<PrintingDevice> &devices) {
  std::vector<Found> out;
  for (const PrintingDevice &device : devices) {
    out.push_back(
        {Narrow(device.m_strUsbVendorID), Narrow(device.m_strUsbProductID), Narrow(device.m_strModel)});
  }
  return out;
}

// The fixture comes first because a USBDiscovery takes its roots when it is made. DiscoverDevices
// returns false even though it finds two printers, so the vector, not the return value, tells what
// was found.
TEST(USBDiscoveryTest, ReportsPrintersWhosePortOpensAndWhoseDeviceIdNamesAModel) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1", "lp3", "lp4", "lp5"});
  USBDiscovery discovery;
  ASSERT_TRUE(discovery.IsSetupApiLoaded());
  std::vector<PrintingDevice> devices(1);  // appended to, not replaced
  EXPECT_FALSE(discovery.DiscoverDevices(devices));
  // One element put in beforehand plus two printers gives 3. This is an ASSERT because the erase
  // on the next line needs at least one element.
  ASSERT_EQ(devices.size(), 3u);
  devices.erase(devices.begin());
  // 9-3 has no node, 9-4 a model part with a second ':', 9-5 is no
  // printer, 9-6 has no readable vendor ID, 9-7's model lies past the cut.
  EXPECT_EQ(Summary(devices),
            (std::vector<Found>{{"1a2b", "0101", "Laser 100"}, {"1a2b", "0202", "Jet 200"}}));
  for (const PrintingDevice &device : devices) {
    EXPECT_EQ(device.m_eDiscoveryType, PrintingDevice::DISCOVERY_USB);
    EXPECT_TRUE(device.m_strIPAddress.IsEmpty());
  }
}

// Both printers are in the sysfs tree, and only the state of their nodes differs. lp1 is a regular
// file and opens, so 9-2 is reported; 9-1 is dropped although its IDs and model could be read.
TEST(USBDiscoveryTest, LeavesOutPrintersWhosePortDoesNotOpen) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNode("lp1");
  ASSERT_TRUE(fixture.MakeFifoNode("lp0"));  // a FIFO with no reader does not open for writing
  USBDiscovery discovery;
  std::vector<PrintingDevice> devices;
  EXPECT_FALSE(discovery.DiscoverDevices(devices));
  EXPECT_EQ(Summary(devices), (std::vector<Found>{{"1a2b", "0202", "Jet 200"}}));
}

TEST(USBDiscoveryTest, FindsNothingWithoutPrintersOrWithoutUsb) {
  usb_test::UsbFixture empty(std::string(V2_BINARY_DIR));  // a folder without bus/usb/devices
  USBDiscovery discovery;
  EXPECT_FALSE(discovery.IsSetupApiLoaded());
  // The two default elements must survive a discovery that finds nothing, as the size check shows.
  std::vector<PrintingDevice> devices(2);
  EXPECT_FALSE(discovery.DiscoverDevices(devices));
  EXPECT_EQ(devices.size(), 2u);
  // Unlike DiscoverDevices, ListPrinterInterfaces empties the vector it is given, even when it
  // returns false. The one element put in here must be gone afterwards.
  std::vector<USB_PRINTER_INTERFACE> entries(1);
  EXPECT_FALSE(discovery.ListPrinterInterfaces(entries));
  EXPECT_TRUE(entries.empty());
}

// Tells an empty device list from a missing one: with an existing but empty bus/usb/devices folder
// IsSetupApiLoaded is true, and still no device is added.
TEST(USBDiscoveryTest, AnEmptyDeviceListFindsNothing) {
  usb_test::UsbFixture probe;
  const std::string root = probe.DeviceFolder() + "/sysfs";
  std::filesystem::create_directories(root + "/bus/usb/devices");
  usb_test::UsbFixture fixture(root);
  USBDiscovery discovery;
  EXPECT_TRUE(discovery.IsSetupApiLoaded());
  std::vector<PrintingDevice> devices;
  EXPECT_FALSE(discovery.DiscoverDevices(devices));
  EXPECT_TRUE(devices.empty());
}

// The roots are fixed at construction and travel with a copy. The copy is made while the first
// fixture is current and still finds lp0 and lp1 after the second fixture points elsewhere,
// whereas a USBDiscovery made after that point is not loaded.
TEST(USBDiscoveryTest, ObjectsKeepTheRootsTheyWereMadeWith) {
  std::vector<PrintingDevice> devices;
  {
    usb_test::UsbFixture fixture;
    fixture.MakeFileNodes({"lp0", "lp1"});
    USBDiscovery discovery;
    USBDiscovery copy(discovery);
    usb_test::UsbFixture elsewhere("/nonexistent");
    EXPECT_FALSE(copy.DiscoverDevices(devices));
    EXPECT_FALSE(USBDiscovery().IsSetupApiLoaded());
  }
  EXPECT_EQ(devices.size(), 2u);
}

// The return value follows the "vid_" marker alone: with "VID_" and "pid_" the call returns false
// and yet fills in the product ID. At most four characters after a marker are taken, so
// "vid_04b8&pid_0005" gives 04b8 and 0005. Upper-case markers are not recognised.
TEST(USBDiscoveryTest, ReadsIdsAfterLowerCaseMarkersOnly) {
  struct Case {
    const char16_t *path;
    bool accepted;
    const char *vendor;
    const char *product;
  };
  const Case cases[] = {
      {u"\\\\?\\usb#vid_04b8&pid_0005#SN1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", true, "04b8", "0005"},
      {u"\\\\?\\USB#VID_04B8&PID_0005#SN1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", false, "", ""},
      {u"\\\\?\\usb#vid_04b8&PID_0005#SN1", true, "04b8", ""},
      {u"\\\\?\\usb#VID_04B8&pid_0005#SN1", false, "", "0005"},
      {u"usb#vid_04", true, "04", ""},  // a path that ends early gives what is there
      {u"vid_", true, "", ""},
      {u"", false, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    // A new device for each row, so that an ID left by an earlier path can't pass for a result.
    PrintingDevice device;
    EXPECT_EQ(USBDiscoverySteps::ReadIdsFromDevicePath(c.path, device), c.accepted);
    EXPECT_EQ(Narrow(device.m_strUsbVendorID), c.vendor);
    EXPECT_EQ(Narrow(device.m_strUsbProductID), c.product);
  }
}

// The device ID is cut at ';' and each part at ':'. The first part whose key is MDL or MODEL
// decides, and it must have exactly two pieces: "MDL:Laser:Pro 300" has three, so the search ends
// without a model. Keys are case-sensitive, and the last part needs no closing ';'.
TEST(USBDiscoveryTest, TakesTheModelFromTheFirstModelPart) {
  struct Case {
    const char16_t *deviceId;
    bool found;
    const char *model;
  };
  const Case cases[] = {
      {u"CMD:PCL,PJL;MDL:Laser 100;CLS:PRINTER;", true, "Laser 100"},
      {u"MFG:Vimor;MODEL:X;", true, "X"},
      {u"MDL:Laser:Pro 300;", false, ""},         // three parts
      {u"MDL:Laser:Pro;MDL:Second;", false, ""},  // only the first model part counts
      {u"MODEL:First;MDL:Second;", true, "First"},
      {u"MDL:;", true, ""},  // an empty model is still a model
      {u"MFG:Vimor;CMD:PCL;", false, ""},
      {u"mdl:lower case;", false, ""},
      {u"", false, ""},
      {u"MDL:No Semicolon", true, "No Semicolon"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.deviceId));
    CVString model;
    EXPECT_EQ(USBDiscoverySteps::ReadModelFromDeviceId(c.deviceId, model), c.found);
    EXPECT_EQ(Narrow(model), c.model);
  }
}

TEST(USBDiscoveryTest, ListsEveryPrinterInterface) {
  usb_test::UsbFixture fixture;
  fixture.MakeFileNodes({"lp0", "lp1", "lp3", "lp5"});
  USBDiscovery discovery;
  std::vector<USB_PRINTER_INTERFACE> entries;
  // Here the return value is true, and interfaces that DiscoverDevices would leave out are listed
  // too, with m_bReported telling them apart.
  ASSERT_TRUE(discovery.ListPrinterInterfaces(entries));
  ASSERT_EQ(entries.size(), 5u);  // 9-1, 9-2, 9-3, 9-4, 9-7
  const USB_PRINTER_INTERFACE &first = entries[0];
  EXPECT_EQ(Narrow(first.m_strDevicePath),
            "\\\\?\\usb#vid_1a2b&pid_0101&mi_00#SN0001&9-1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  // The hardware ID is in upper case and carries the revision, while the device path has
  // lower-case markers and no revision.
  EXPECT_EQ(Narrow(first.m_strHardwareId), "USB\\VID_1A2B&PID_0101&REV_0100&MI_00");
  EXPECT_EQ(Narrow(first.m_strDeviceNode), fixture.NodePath("lp0"));
  EXPECT_EQ(Narrow(first.m_strDeviceId), "MFG:Vimor;CMD:PCL,PJL;MDL:Laser 100;CLS:PRINTER;");
  EXPECT_EQ(Narrow(first.m_strModel), "Laser 100");
  EXPECT_TRUE(first.m_bReported);
  EXPECT_EQ(Narrow(entries[1].m_strDevicePath),
            "\\\\?\\usb#vid_1a2b&pid_0202#SN0002&9-2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  const USB_PRINTER_INTERFACE &unbound = entries[2];
  EXPECT_EQ(Narrow(unbound.m_strDevicePath),
            "\\\\?\\usb#vid_1a2b&pid_0303#9-3#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  // 9-3 has no device node, and its device ID stays empty too, so it has no model and isn't
  // reported.
  EXPECT_TRUE(unbound.m_strDeviceNode.IsEmpty());
  EXPECT_TRUE(unbound.m_strDeviceId.IsEmpty());
  EXPECT_FALSE(unbound.m_bReported);
  // lp3 exists, so 9-4 fails on its model part and not on its node.
  EXPECT_FALSE(entries[3].m_bReported);
  // The over-long device ID is cut at 2048 bytes.
  EXPECT_EQ(entries[4].m_strDeviceId.GetLength(), 2048);
  EXPECT_FALSE(entries[4].m_bReported);
}

}  // namespace
