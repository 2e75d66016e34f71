// v2coms: the command-line face of the v2comsZY library. Global options
// come before the verb; each verb parses its own arguments.
#include "commands.h"
#include "file_warnings.h"
#include "verb_help.h"

#include <v2util/appsettings.h>

#include <cstdio>
#include <cstring>
#include <string>

// Reads the command line in two passes and hands over to one verb. The first loop takes the
// options before the verb and stops at the first word without a leading dash. The verb is then
// looked up in AllVerbs, and a second loop picks --json and --verbose out of the words after it;
// the rest go to the verb's handler, whose result is the exit code. Help and version requests
// return before ShowFileWarnings, so they print no settings-file warnings.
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
    } else if (word == "--setting" && i + 1 >= argc) {
      std::fprintf(stderr, "v2coms: --setting needs a value\n");
      return kExitUsage;
    } else if (word == "--setting") {
      // --setting KEY=VALUE overrides one setting for this run.
      const std::string assignment = argv[++i];
      // Splits at the first equals sign, so the value may contain more: a=b=c sets a to "b=c". An
      // empty key is refused, an empty value is not.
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
      PrintProgramHelp(stdout);
      return kExitOk;
    } else {
      std::fprintf(stderr, "v2coms: unknown option %s\n", word.c_str());
      PrintProgramHelp(stderr);
      return kExitUsage;
    }
  }
  if (i >= argc) {
    PrintProgramHelp(stderr);
    return kExitUsage;
  }
  // From here i is the first word after the verb, where both the help branch and the second loop
  // go on.
  const std::string verbName = argv[i++];
  if (verbName == "version") {
    std::printf("v2coms %s\n", V2COMS_VERSION);
    return kExitOk;
  }
  if (verbName == "help") {
    // "help VERB [SUB]" is "VERB --help".
    if (i < argc) {
      for (const Verb &verb : AllVerbs()) {
        // Words after the verb's name are not looked at.
        if (verb.name == std::string(argv[i])) {
          PrintVerbHelp(stdout, verb);
          return kExitOk;
        }
      }
      std::fprintf(stderr, "v2coms: unknown verb %s\n", argv[i]);
      PrintProgramHelp(stderr);
      return kExitUsage;
    }
    PrintProgramHelp(stdout);
    return kExitOk;
  }
  for (const Verb &verb : AllVerbs()) {
    if (verbName == verb.name) {
      // Options may also follow the verb.
      std::vector<std::string> words;
      for (; i < argc; ++i) {
        // Only these two options are taken out here; --setting after the verb stays among the
        // verb's own words.
        if (std::strcmp(argv[i], "--json") == 0) {
          options.bJson = true;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
          options.bVerbose = true;
        } else {
          words.emplace_back(argv[i]);
        }
      }
      if (AsksForHelp(words)) {
        PrintVerbHelp(stdout, verb);
        return kExitOk;
      }
      // What is wrong with the settings file, before anything uses it.
      ShowFileWarnings();
      return verb.handler(options, words);
    }
  }
  std::fprintf(stderr, "v2coms: unknown verb %s\n", verbName.c_str());
  PrintProgramHelp(stderr);
  return kExitUsage;
}
