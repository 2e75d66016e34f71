// AppSettings over the platform settings layer.
#include <v2util/appsettings.h>

#include <platform/paths.h>
#include <platform/settings.h>

std::optional<std::string> AppSettings::Get(std::string_view key) {
  return platform::Settings::Get(key);
}

void AppSettings::SetOverride(std::string_view key, std::string_view value) {
  platform::Settings::SetOverride(key, value);
}

void AppSettings::ClearOverrides() {
  platform::Settings::ClearOverrides();
}

bool AppSettings::IsSecret(std::string_view key) {
  return platform::Settings::IsSecret(key);
}

std::string AppSettings::FilePath() {
  return platform::SettingsFilePath();
}

std::vector<AppSettings::Problem> AppSettings::FileProblems(std::string &path) {
  std::vector<Problem> problems;
  for (platform::SettingsProblem &problem : platform::Settings::FileProblems(path)) {
    problems.push_back({problem.uLine, std::move(problem.strProblem)});
  }
  return problems;
}
