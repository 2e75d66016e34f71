// USBStatus::FindStatusEndPointFromPrinterPort: from the printer's port
// name to its USB printer interface, from there to the imaging-class
// interface of the same device, whose bulk pipes carry the status channel.
#include <v2coms/usbstatus.h>

#include "usbutilities_internal.h"

#include <platform/usb.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What a port name asks for (see the header for the accepted forms).
struct PortQuery {
  enum class Kind { Node, Serial, InterfacePath };
  Kind eKind = Kind::Node;
  std::string strValue;                // node name, serial number or interface path
  std::optional<unsigned> oInterface;  // "interface=N" of a URI
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; a malformed escape is kept as it stands.
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::optional<unsigned> ParseSmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// "usb://Make/Model?serial=X&interface=N": the serial and interface.
bool ParseDeviceUri(std::string_view uri, PortQuery &query) {
  const size_t mark = uri.find('?');
  if (mark == std::string_view::npos) return false;
  std::string_view parameters = uri.substr(mark + 1);
  query.eKind = PortQuery::Kind::Serial;
  bool haveSerial = false;
  while (!parameters.empty()) {
    const size_t amp = parameters.find('&');
    const std::string_view item = parameters.substr(0, amp);
    parameters = amp == std::string_view::npos ? std::string_view() : parameters.substr(amp + 1);
    if (StartsWithNoCase(item, "serial=")) {
      query.strValue = PercentDecode(item.substr(7));
      haveSerial = !query.strValue.empty();
    } else if (StartsWithNoCase(item, "interface=")) {
      query.oInterface = ParseSmallNumber(item.substr(10));
      if (!query.oInterface) return false;
    }
  }
  return haveSerial;
}

std::optional<PortQuery> ParsePortName(const char16_t *portName) {
  const CVString text(portName);
  if (text.IsBlank()) return std::nullopt;
  const std::string name = text.GetAsMultiByte(kCodePageAnsi);
  PortQuery query;
  if (StartsWithNoCase(name, "usb://")) {
    if (!ParseDeviceUri(name, query)) return std::nullopt;
    return query;
  }
  if (StartsWithNoCase(name, "\\\\?\\usb#")) {
    query.eKind = PortQuery::Kind::InterfacePath;
    query.strValue = name;
    return query;
  }
  // A node name, alone or as the last part of its path.
  query.eKind = PortQuery::Kind::Node;
  const size_t slash = name.rfind('/');
  query.strValue = slash == std::string::npos ? name : name.substr(slash + 1);
  if (query.strValue.empty()) return std::nullopt;
  return query;
}

bool Matches(const PortQuery &query, const platform::UsbInterfaceInfo &interface) {
  switch (query.eKind) {
    case PortQuery::Kind::Node:
      return !interface.nodeName.empty() && interface.nodeName == query.strValue;
    case PortQuery::Kind::Serial:
      return interface.serial == query.strValue &&
             (!query.oInterface || *query.oInterface == interface.interfaceNumber);
    case PortQuery::Kind::InterfacePath:
      return usb_detail::Text(interface.devicePath).CompareNoCase(usb_detail::Text(query.strValue)) == 0;
  }
  return false;
}

// One direction of an opened imaging interface; both directions share the
// device, which closes when the last of them goes.
class ChannelPipe final : public USBStatusPipe {
 public:
  explicit ChannelPipe(std::shared_ptr<platform::UsbBulkChannel> channel) : m_spChannel(std::move(channel)) {}
  bool Write(const uint8_t *bytes, size_t size, unsigned timeoutMilliseconds) override {
    return m_spChannel->Write(bytes, size, timeoutMilliseconds);
  }
  int64_t Read(uint8_t *buffer, size_t size, unsigned timeoutMilliseconds) override {
    return m_spChannel->Read(buffer, size, timeoutMilliseconds);
  }

 private:
  std::shared_ptr<platform::UsbBulkChannel> m_spChannel;
};

}  // namespace

int USBStatus::FindStatusEndPointFromPrinterPort(const char16_t *portName) {
  if (!usb_detail::IsAvailable(m_hSetupApi)) return USBSTATUS_ERR_SETUPAPI;

  // The printer interface the port name selects, and with it its device.
  std::vector<platform::UsbInterfaceInfo> printers;
  if (const uint32_t error =
          platform::ListUsbInterfaces(m_hSetupApi->roots, platform::kUsbClassPrinter, printers);
      error != 0) {
    return static_cast<int>(error);
  }
  const std::optional<PortQuery> query = ParsePortName(portName);
  const platform::UsbInterfaceInfo *printer = nullptr;
  for (const platform::UsbInterfaceInfo &interface : printers) {
    if (query && Matches(*query, interface)) {
      printer = &interface;
      break;
    }
  }
  if (!printer) return USBSTATUS_ERR_PORT_NOT_FOUND;

  // Every imaging interface of that device, in turn; the last one's pipes
  // stay. When there is none, pipes of an earlier call stay open.
  std::vector<platform::UsbInterfaceInfo> imaging;
  if (const uint32_t error =
          platform::ListUsbInterfaces(m_hSetupApi->roots, platform::kUsbClassImage, imaging);
      error != 0) {
    return static_cast<int>(error);
  }
  for (const platform::UsbInterfaceInfo &interface : imaging) {
    if (interface.deviceName != printer->deviceName) continue;
    m_hRequestPipe.reset();
    m_hResponsePipe.reset();
    auto channel = std::make_shared<platform::UsbBulkChannel>();
    if (channel->Open(interface) != 0) continue;
    m_hRequestPipe = std::make_shared<ChannelPipe>(channel);
    m_hResponsePipe = std::make_shared<ChannelPipe>(channel);
  }
  return m_hRequestPipe ? USBSTATUS_OK : USBSTATUS_ERR_NOT_CONNECTED;
}
