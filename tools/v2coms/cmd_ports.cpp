// The ports verb: the host's printer ports (print queues) with their
// device URIs and, for standard TCP/IP ports, the address that port
// discovery asks.
#include "arguments.h"
#include "commands.h"
#include "output_json.h"

#include <v2util/tcpmonport.h>

#include <cstdio>
#include <string>
#include <vector>

namespace v2coms_tool {

// Lists the print queues as a padded text table or as one JSON array. The handler refuses stray
// words, asks TCPMonPort for the queues, turns each into a Row of multibyte strings and prints
// from the rows, so both outputs show the same data. A failed listing ends with kExitFailure,
// while a system without queues counts as success.
extern const char kPortsUsage[] =
    "ports [--json]                               the printer queues: name, device URI, TCP/IP host";

// Declared ahead because PortsVerb stores its address, while the function itself needs PortsVerb
// for its usage errors.
int PortsCommand(const GlobalOptions &options, const std::vector<std::string> &words);

namespace {

const Verb &PortsVerb() {
  static const Verb verb = {"ports", PortsCommand, kPortsUsage};
  return verb;
}

struct Row {
  std::string queue;
  std::string uri;
  std::string host;  // blank: not a TCP/IP port
};

}  // namespace

int PortsCommand(const GlobalOptions &options, const std::vector<std::string> &words) {
  const Arguments args(words, {}, {});
  if (!args.Ok()) return UsageError(PortsVerb(), args.Error());
  if (!args.Positional().empty()) return UsageError(PortsVerb(), "no arguments are taken");

  std::vector<PRINTER_PORT_INFO> ports;
  if (!TCPMonPort::EnumPorts(ports)) {
    return Fail("cannot list the printer queues: " +
                TCPMonPort::PrintSystemUnavailableText().GetAsMultiByte());
  }
  std::vector<Row> rows;
  for (const PRINTER_PORT_INFO &port : ports) {
    rows.push_back({port.m_strPortName.GetAsMultiByte(), port.m_strDescription.GetAsMultiByte(),
                    TCPMonPort::AddressOfDeviceUri(port.m_strDescription).GetAsMultiByte()});
  }

  if (options.bJson) {
    JsonWriter json;
    json.BeginArray();
    for (const Row &row : rows) {
      json.BeginObject().Key("queue").String(row.queue).Key("uri").String(row.uri).Key("host");
      if (row.host.empty()) {
        json.Null();
      } else {
        json.String(row.host);
      }
      json.EndObject();
    }
    json.EndArray();
    std::printf("%s\n", json.Text().c_str());
    return kExitOk;
  }
  if (rows.empty()) {
    std::printf("no printer queues\n");
    return kExitOk;
  }
  std::printf("%-20s %-44s %s\n", "QUEUE", "URI", "HOST");
  for (const Row &row : rows) {
    std::printf("%-20s %-44s %s\n", row.queue.c_str(), row.uri.c_str(),
                row.host.empty() ? "-" : row.host.c_str());
  }
  return kExitOk;
}

}  // namespace v2coms_tool
