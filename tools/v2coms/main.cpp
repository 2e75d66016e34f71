// v2coms: the command-line face of the v2comsZY library. Global options
// come before the verb; each verb parses its own arguments.
#include "commands.h"
#include "file_warnings.h"

#include <v2util/appsettings.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace v2coms_tool {

int Fail(const std::string &message) {
  std::fprintf(stderr, "v2coms: %s\n", message.c_str());
  return kExitFailure;
}

int UsageError(const Verb &verb, const std::string &message) {
  std::fprintf(stderr, "v2coms %s: %s\nusage:\n%s\n", verb.name, message.c_str(), verb.usage);
  return kExitUsage;
}

namespace {

void PrintHelp(FILE *out) {
  std::fprintf(out,
               "usage: v2coms [--json] [--verbose] [--setting KEY=VALUE]... VERB [ARGUMENTS]\n"
               "       v2coms --version\n\nverbs:\n");
  for (const Verb &verb : AllVerbs()) std::fprintf(out, "%s\n", verb.usage);
}

}  // namespace

}  // namespace v2coms_tool

int main(int argc, char **argv) {
  using namespace v2coms_tool;
  GlobalOptions options;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string word = argv[i];
    if (word == "--json") {
      options.bJson = true;
    } else if (word == "--verbose") {
      options.bVerbose = true;
    } else if (word == "--setting" && i + 1 < argc) {
      // --setting KEY=VALUE overrides one setting for this run.
      const std::string assignment = argv[++i];
      const size_t eq = assignment.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "v2coms: --setting needs KEY=VALUE\n");
        return kExitUsage;
      }
      AppSettings::SetOverride(assignment.substr(0, eq), assignment.substr(eq + 1));
    } else if (word == "--version") {
      std::printf("v2coms %s\n", V2COMS_VERSION);
      return kExitOk;
    } else if (word == "--help" || word == "-h") {
      PrintHelp(stdout);
      return kExitOk;
    } else {
      std::fprintf(stderr, "v2coms: unknown option %s\n", word.c_str());
      PrintHelp(stderr);
      return kExitUsage;
    }
  }
  if (i >= argc) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  const std::string verbName = argv[i++];
  if (verbName == "version") {
    std::printf("v2coms %s\n", V2COMS_VERSION);
    return kExitOk;
  }
  if (verbName == "help") {
    PrintHelp(stdout);
    return kExitOk;
  }
  for (const Verb &verb : AllVerbs()) {
    if (verbName == verb.name) {
      // Options may also follow the verb.
      std::vector<std::string> words;
      for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
          options.bJson = true;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
          options.bVerbose = true;
        } else {
          words.emplace_back(argv[i]);
        }
      }
      // What is wrong with the settings file, before anything uses it.
      ShowFileWarnings();
      return verb.handler(options, words);
    }
  }
  std::fprintf(stderr, "v2coms: unknown verb %s\n", verbName.c_str());
  PrintHelp(stderr);
  return kExitUsage;
}
