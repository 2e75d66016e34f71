// The device-to-JSON key table: every key camelCase, in the order a verb
// asks for, with the record's texts.
#include "device_json.h"

#include <gtest/gtest.h>

#include <string>

namespace v2coms_tool {
namespace {

// Checks how device records become JSON, first the key names alone and then the written text.
// DeviceFields turns a record into a list of fields, and WriteDeviceFields puts that list into a
// JsonWriter object which the caller has to open and close. IsCamelCase accepts ASCII letters and
// digits after a small first letter, so an empty key or one with an underscore fails.
bool IsCamelCase(const std::string &key) {
  if (key.empty() || !(key[0] >= 'a' && key[0] <= 'z')) return false;
  for (const char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

TEST(DeviceJsonTest, EveryKeyIsCamelCase) {
  using K = DeviceKey;
  // An empty record is enough, as only the keys are looked at.
  const PrintingDevice device;
  for (const DeviceField &field :
       DeviceFields(device, {K::Address, K::DnsName, K::SubnetMask, K::SystemName, K::Model, K::Location,
                             K::Contact, K::SysObjectId, K::UsbVendorId, K::UsbProductId, K::DiscoveryType}))
    EXPECT_TRUE(IsCamelCase(field.key)) << field.key;
  for (const DeviceField &field : DeviceFields(USB_PRINTER_INTERFACE()))
    EXPECT_TRUE(IsCamelCase(field.key)) << field.key;
}

TEST(DeviceJsonTest, WritesTheAskedKeysInOrder) {
  PrintingDevice device;
  device.m_strIPAddress = u"10.0.0.2";
  device.m_strModel = u"Laser \"5\"";
  device.m_eDiscoveryType = PrintingDevice::DISCOVERY_NETWORK_SWEEP;
  JsonWriter json;
  json.BeginObject();
  WriteDeviceFields(json,
                    DeviceFields(device, {DeviceKey::Model, DeviceKey::Address, DeviceKey::DiscoveryType}));
  json.EndObject();
  // The order follows the list of keys asked for, not the order in which the members were set.
  EXPECT_EQ(json.Text(), R"({"model":"Laser \"5\"","address":"10.0.0.2","discoveryType":"sweep"})");

  USB_PRINTER_INTERFACE entry;
  entry.m_strVendorId = u"04b8";
  entry.m_bReported = true;
  JsonWriter usb;
  usb.BeginObject();
  WriteDeviceFields(usb, DeviceFields(entry));
  usb.EndObject();
  EXPECT_NE(usb.Text().find(R"("vendorID":"04b8")"), std::string::npos) << usb.Text();
  // The closing brace in the expected text makes discovered the last key; its value comes from
  // m_bReported.
  EXPECT_NE(usb.Text().find(R"("discovered":true})"), std::string::npos) << usb.Text();
}

}  // namespace
}  // namespace v2coms_tool
