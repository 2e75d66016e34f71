// The removable-drive places: the setting's list with "$USER" and a
// trailing "*" expanded.
#include <platform/drive_places.h>

#include <platform/user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the expansion over a real directory tree, because a trailing "*" can only be resolved by
// reading the disk.
TEST(DrivePlacesTest, ExpandsUserAndSubdirectoriesInOrder) {
  std::string pattern = "/tmp/v2drives-XXXXXX";
  // mkdtemp replaces the X characters in place, so the string must be writable and root may be
  // copied only after this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string root = pattern;
  const std::string user = platform::CurrentUserName().value_or("");
  for (const char *sub : {"b", "a", ".hidden"})
    std::filesystem::create_directories(root + "/" + user + "/" + sub);
  std::filesystem::create_directories(root + "/plain");
  { std::ofstream(root + "/" + user + "/not-a-dir"); }

  // The empty entry between the two colons and the "*" under a missing parent add nothing, while
  // "/x" stays as written.
  const std::vector<std::string> places =
      platform::ExpandDrivePlaces(root + "/$USER/*::" + root + "/plain:" + root + "/missing/*:/x");
  EXPECT_EQ(places, (std::vector<std::string>{root + "/" + user + "/a", root + "/" + user + "/b",
                                              root + "/plain", "/x"}));
  EXPECT_TRUE(platform::ExpandDrivePlaces("").empty());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
