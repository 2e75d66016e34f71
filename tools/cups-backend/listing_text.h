// The text of the backend's device listing: one line per printer in the
// form CUPS reads from a backend run without arguments,
//   CLASS URI "MAKE AND MODEL" "INFO" "DEVICE ID" "LOCATION"
// and the IEEE 1284 device ID built from what identification found. Device
// answers are untrusted: nothing they hold can break a line or a field.
#pragma once

#include <string>
#include <string_view>

namespace cups_backend {

// The longest text taken from a device for one field; longer answers are
// cut (CUPS keeps 256 bytes of make-and-model and info, 1024 of a device
// ID).
inline constexpr size_t kMaxFieldBytes = 255;
inline constexpr size_t kMaxDeviceIdBytes = 1023;

// A field of a listing line: '"' and '\' get a backslash before them, every
// control character (newlines included) becomes a space; cut to
// maxBytes bytes without splitting an escape or a UTF-8 character.
std::string EscapeListingField(std::string_view text, size_t maxBytes = kMaxFieldBytes);

// A value of the device ID: ':' and ';' (which separate its keys and
// values) and control characters become spaces; leading and trailing
// spaces go; cut to kMaxFieldBytes bytes.
std::string DeviceIdValue(std::string_view text);

// The page description languages a device ID's CMD lists.
struct CommandSets {
  bool bPostScript = false;
  bool bPcl = false;
  bool bPclXl = false;
};

// "MFG:<first word of model>;MDL:<model>;CMD:POSTSCRIPT,PCL,PCLXL;" (CMD
// only with at least one language; MFG only when the model has a word).
std::string BuildDeviceId(std::string_view model, const CommandSets &commands);

// What a listing line shows of one printer.
struct ListedPrinter {
  bool bDirect = false;  // "direct" (USB) rather than "network"
  std::string strUri;
  std::string strModel;     // make and model
  std::string strName;      // sysName (blank for USB)
  std::string strLocation;  // sysLocation (blank when unknown)
  std::string strDeviceId;
};

// INFO: "MODEL (NAME, LOCATION)", without the parts that are blank; for a
// direct device "MODEL (USB)".
std::string ListingInfo(const ListedPrinter &printer);

// The whole line, with its line end.
std::string ListingLine(const ListedPrinter &printer);

}  // namespace cups_backend
