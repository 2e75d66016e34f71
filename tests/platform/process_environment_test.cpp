// The platform layer's one reader of the environment.
#include <platform/process_environment.h>

#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

using platform_test::ScopedEnv;

TEST(ProcessEnvironmentTest, AValueOnlyWhenSetAndNotEmpty) {
  {
    // The space and the second equals sign belong to the value and must come back unchanged.
    ScopedEnv set("V2COMS_ENVIRONMENT_TEST_VALUE", "a b=c");
    EXPECT_EQ(platform::EnvironmentValue("V2COMS_ENVIRONMENT_TEST_VALUE"), "a b=c");
  }
  {
    // Each block ends its ScopedEnv before the next one takes the same variable.
    ScopedEnv empty("V2COMS_ENVIRONMENT_TEST_VALUE", "");
    EXPECT_EQ(platform::EnvironmentValue("V2COMS_ENVIRONMENT_TEST_VALUE"), std::nullopt);
  }
  // A null pointer, unlike the empty string above, asks for no variable at all.
  ScopedEnv unset("V2COMS_ENVIRONMENT_TEST_VALUE", nullptr);
  EXPECT_EQ(platform::EnvironmentValue("V2COMS_ENVIRONMENT_TEST_VALUE"), std::nullopt);
}

}  // namespace
