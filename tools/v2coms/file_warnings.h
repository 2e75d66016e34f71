// The program's warnings about the files it runs on: the settings file,
// and the registry store's hives. The library never shows them; the
// program puts them on standard error, and names the settings file where
// it is why a secret is missing.
#pragma once

#include <string>

namespace v2coms_tool {

// Prints each problem of the settings file (the file, the line number and
// what is wrong; never the line's text), and sends the registry store's
// warnings (a damaged hive moved aside, a read-only hive, a directory in
// a hive's place) to standard error from now on. Called once per run,
// before the verb.
void ShowFileWarnings();

// Whether the settings file, or a line of it, could not be used.
bool SettingsFileHasProblems();

// Why the setting key has no (or an empty) value, naming the settings
// file: "KEY is not set, because the settings file PATH is a directory,
// not a file: it is ignored", "... KEY is not set in the settings file
// PATH, whose lines 3 and 7 could not be used", or "KEY is not set in the
// settings file PATH". Empty when key has a value.
std::string MissingSettingReason(const std::string &key);

}  // namespace v2coms_tool
