// TemporaryDirectory: mkdtemp and remove_all.
#include "common/temporary_directory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace test_support {

// The path is kept only when mkdtemp succeeds, so after a failure the destructor has nothing to
// remove.
TemporaryDirectory::TemporaryDirectory(const std::string &prefix) {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data())) m_strPath = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (m_strPath.empty()) return;
  // With an error_code, file system failures do not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_strPath, ignored);
}

}  // namespace test_support
