// Every test program runs with its own registry store, run directory,
// settings file and user data directory, in a temporary tree removed at
// the end, so no test reads or writes the machine's real ones. Programs
// that tests start inherit the same locations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class IsolatedEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/v2coms-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    m_strRoot = made;
    SetIfUnset("V2COMS_REGISTRY_DIR", "registry");
    SetIfUnset("V2COMS_RUN_DIR", "run");
    SetIfUnset("V2COMS_SETTINGS", "settings.conf");
    SetIfUnset("XDG_DATA_HOME", "xdg");
  }

  void TearDown() override {
    std::error_code ignored;
    if (!m_strRoot.empty()) std::filesystem::remove_all(m_strRoot, ignored);
  }

 private:
  // A variable the caller set on purpose (a developer pointing a run at a
  // settings file) is left alone.
  void SetIfUnset(const char *name, const char *leaf) {
    if (std::getenv(name)) return;
    setenv(name, (m_strRoot + "/" + leaf).c_str(), 1);
  }

  std::string m_strRoot;
};

[[maybe_unused]] testing::Environment *const g_pIsolated =
    testing::AddGlobalTestEnvironment(new IsolatedEnvironment);

}  // namespace
