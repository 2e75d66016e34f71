// The CUPS backend's handling of device answers and device URIs: model,
// name and location texts become one listing line and a device ID, an
// error-state string becomes state keywords, supply names become marker
// attributes, and a URI is parsed. Whatever the bytes, a listing line is
// one line of six fields and a device-ID value holds no separator.
#include "device_uri.h"
#include "listing_text.h"
#include "printer_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The count of quotes that no backslash escapes.
int BareQuotes(const std::string &line) {
  int quotes = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      ++quotes;
    }
  }
  return quotes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  // Three texts separated by the first two zero bytes.
  const size_t first = input.find('\0');
  const std::string_view model = input.substr(0, first);
  const std::string_view rest =
      first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const size_t second = rest.find('\0');
  const std::string_view name = rest.substr(0, second);
  const std::string_view location =
      second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  cups_backend::ListedPrinter printer;
  printer.bDirect = !input.empty() && (input[0] & 1);
  printer.strUri = "v2coms://10.0.0.1";
  printer.strModel = std::string(model);
  printer.strName = std::string(name);
  printer.strLocation = std::string(location);
  printer.strDeviceId = cups_backend::BuildDeviceId(model, cups_backend::CommandSets{true, true, true});
  const std::string line = cups_backend::ListingLine(printer);
  Require(!line.empty() && line.find('\n') == line.size() - 1 && line.find('\r') == std::string::npos);
  Require(BareQuotes(line) == 8);

  const std::string value = cups_backend::DeviceIdValue(model);
  Require(value.find_first_of(":;\n") == std::string::npos && value.size() <= cups_backend::kMaxFieldBytes);

  for (const std::string &keyword : cups_backend::StateKeywords(input))
    Require(cups_backend::AllStateKeywords().count(keyword) == 1);

  std::vector<cups_backend::Supply> supplies(1);
  supplies[0].strName = std::string(model);
  supplies[0].strColorant = std::string(name);
  const std::string attributes = cups_backend::MarkerAttributeLines(supplies);
  size_t lines = 0;
  for (const char c : attributes) lines += c == '\n';
  Require(lines == 4);

  cups_backend::DeviceUri uri;
  std::string why;
  if (cups_backend::ParseDeviceUri(input, uri, why)) {
    Require(uri.eKind == cups_backend::DeviceUri::Kind::Usb ? !uri.strSerial.empty() : !uri.strHost.empty());
  } else {
    Require(!why.empty());
  }
  return 0;
}
