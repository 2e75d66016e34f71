// A FIFO (named pipe in the file system) at a path, for the tests of the
// Linux device nodes: each backend's tests/common/<backend>/fifo.cpp.
#pragma once

#include <string>

namespace test_support {

// Makes a FIFO at path (mode 0600); false when it cannot be made, and
// always on Windows, whose named pipes live outside the file system.
bool MakeFifo(const std::string &path);

}  // namespace test_support
