// A program started by a Windows peer test as a process of its own
// (CreateProcessW), its standard output and error in one file, its
// standard input empty. The process is ended (TerminateProcess) when the
// object goes while it still runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winpeer {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Starts argv[0] (a path, or a name looked up as CreateProcessW does)
  // with the arguments quoted as the C runtime reads them back, and the
  // environment of the test process. False with why.
  bool Start(const std::vector<std::string> &argv, const std::string &outputFile, std::string &why);
  // Waits up to ms for the end: the exit code, or none while it runs.
  std::optional<uint32_t> Wait(uint32_t ms);
  // Ends the process at once, as a crash would: it releases nothing
  // itself (its mutexes are left abandoned). Waits for the end.
  void Kill();
  bool IsRunning();

 private:
  void Close();

  void *m_hProcess = nullptr;
};

// Runs argv to its end (at most limitMs): the exit code and the output,
// or none with the output saying why.
struct RunResult {
  std::optional<uint32_t> exitCode;
  std::string output;
  uint64_t ms = 0;
};
RunResult RunProgram(const std::vector<std::string> &argv, const std::string &scratchDir, uint32_t limitMs);

// The whole content of a file, or empty.
std::string ReadText(const std::string &path);

}  // namespace winpeer
