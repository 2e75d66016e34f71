// Environment variables changed for the life of an object: ScopedEnvironment
// for any number of them, ScopedEnv for one. The values from before the
// first change come back in the destructor.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace test_support {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() { Restore(); }
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

  // A variable may be changed again; what comes back is always the value
  // it had before this object first touched it.
  void Set(const std::string &name, const std::string &value);
  void Unset(const std::string &name);
  // Puts every variable back now and forgets them.
  void Restore();

 private:
  void Save(const std::string &name);

  std::map<std::string, std::optional<std::string>> m_saved;
};

// One variable; a null value removes it.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ScopedEnv(const char *name, const std::string &value) : ScopedEnv(name, value.c_str()) {}

 private:
  ScopedEnvironment m_env;
};

}  // namespace test_support
