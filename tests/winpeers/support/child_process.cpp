// ChildProcess over CreateProcessW, with the command line quoted by the
// rules CommandLineToArgvW and the C runtime read it with.
#include "winpeers/support/child_process.h"

#include "common/win32/windows_text.h"
#include "winpeers/support/peer_values.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace winpeer {

// Runs a child program and gathers its exit code and output, with one process handle as the only
// state, null while no child is held. Start launches the child with both output streams in one
// file, Wait and IsRunning query the handle, and Kill ends the process. The destructor kills
// before it closes, because closing a handle does not end its process. RunProgram chains these
// steps and reads the file last.
ChildProcess::~ChildProcess() {
  if (IsRunning()) Kill();
  Close();
}

void ChildProcess::Close() {
  if (m_hProcess != nullptr) CloseHandle(m_hProcess);
  m_hProcess = nullptr;
}

bool ChildProcess::Start(const std::vector<std::string> &argv, const std::string &outputFile,
                         std::string &why) {
  // A second Start lets go of the earlier child's handle without ending that child.
  Close();
  if (argv.empty()) {
    why = "no program";
    return false;
  }
  std::wstring commandLine;
  for (const std::string &argument : argv) {
    if (!commandLine.empty()) commandLine.push_back(L' ');
    commandLine += test_support::QuotedCommandWord(test_support::WideFromUtf8(argument));
  }
  // TRUE makes both handles inheritable; without it the child could not use them, even with handle
  // inheritance on in CreateProcessW.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE output = CreateFileW(test_support::WideFromUtf8(outputFile).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // Reading NUL gives end of file at once, so a child that reads its input does not block.
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
    why = "cannot open " + outputFile + " or NUL (error " + std::to_string(GetLastError()) + ")";
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  // With no application name, the first quoted word of the command line picks the program.
  // CreateProcessW may write into that buffer, so it has to be a modifiable string.
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // Taken before the CloseHandle calls, which could overwrite it.
  const DWORD error = GetLastError();
  // The child has inherited handles of its own, so these are closed whether or not it started.
  CloseHandle(output);
  CloseHandle(input);
  if (!started) {
    why = "cannot start " + argv[0] + " (error " + std::to_string(error) + ")";
    return false;
  }
  CloseHandle(process.hThread);
  m_hProcess = process.hProcess;
  return true;
}

// No value covers three cases: no child, a wait that did not see the end, and an exit code that
// could not be read.
std::optional<uint32_t> ChildProcess::Wait(uint32_t ms) {
  if (m_hProcess == nullptr) return std::nullopt;
  if (WaitForSingleObject(m_hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(m_hProcess, &code)) return std::nullopt;
  return code;
}

bool ChildProcess::IsRunning() {
  return m_hProcess != nullptr && WaitForSingleObject(m_hProcess, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Kill() {
  if (m_hProcess == nullptr) return;
  TerminateProcess(m_hProcess, 137);
  // TerminateProcess only begins the ending, so this waits up to 10 s for the process to be gone.
  WaitForSingleObject(m_hProcess, 10000);
}

RunResult RunProgram(const std::vector<std::string> &argv, const std::string &scratchDir, uint32_t limitMs) {
  // Each run's own output file, also when threads run programs at once.
  const std::string outputFile = scratchDir + "/run-" + RandomHex(8) + ".txt";
  RunResult result;
  ChildProcess child;
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  if (!child.Start(argv, outputFile, why)) {
    result.output = why;
    return result;
  }
  result.exitCode = child.Wait(limitMs);
  if (!result.exitCode) child.Kill();
  result.ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
  result.output = ReadText(outputFile);
  // Added after whatever the child wrote before the limit, so partial output is kept.
  if (!result.exitCode) result.output += "\n(still running after " + std::to_string(limitMs) + " ms: ended)";
  return result;
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace winpeer
