// A FIFO (named pipe in the file system) at a path, for the tests of the
// Linux device nodes: each backend's tests/common/<backend>/fifo.cpp.
#pragma once

#include <string>

namespace test_support {

// Makes a FIFO at path (mode 0600); false when it cannot be made, and
// always on Windows, whose named pipes live outside the file system.
bool MakeFifo(const std::string &path);

// The read end of the FIFO at path, opened without waiting for a writer;
// closed by Close or the destructor. Never open on Windows.
class FifoReadEnd {
 public:
  explicit FifoReadEnd(const std::string &path);
  ~FifoReadEnd() { Close(); }
  FifoReadEnd(const FifoReadEnd &) = delete;
  FifoReadEnd &operator=(const FifoReadEnd &) = delete;

  bool IsOpen() const { return m_nFd >= 0; }
  void Close();

 private:
  int m_nFd = -1;
};

}  // namespace test_support
