// The child programs of the tests through popen: each word quoted for the
// shell, the variables given with env(1).
#include "common/program_run.h"

#include <sys/wait.h>

#include <cstdio>

namespace test_support {

namespace {

// Builds one shell command line, runs it through popen and collects the child's output and exit
// code. Quoted keeps every word literal for the shell: a quote inside is closed, escaped and
// reopened, so it's becomes 'it'\''s'.
std::string Quoted(const std::string &word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string BuiltProgram(const std::string &name) {
  return std::string(V2_BINARY_DIR) + "/bin/" + name;
}

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::vector<std::pair<std::string, std::string>> &environment,
                      ChildErrors errors) {
  std::string command = "env";
  for (const auto &[name, value] : environment) command += " " + Quoted(name + "=" + value);
  command += " " + Quoted(program);
  for (const std::string &argument : arguments) command += " " + Quoted(argument);
  command += errors == ChildErrors::Merged ? " 2>&1" : " 2>/dev/null";
  ProgramRun run;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  // Called only after the output was read to its end, since closing the pipe earlier could break a
  // child that is still writing.
  const int status = pclose(pipe);
  // -1 stands for an end that was not a normal exit.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace test_support
