// The verbs of the program and what they share: the output mode and the
// way errors are reported.
#pragma once

#include <string>
#include <vector>

namespace v2coms_tool {

// Options that every verb understands, parsed before the verb's own.
struct GlobalOptions {
  bool bJson = false;     // --json: machine output on standard output
  bool bVerbose = false;  // --verbose: say more on standard error
};

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the operation failed; the cause is on standard error
inline constexpr int kExitUsage = 2;    // the command line was wrong

using VerbHandler = int (*)(const GlobalOptions &options, const std::vector<std::string> &words);

struct Verb {
  const char *name;
  VerbHandler handler;
  const char *usage;  // one or more lines, each starting with the verb
};

// The verbs, in the order help lists them.
const std::vector<Verb> &AllVerbs();

// Prints "v2coms: message" on standard error and returns kExitFailure.
int Fail(const std::string &message);
// Prints the usage error and the verb's usage; returns kExitUsage.
int UsageError(const Verb &verb, const std::string &message);

}  // namespace v2coms_tool
