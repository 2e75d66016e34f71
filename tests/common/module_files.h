// How the system names the build's modules and writes their paths, for the
// tests of module paths: each backend's tests/common/<backend>/module_files.cpp.
#pragma once

#include <string>

namespace test_support {

// The file name of the shared library name: "libNAME.so" on Linux,
// "NAME.dll" on Windows.
std::u16string SharedLibraryFileName(const std::u16string &name);

// The character between the folders of a path the system gives: '/' on
// Linux, '\' on Windows.
char16_t SystemPathSeparator();

// Whether path is absolute as the system writes it: "/..." on Linux,
// "X:\..." on Windows.
bool IsAbsoluteSystemPath(const std::u16string &path);

}  // namespace test_support
