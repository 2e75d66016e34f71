// LibraryDirectoriesSuite: a fixture base for suites that start from empty
// library directories of their own (ScopedLibraryDirectories made before
// the suite's first test and undone after its last).
#pragma once

#include "common/scoped_library_directories.h"

#include <gtest/gtest.h>

#include <memory>

namespace test_support {

class LibraryDirectoriesSuite : public ::testing::Test {
 protected:
  // A suite with more to set up calls these first (and returns when
  // HasFatalFailure()) and last.
  static void SetUpTestSuite() {
    s_upPlaces = std::make_unique<ScopedLibraryDirectories>("v2coms-suite-");
    ASSERT_FALSE(s_upPlaces->Root().empty());
  }
  static void TearDownTestSuite() { s_upPlaces.reset(); }

  static ScopedLibraryDirectories &Places() { return *s_upPlaces; }

 private:
  // One at a time: suites run one after the other.
  static inline std::unique_ptr<ScopedLibraryDirectories> s_upPlaces;
};

}  // namespace test_support
