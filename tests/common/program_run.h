// Runs a program of the build as a child process and collects what it
// printed: each backend's tests/common/<backend>/program_run.cpp (through
// the shell on Linux, CreateProcessW with a pipe on Windows).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ProgramRun {
  int exitCode = -1;   // -1 when the program could not be run or did not exit
  std::string output;  // standard output, with standard error when merged
};

// Which output of the child is collected.
enum class ChildErrors {
  Dropped,  // standard error goes nowhere
  Merged,   // standard error goes into the same pipe as standard output
};

// The path of the build's program name (bin/name, with ".exe" on Windows).
std::string BuiltProgram(const std::string &name);

// Runs program with arguments (each passed as one word, empty ones
// too), with the variables of environment set (name, value) on top of the
// test's own. Standard input is the test's on Linux, empty on Windows.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::vector<std::pair<std::string, std::string>> &environment,
                      ChildErrors errors = ChildErrors::Merged);

}  // namespace test_support
