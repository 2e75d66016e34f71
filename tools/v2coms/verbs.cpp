// The table of verbs.
#include "commands.h"

namespace v2coms_tool {

// cmd_snmp.cpp
int SnmpCommand(const GlobalOptions &options, const std::vector<std::string> &words);
extern const char kSnmpUsage[];

const std::vector<Verb> &AllVerbs() {
  static const std::vector<Verb> verbs = {
      {"snmp", SnmpCommand, kSnmpUsage},
  };
  return verbs;
}

}  // namespace v2coms_tool
