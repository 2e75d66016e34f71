// File locations and their environment overrides.
#include <platform/paths.h>

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using platform_test::ScopedEnv;
using platform_test::TempDir;

// These tests set environment variables through ScopedEnv objects, call the path functions and
// compare the strings that come back, so each variable has to be in place before the call that
// depends on it. The last test creates real directories below a temporary one and asks stat what
// is there.
TEST(PathsTest, EnvironmentMovesEveryLocation) {
  ScopedEnv registry("V2COMS_REGISTRY_DIR", "/tmp/reg");
  ScopedEnv run("V2COMS_RUN_DIR", "/tmp/run");
  ScopedEnv settings("V2COMS_SETTINGS", "/tmp/s.conf");
  ScopedEnv data("XDG_DATA_HOME", "/tmp/xdg");
  EXPECT_EQ(platform::CurrentUserRegistryDirectory(), "/tmp/reg");
  // One variable moves both hives, although their defaults differ.
  EXPECT_EQ(platform::LocalMachineRegistryDirectory(), "/tmp/reg");
  EXPECT_EQ(platform::RunDirectory(), "/tmp/run");
  EXPECT_EQ(platform::SettingsFilePath(), "/tmp/s.conf");
  EXPECT_EQ(platform::UserDataDirectory(), "/tmp/xdg/v2coms");
}

TEST(PathsTest, DefaultsWithoutTheEnvironment) {
  // With an empty string for each override the built-in paths are expected, the user's locations
  // being derived from HOME.
  ScopedEnv registry("V2COMS_REGISTRY_DIR", "");
  ScopedEnv settings("V2COMS_SETTINGS", "");
  ScopedEnv data("XDG_DATA_HOME", "");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(platform::UserDataDirectory(), "/home/someone/.local/share/v2coms");
  EXPECT_EQ(platform::CurrentUserRegistryDirectory(), "/home/someone/.local/share/v2coms");
  EXPECT_EQ(platform::LocalMachineRegistryDirectory(), "/var/lib/v2coms");
  EXPECT_EQ(platform::SettingsFilePath(), "/etc/v2coms/settings.conf");
}

TEST(PathsTest, MakeDirectoriesCreatesParents) {
  TempDir dir;
  EXPECT_TRUE(platform::MakeDirectories(dir / "a/b/c", 0700));
  struct stat st {};
  ASSERT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(platform::MakeDirectories(dir / "a/b/c"));  // already there
  // An existing directory counts as success, but a regular file of that name does not.
  platform_test::WriteFile(dir / "file", "x");
  EXPECT_FALSE(platform::MakeDirectories(dir / "file"));
  EXPECT_FALSE(platform::MakeDirectories(""));
}

}  // namespace
