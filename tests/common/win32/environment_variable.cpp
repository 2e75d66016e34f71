// The environment through _wputenv_s, which changes the C library's copy
// (getenv) and the process's own (GetEnvironmentVariableW) together. Names
// and values are UTF-8.
#include "common/environment_variable.h"

#include <windows.h>

#include <cstdlib>

namespace test_support {

namespace {

std::wstring Widen(const std::string &text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

void SetEnvironmentValue(const std::string &name, const std::string &value) {
  // An empty value would remove the variable: the process's copy keeps it.
  _wputenv_s(Widen(name).c_str(), Widen(value).c_str());
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

void UnsetEnvironmentValue(const std::string &name) {
  _wputenv_s(Widen(name).c_str(), L"");
  SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
}

}  // namespace test_support
