// The table of verbs, and the error reports they share.
#include "commands.h"

#include <cstdio>

namespace v2coms_tool {

// cmd_snmp.cpp
int SnmpCommand(const GlobalOptions &options, const std::vector<std::string> &words);
// A const array at namespace scope has internal linkage by default; extern makes this name refer
// to the one defined in another source file. The usage declarations below need it for the same
// reason.
extern const char kSnmpUsage[];
// cmd_http.cpp
int HttpCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kHttpUsage[];
// cmd_ping.cpp
int PingCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kPingUsage[];
// cmd_interfaces.cpp
int InterfacesCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kInterfacesUsage[];
// cmd_identify.cpp
int IdentifyCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kIdentifyUsage[];
// cmd_abook.cpp
int AbookCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kAbookUsage[];
// cmd_discover.cpp
int DiscoverCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kDiscoverUsage[];
// cmd_cloud.cpp
int CloudCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kCloudUsage[];
// cmd_usb.cpp
int UsbCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kUsbUsage[];
// cmd_ports.cpp
int PortsCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kPortsUsage[];

int Fail(const std::string &message) {
  std::fprintf(stderr, "v2coms: %s\n", message.c_str());
  return kExitFailure;
}

int UsageError(const Verb &verb, const std::string &message) {
  std::fprintf(stderr, "v2coms %s: %s\nusage:\n%s\n", verb.name, message.c_str(), verb.usage);
  return kExitUsage;
}

// The table is built on the first call and then shared, so the returned reference stays valid
// until the static is destroyed at program exit. Building it inside the function also avoids
// depending on the initialisation order of other source files.
const std::vector<Verb> &AllVerbs() {
  // Each row ties the word to its handler and usage text. A new verb needs both declarations above
  // and a row here; without the row it links but is not in the table.
  static const std::vector<Verb> verbs = {
      {"snmp", SnmpCommand, kSnmpUsage},
      {"http", HttpCommand, kHttpUsage},
      {"identify", IdentifyCommand, kIdentifyUsage},
      {"ping", PingCommand, kPingUsage},
      {"interfaces", InterfacesCommand, kInterfacesUsage},
      {"abook", AbookCommand, kAbookUsage},
      {"discover", DiscoverCommand, kDiscoverUsage},
      {"cloud", CloudCommand, kCloudUsage},
      {"usb", UsbCommand, kUsbUsage},
      {"ports", PortsCommand, kPortsUsage},
  };
  return verbs;
}

}  // namespace v2coms_tool
