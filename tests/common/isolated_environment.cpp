// Every test program runs with its own registry store, run directory,
// settings file and user data directory, in a temporary tree removed at
// the end, so no test reads or writes the machine's real ones, and with a
// system bus address that leads nowhere. Programs
// that tests start inherit the same locations.
#include "common/scoped_library_directories.h"
#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class IsolatedEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    m_upRoot = std::make_unique<test_support::TemporaryDirectory>("v2coms-test-");
    ASSERT_FALSE(m_upRoot->Path().empty());
    // A variable the caller set on purpose (a developer pointing a run at
    // a settings file) is left alone.
    for (const test_support::LibraryLocation &location : test_support::kLibraryLocations) {
      if (std::getenv(location.variable)) continue;
      setenv(location.variable, (m_upRoot->Path() + "/" + location.leaf).c_str(), 1);
    }
    // A system bus nobody listens on, always: the DNS-SD method of a test
    // (and of the programs it starts) must never reach the host's Avahi
    // daemon, which would browse the machine's own networks. Tests that
    // browse point this at a bus of their own inside a namespace.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_upRoot->Path() + "/no-system-bus").c_str(), 1);
  }

  void TearDown() override { m_upRoot.reset(); }

 private:
  std::unique_ptr<test_support::TemporaryDirectory> m_upRoot;
};

[[maybe_unused]] testing::Environment *const g_pIsolated =
    testing::AddGlobalTestEnvironment(new IsolatedEnvironment);

}  // namespace
