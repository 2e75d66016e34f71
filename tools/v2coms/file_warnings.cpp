// Settings-file problems and registry-store faults on standard error.
#include "file_warnings.h"

#include <v2util/appsettings.h>
#include <v2util/registrykey.h>

#include <cstdio>
#include <vector>

namespace v2coms_tool {

namespace {

// Puts problems of the settings file and the registry store into words for the user.
// ShowFileWarnings installs the registry sink first, then prints one line per settings-file
// problem. MissingSettingReason goes through the same problem list to explain why a key has no
// value. Nothing is cached here: the public functions each ask AppSettings::FileProblems afresh,
// which also gives the path the messages name.
void PrintRegistryWarning(void *, const char *message) {
  std::fprintf(stderr, "v2coms: warning: %s\n", message);
}

// "3", "3 and 7", "3, 7 and 9".
std::string LineList(const std::vector<size_t> &lines) {
  std::string list;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) list += i + 1 == lines.size() ? " and " : ", ";
    list += std::to_string(lines[i]);
  }
  return list;
}

}  // namespace

void ShowFileWarnings() {
  RegistryKey::SetWarningSink(PrintRegistryWarning, nullptr);
  std::string path;
  for (const AppSettings::Problem &problem : AppSettings::FileProblems(path)) {
    if (problem.uLine == 0) {
      std::fprintf(stderr, "v2coms: warning: the settings file %s %s\n", path.c_str(),
                   problem.strProblem.c_str());
    } else {
      std::fprintf(stderr, "v2coms: warning: the settings file %s, line %zu: %s\n", path.c_str(),
                   problem.uLine, problem.strProblem.c_str());
    }
  }
}

bool SettingsFileHasProblems() {
  std::string path;
  return !AppSettings::FileProblems(path).empty();
}

std::string MissingSettingReason(const std::string &key) {
  const std::optional<std::string> value = AppSettings::Get(key);
  // The empty result means the key is usable; a key set to nothing goes on and is reported as
  // empty.
  if (value && !value->empty()) return {};
  std::string path;
  const std::vector<AppSettings::Problem> problems = AppSettings::FileProblems(path);
  const std::string unset = key + (value ? " is empty" : " is not set");
  std::vector<size_t> lines;
  for (const AppSettings::Problem &problem : problems) {
    // A whole-file problem explains the missing key by itself, so any line numbers gathered are
    // dropped.
    if (problem.uLine == 0) return unset + ", because the settings file " + path + " " + problem.strProblem;
    lines.push_back(problem.uLine);
  }
  if (lines.empty()) return unset + " in the settings file " + path;
  return unset + " in the settings file " + path + ", whose line" + (lines.size() > 1 ? "s " : " ") +
         LineList(lines) + (lines.size() > 1 ? " were" : " was") + " not used (see the warnings above)";
}

}  // namespace v2coms_tool
