// The abook verb: a multifunction printer's fax address book through
// VGullhaven, as a table of entry number, name and fax number, or JSON.
#include "address_text.h"
#include "arguments.h"
#include "commands.h"
#include "file_warnings.h"
#include "output_json.h"

#include <v2coms/vgullhaven.h>
#include <v2util/appsettings.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace v2coms_tool {

// Reads the fax address book of one device and prints it as a table or as one JSON object.
// AbookCommand checks the words, sets up a VGullhaven client and copies the recipients it returns
// into Row values, which PrintTable or PrintJson then writes. Bad arguments end in UsageError
// before the device is asked for anything. A failed request keeps its status, gets an error text,
// and makes the command end through Fail in both output forms.
extern const char kAbookUsage[] =
    "abook ADDRESS [--password N] [--encrypt]   the device's fax address book: entry, name, fax number "
    "(at most 200)";

int AbookCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

// The device's password is a number that fits the client's 32-bit reading.
constexpr unsigned long long kMaxPassword = 2147483647ull;

// Built on first use and shared by the usage errors below; AbookCommand is declared above because
// its address is needed here.
const Verb &AbookVerb() {
  static const Verb verb = {"abook", AbookCommand, kAbookUsage};
  return verb;
}

// Accepts digits only, so signs and blanks are refused. The limit of 10 characters keeps the sum
// far below overflow before the range test: 2147483647 passes, 2147483648 does not.
bool IsDecimal(const std::string &text) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value <= kMaxPassword;
}

// Pads to at least four hex digits, so 31 becomes 0x001F; a larger status keeps all its digits.
std::string StatusText(uint32_t status) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%04X", status);
  return text;
}

// Display width of UTF-8 text: one column per code point.
size_t Columns(const std::string &utf8) {
  size_t columns = 0;
  for (const char ch : utf8) {
    // UTF-8 continuation bytes have the top bits 10 and are skipped. For "é" (C3 A9), C3 counts
    // and A9 does not, giving one column.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

// Pads by columns because a printf width counts bytes and would misalign names with accents. Text
// already at or over the width comes back uncut.
std::string Padded(const std::string &utf8, size_t width) {
  const size_t used = Columns(utf8);
  return used >= width ? utf8 : utf8 + std::string(width - used, ' ');
}

struct Row {
  uint32_t entry;
  std::string name;
  std::string fax;
};

void PrintTable(const std::vector<Row> &rows) {
  // Starts at the width of the heading NAME, so short names cannot make the column narrower than
  // its title.
  size_t nameWidth = 4;
  for (const Row &row : rows) nameWidth = std::max(nameWidth, Columns(row.name));
  std::printf("%-6s %s %s\n", "ENTRY", Padded("NAME", nameWidth).c_str(), "FAX NUMBER");
  for (const Row &row : rows) {
    std::printf("%-6u %s %s\n", row.entry, Padded(row.name, nameWidth).c_str(), row.fax.c_str());
  }
}

void PrintJson(const std::string &address, uint32_t status, const std::vector<Row> &rows,
               const std::optional<std::string> &error) {
  JsonWriter json;
  json.BeginObject().Key("address").String(address).Key("status").Number(status);
  // The error key appears only on failure, while entries is written even when empty, so a reader
  // can rely on the array.
  if (error) json.Key("error").String(*error);
  json.Key("entries").BeginArray();
  for (const Row &row : rows) {
    json.BeginObject().Key("entry").Number(row.entry).Key("name").String(row.name).Key("fax").String(row.fax);
    json.EndObject();
  }
  json.EndArray().EndObject();
  std::printf("%s\n", json.Text().c_str());
}

}  // namespace

int AbookCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  const Arguments args(words, {"--password"}, {"--encrypt"});
  if (!args.Ok()) return UsageError(AbookVerb(), args.Error());
  if (args.Positional().size() != 1) return UsageError(AbookVerb(), "one ADDRESS is needed");
  const std::string address = args.Positional().front();
  if (const std::optional<std::string> problem = AddressProblem(address)) return Fail(*problem);
  const std::optional<std::string> password = args.Value("--password");
  if (password && !IsDecimal(*password)) {
    return UsageError(AbookVerb(), "--password takes a number from 0 to " + std::to_string(kMaxPassword));
  }
  const bool encrypt = args.Has("--encrypt");

  // The secrets the device's firmware expects are settings of the
  // installation; say which one is missing rather than "no reply".
  std::string missing;
  if (encrypt) missing = MissingSettingReason("abook.packet_key");
  if (!encrypt && password) missing = MissingSettingReason("abook.password_mask");

  VGullhaven client(CVString::FromAnsi(address), encrypt);
  if (!client.IsReady()) return UsageError(AbookVerb(), "ADDRESS is blank");
  if (password) client.SetPassword(CVString::FromAnsi(*password));
  std::vector<SharedPtr<FAX_RECIPIENT>> recipients;
  const uint32_t status = client.GetDeviceFaxAddressBook(recipients);

  std::vector<Row> rows;
  for (const SharedPtr<FAX_RECIPIENT> &recipient : recipients) {
    rows.push_back({recipient->dwEntryNumber, v2util::Narrow(v2util::AsUtf16(recipient->szName)),
                    v2util::Narrow(v2util::AsUtf16(recipient->szFaxNumber))});
  }
  std::optional<std::string> error;
  if (status == VGullhaven::E_STATUS_NO_REPLY) {
    error = !missing.empty()
                ? missing + ": nothing was sent"
                : "no usable reply (not reachable, no address-book service, or another packet key)";
  } else if (status != VGullhaven::E_STATUS_SUCCESS) {
    error = "the device refused: status " + StatusText(status);
    // Only on failure is the device asked whether a password would help.
    if (!password && client.IsPasswordRequired()) error = *error + "; it asks for a password (--password N)";
  }

  if (options.bJson) {
    PrintJson(address, status, rows, error);
  } else if (!error) {
    if (rows.empty()) {
      std::printf("%s: the fax address book is empty\n", address.c_str());
    } else {
      PrintTable(rows);
    }
  }
  if (error) return Fail(address + ": " + *error);
  return kExitOk;
}

}  // namespace v2coms_tool
