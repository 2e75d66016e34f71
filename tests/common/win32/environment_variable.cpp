// The environment through _wputenv_s, which changes the C library's copy
// (getenv) and the process's own (GetEnvironmentVariableW) together. Names
// and values are UTF-8.
#include "common/environment_variable.h"

#include <windows.h>
#include "common/win32/windows_text.h"

#include <cstdlib>

namespace test_support {

void SetEnvironmentValue(const std::string &name, const std::string &value) {
  // An empty value would remove the variable: the process's copy keeps it.
  _wputenv_s(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
  SetEnvironmentVariableW(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
}

void UnsetEnvironmentValue(const std::string &name) {
  _wputenv_s(WideFromUtf8(name).c_str(), L"");
  SetEnvironmentVariableW(WideFromUtf8(name).c_str(), nullptr);
}

}  // namespace test_support
