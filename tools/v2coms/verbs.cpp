// The table of verbs.
#include "commands.h"

namespace v2coms_tool {

const std::vector<Verb> &AllVerbs() {
  static const std::vector<Verb> verbs = {};
  return verbs;
}

}  // namespace v2coms_tool
