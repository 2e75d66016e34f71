// Device records as JSON objects: one key table for every verb that shows
// a device (discover, identify, usb list), all keys in camelCase; each verb
// picks the keys it shows, in its order.
#pragma once

#include "output_json.h"

#include <v2coms/printingdevice.h>
#include <v2coms/usbdiscovery.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

// One key of a device object: a text, or a yes/no.
struct DeviceField {
  const char *key;
  std::string text;
  std::optional<bool> flag;
};

// The keys of a PrintingDevice record that the verbs show.
enum class DeviceKey {
  Address,
  DnsName,
  SubnetMask,
  SystemName,
  Model,
  Location,
  Contact,
  SysObjectId,
  UsbVendorId,
  UsbProductId,
  DiscoveryType,
  Uri,  // the announced service's URL (DNS-SD records; blank otherwise)
};

// The named keys of device, in the order given.
std::vector<DeviceField> DeviceFields(const PrintingDevice &device, std::initializer_list<DeviceKey> keys);
// Every key of a USB printer interface.
std::vector<DeviceField> DeviceFields(const USB_PRINTER_INTERFACE &entry);

// Appends fields to an open object of json (the caller begins and ends it,
// so a verb can add keys of its own).
void WriteDeviceFields(JsonWriter &json, const std::vector<DeviceField> &fields);

// How discovery found a device, as the JSON and the table say it.
const char *DiscoveryTypeName(PrintingDevice::DiscoveryTypes type);

}  // namespace v2coms_tool
