// Building the listing lines and device IDs from untrusted device text.
#include "listing_text.h"

namespace cups_backend {

namespace {

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// Drops a UTF-8 character cut in two at the end of text.
void DropPartialCharacter(std::string &text) {
  // Steps back over the continuation bytes (10xxxxxx) to the byte that leads the last character.
  // With C3 A9 cut to C3, the lead C3 needs 2 bytes and has 1, so it is dropped; the whole pair is
  // kept.
  size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  // A last character led by an ASCII byte cannot be cut, so the text stays as it is.
  if (lead < 0xC0) return;
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (text.size() - (start - 1) < need) text.resize(start - 1);
}

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string EscapeListingField(std::string_view text, size_t maxBytes) {
  std::string escaped;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const size_t width = (c == '"' || c == '\\') ? 2 : 1;
    // The width is checked before anything is added, so an escape goes in whole or not at all:
    // with 254 of 255 bytes used, a quote (2 bytes) ends the field.
    if (escaped.size() + width > maxBytes) break;
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else {
      escaped += IsControl(byte) ? ' ' : c;
    }
  }
  DropPartialCharacter(escaped);
  return escaped;
}

std::string DeviceIdValue(std::string_view text) {
  std::string value;
  // The cut comes first; each byte then gives exactly one byte, so the value cannot grow past the
  // limit.
  for (const char c : text.substr(0, kMaxFieldBytes)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    value += (c == ':' || c == ';' || IsControl(byte)) ? ' ' : c;
  }
  DropPartialCharacter(value);
  // Trimming comes last because control characters, and a cut between words, can leave spaces at
  // the ends.
  return Trimmed(std::move(value));
}

std::string BuildDeviceId(std::string_view model, const CommandSets &commands) {
  const std::string mdl = DeviceIdValue(model);
  std::string id;
  // mdl is trimmed, so its first word is blank only when mdl is. "Acme Laser 9" with PostScript
  // and PCL gives "MFG:Acme;MDL:Acme Laser 9;CMD:POSTSCRIPT,PCL;".
  const std::string mfg = mdl.substr(0, mdl.find(' '));
  if (!mfg.empty()) id += "MFG:" + mfg + ";";
  if (!mdl.empty()) id += "MDL:" + mdl + ";";
  std::string cmd;
  if (commands.bPostScript) cmd += "POSTSCRIPT,";
  if (commands.bPcl) cmd += "PCL,";
  if (commands.bPclXl) cmd += "PCLXL,";
  if (!cmd.empty()) {
    cmd.pop_back();
    id += "CMD:" + cmd + ";";
  }
  return id;
}

// Returns unescaped text; ListingLine escapes the result as a whole.
std::string ListingInfo(const ListedPrinter &printer) {
  std::string info = printer.strModel.empty() ? std::string("Printer") : printer.strModel;
  if (printer.bDirect) return info + " (USB)";
  std::string detail = printer.strName;
  if (!printer.strLocation.empty()) detail += (detail.empty() ? "" : ", ") + printer.strLocation;
  if (!detail.empty()) info += " (" + detail + ")";
  return info;
}

std::string ListingLine(const ListedPrinter &printer) {
  std::string line = printer.bDirect ? "direct " : "network ";
  line += printer.strUri;
  const std::string makeModel = printer.strModel.empty() ? std::string("Unknown") : printer.strModel;
  line += " \"" + EscapeListingField(makeModel) + "\"";
  line += " \"" + EscapeListingField(ListingInfo(printer)) + "\"";
  // The device ID needs its own, larger limit; the default of 255 bytes could cut off its CMD key.
  line += " \"" + EscapeListingField(printer.strDeviceId, kMaxDeviceIdBytes) + "\"";
  line += " \"" + EscapeListingField(printer.strLocation) + "\"\n";
  return line;
}

}  // namespace cups_backend
