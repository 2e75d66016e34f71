// ScopedEnvironment and ScopedEnv: environment changes with the old values
// kept.
#include "common/scoped_environment.h"

#include "common/environment_variable.h"

#include <cstdlib>

namespace test_support {

void ScopedEnvironment::Set(const std::string &name, const std::string &value) {
  Save(name);
  SetEnvironmentValue(name, value);
}

void ScopedEnvironment::Unset(const std::string &name) {
  Save(name);
  UnsetEnvironmentValue(name);
}

void ScopedEnvironment::Restore() {
  for (const auto &[name, value] : m_saved) {
    if (value) {
      SetEnvironmentValue(name, *value);
    } else {
      UnsetEnvironmentValue(name);
    }
  }
  m_saved.clear();
}

void ScopedEnvironment::Save(const std::string &name) {
  // A second save would record a value this object had set itself.
  if (m_saved.count(name)) return;
  const char *old = std::getenv(name.c_str());
  // nullopt means the variable did not exist, which Restore must tell from an empty value.
  m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

ScopedEnv::ScopedEnv(const char *name, const char *value) {
  if (value) {
    m_env.Set(name, value);
  } else {
    m_env.Unset(name);
  }
}

}  // namespace test_support
