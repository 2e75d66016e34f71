// Test support of the platform tests: temporary directories that the
// registry, run-directory and settings locations point at, and child
// processes started from the helper programs. (Every test program already
// runs with its own library directories: tests/common.)
#pragma once

#include "common/scoped_environment.h"
#include "common/temporary_directory.h"

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform_test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object ends.
class TempDir : public test_support::TemporaryDirectory {
 public:
  TempDir() : TemporaryDirectory("v2platform-") {}
  std::string operator/(const std::string &name) const { return Path() + "/" + name; }
};

// Sets an environment variable for the life of the object, then restores it.
using test_support::ScopedEnv;

// Writes text to path (replacing it through a rename, so the file gets a
// new identity).
void WriteFile(const std::string &path, const std::string &text);

// A helper program from the build's bin directory, started with the
// test's environment. Killed and reaped by the destructor if still running.
class ChildProcess {
 public:
  // argv[0] is the helper's name in bin/; false when it could not start.
  bool Start(const std::vector<std::string> &argv);
  ~ChildProcess();
  pid_t Pid() const { return m_pid; }
  bool Kill(int signal);
  // The exit status, or 128 + signal number; none when it is still running
  // after timeout.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);

 private:
  pid_t m_pid = -1;
};

std::string HelperPath(const std::string &name);

// Runs body in a forked child process as the user nobody (which needs
// root) and gives back the text it returned, or what kept it from
// running. For files that must be another user's: root reads and writes
// every file.
std::string AsNobody(const std::function<std::string()> &body);

// Waits up to timeout for a file to exist.
bool WaitForFile(const std::string &path, std::chrono::milliseconds timeout);

}  // namespace platform_test
