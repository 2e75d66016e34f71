// TemporaryDirectory: a fresh directory in the temporary folder ($TMPDIR or
// /tmp; on Windows GetTempPath's), removed with its contents in the
// destructor.
#pragma once

#include <string>

namespace test_support {

class TemporaryDirectory {
 public:
  // The directory's name is prefix followed by six random characters.
  explicit TemporaryDirectory(const std::string &prefix);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory &) = delete;
  TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

  // Empty when the directory could not be made.
  const std::string &Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

}  // namespace test_support
