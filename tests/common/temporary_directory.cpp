// TemporaryDirectory: a new directory with a random name in the system's
// temporary folder, made only by its owner's access, and remove_all.
#include "common/temporary_directory.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace test_support {

TemporaryDirectory::TemporaryDirectory(const std::string &prefix) {
  namespace fs = std::filesystem;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  // create_directory answers false for a name that is taken: try another.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(random)]);
    const fs::path path = base / name;
    if (fs::create_directory(path, error)) {
      fs::permissions(path, fs::perms::owner_all, error);
      m_strPath = path.generic_string();
      return;
    }
    if (error) return;
  }
}

TemporaryDirectory::~TemporaryDirectory() {
  if (m_strPath.empty()) return;
  // With an error_code, file system failures do not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_strPath, ignored);
}

}  // namespace test_support
