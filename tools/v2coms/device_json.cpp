// The device-to-JSON key table.
#include "device_json.h"

namespace v2coms_tool {

const char *DiscoveryTypeName(PrintingDevice::DiscoveryTypes type) {
  switch (type) {
    case PrintingDevice::DISCOVERY_USB:
      return "usb";
    case PrintingDevice::DISCOVERY_SNMP_BROADCAST:
      return "broadcast";
    case PrintingDevice::DISCOVERY_NETWORK_SWEEP:
      return "sweep";
    case PrintingDevice::DISCOVERY_WALKUP:
      return "walkup";
    case PrintingDevice::DISCOVERY_DNSSD:
      return "dnssd";
    default:
      return "unknown";
  }
}

std::vector<DeviceField> DeviceFields(const PrintingDevice &d, std::initializer_list<DeviceKey> keys) {
  std::vector<DeviceField> fields;
  for (const DeviceKey key : keys) {
    switch (key) {
      case DeviceKey::Address:
        fields.push_back({"address", Utf8(d.m_strIPAddress), std::nullopt});
        break;
      case DeviceKey::DnsName:
        fields.push_back({"dnsName", Utf8(d.m_strDNSName), std::nullopt});
        break;
      case DeviceKey::SubnetMask:
        fields.push_back({"subnetMask", Utf8(d.m_strSubnetMask), std::nullopt});
        break;
      case DeviceKey::SystemName:
        fields.push_back({"systemName", Utf8(d.m_strSystemName), std::nullopt});
        break;
      case DeviceKey::Model:
        fields.push_back({"model", Utf8(d.m_strModel), std::nullopt});
        break;
      case DeviceKey::Location:
        fields.push_back({"location", Utf8(d.m_strLocation), std::nullopt});
        break;
      case DeviceKey::Contact:
        fields.push_back({"contact", Utf8(d.m_strContact), std::nullopt});
        break;
      case DeviceKey::SysObjectId:
        fields.push_back({"sysObjectID", Utf8(d.m_strSysObjectID), std::nullopt});
        break;
      case DeviceKey::UsbVendorId:
        fields.push_back({"usbVendorID", Utf8(d.m_strUsbVendorID), std::nullopt});
        break;
      case DeviceKey::UsbProductId:
        fields.push_back({"usbProductID", Utf8(d.m_strUsbProductID), std::nullopt});
        break;
      case DeviceKey::DiscoveryType:
        fields.push_back({"discoveryType", DiscoveryTypeName(d.m_eDiscoveryType), std::nullopt});
        break;
      case DeviceKey::Uri:
        fields.push_back({"uri", Utf8(d.m_strUri), std::nullopt});
        break;
    }
  }
  return fields;
}

std::vector<DeviceField> DeviceFields(const USB_PRINTER_INTERFACE &entry) {
  return {
      {"devicePath", Utf8(entry.m_strDevicePath), std::nullopt},
      {"hardwareID", Utf8(entry.m_strHardwareId), std::nullopt},
      {"vendorID", Utf8(entry.m_strVendorId), std::nullopt},
      {"productID", Utf8(entry.m_strProductId), std::nullopt},
      {"manufacturer", Utf8(entry.m_strManufacturer), std::nullopt},
      {"product", Utf8(entry.m_strProduct), std::nullopt},
      {"serial", Utf8(entry.m_strSerial), std::nullopt},
      {"deviceNode", Utf8(entry.m_strDeviceNode), std::nullopt},
      {"deviceID", Utf8(entry.m_strDeviceId), std::nullopt},
      {"model", Utf8(entry.m_strModel), std::nullopt},
      {"discovered", std::string(), entry.m_bReported},
  };
}

void WriteDeviceFields(JsonWriter &json, const std::vector<DeviceField> &fields) {
  for (const DeviceField &field : fields) {
    json.Key(field.key);
    if (field.flag) {
      json.Bool(*field.flag);
    } else {
      json.String(field.text);
    }
  }
}

}  // namespace v2coms_tool
