// The help of each verb: what it does, its options explained and examples,
// printed by "v2coms VERB --help" (and -h, and "v2coms help VERB"). The
// manual page and the shell completion say the same; the tests hold them
// to this table.
#pragma once

#include "commands.h"

#include <cstdio>
#include <string>
#include <vector>

namespace v2coms_tool {

struct VerbHelp {
  const char *name;      // the verb
  const char *subverbs;  // "get|getnext|walk|set", or "" for a verb without sub-verbs
  const char *summary;   // one line for the verb list
  const char *details;   // the options explained, exit codes
  const char *examples;  // command lines, one per line
};

// The help of every verb of AllVerbs(), in the same order.
const std::vector<VerbHelp> &AllVerbHelp();
// The help of the verb named name, or null.
const VerbHelp *FindVerbHelp(const std::string &name);

// Whether words (a verb's arguments) ask for help: "--help" or "-h"
// anywhere before a "--" (as getopt programs take them); a value that is
// "-h" goes after "--".
bool AsksForHelp(const std::vector<std::string> &words);

// "usage:" with the verb's usage lines, then its details and examples.
void PrintVerbHelp(FILE *out, const Verb &verb);
// The program's usage and one line per verb.
void PrintProgramHelp(FILE *out);

}  // namespace v2coms_tool
