// The interfaces verb: the host's IPv4 networks as the library sees them
// (address, mask) with their location names.
#include "arguments.h"
#include "commands.h"
#include "output_json.h"

#include <v2coms/hostinterface.h>

#include <cstdio>
#include <string>
#include <vector>

namespace v2coms_tool {

// Asks NetworkInterfaces for the networks and, in a second call, for their locations, and joins
// the two lists by position into Row records. Both output forms are produced from those rows.
// Having no network is a valid result and not a failure, so it also ends with kExitOk.
extern const char kInterfacesUsage[] =
    "interfaces [--json]                          the host's IPv4 networks: address, mask, location name";

int InterfacesCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

const Verb &InterfacesVerb() {
  static const Verb verb = {"interfaces", InterfacesCommand, kInterfacesUsage};
  return verb;
}

// Holds plain multibyte text, so the printing code needs no library string types.
struct Row {
  std::string address;
  std::string mask;
  std::string location;
};

}  // namespace

int InterfacesCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  const Arguments args(words, {}, {});
  if (!args.Ok()) return UsageError(InterfacesVerb(), args.Error());
  if (!args.Positional().empty()) return UsageError(InterfacesVerb(), "no arguments are taken");

  const std::vector<_NetworkAttributes> networks = NetworkInterfaces::GetInterfaces();
  const std::vector<CVString> locations = NetworkInterfaces::GetLocations();
  std::vector<Row> rows;
  for (size_t i = 0; i < networks.size(); ++i) {
    // The location list may be shorter than the network list; the bounds test then leaves the
    // location empty and keeps the row.
    rows.push_back({networks[i].m_strIPAddress.GetAsMultiByte(), networks[i].m_strSubnetMask.GetAsMultiByte(),
                    i < locations.size() ? locations[i].GetAsMultiByte() : std::string()});
  }

  // Handled before the empty check, so a script gets an array even when there are no networks.
  if (options.bJson) {
    JsonWriter json;
    json.BeginArray();
    for (const Row &row : rows) {
      json.BeginObject()
          .Key("address")
          .String(row.address)
          .Key("mask")
          .String(row.mask)
          .Key("location")
          .String(row.location)
          .EndObject();
    }
    json.EndArray();
    std::printf("%s\n", json.Text().c_str());
    return kExitOk;
  }
  if (rows.empty()) {
    std::printf("no IPv4 networks (no adapter that is up, not loopback, with an address and a mask)\n");
    return kExitOk;
  }
  // Sixteen columns hold the longest dotted IPv4 address, 15 characters.
  std::printf("%-16s %-16s %s\n", "ADDRESS", "MASK", "LOCATION");
  for (const Row &row : rows)
    std::printf("%-16s %-16s %s\n", row.address.c_str(), row.mask.c_str(), row.location.c_str());
  return kExitOk;
}

}  // namespace v2coms_tool
