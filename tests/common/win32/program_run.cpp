// The child programs of the tests through CreateProcessW: the words quoted
// as the C runtime's command-line parser reads them, the variables given
// in an environment block of the test's own plus them, standard output
// (and standard error when merged) into one pipe read to its end, with
// the "\r\n" of the C runtime's text mode read back as "\n".
#include "common/program_run.h"

#include <windows.h>
#include "common/win32/windows_text.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>

namespace test_support {

namespace {

// Environment names are compared without regard to case, as Windows does.
struct NoCase {
  bool operator()(const std::wstring &a, const std::wstring &b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
      return std::towupper(x) < std::towupper(y);
    });
  }
};

// The test's environment with the variables of extra set, as a sorted
// block of "name=value" strings ending in an empty one.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>> &extra) {
  std::map<std::wstring, std::wstring, NoCase> variables;
  if (wchar_t *strings = GetEnvironmentStringsW()) {
    for (const wchar_t *entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      // "=C:=C:\..." entries keep their leading '='.
      const size_t at = text.find(L'=', 1);
      if (at != std::wstring::npos) variables[text.substr(0, at)] = text.substr(at + 1);
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto &[name, value] : extra) variables[WideFromUtf8(name)] = WideFromUtf8(value);
  std::wstring block;
  for (const auto &[name, value] : variables) block += name + L"=" + value + L'\0';
  return block + L'\0';
}

// A handle closed by the destructor.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : m_h(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  HANDLE Get() const { return m_h; }
  HANDLE *Out() { return &m_h; }
  bool IsValid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
  void Reset() {
    if (IsValid()) CloseHandle(m_h);
    m_h = nullptr;
  }

 private:
  HANDLE m_h = nullptr;
};

}  // namespace

std::string BuiltProgram(const std::string &name) {
  std::string path = std::string(V2_BINARY_DIR) + "/bin/" + name + ".exe";
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::vector<std::pair<std::string, std::string>> &environment,
                      ChildErrors errors) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle reader, writer;
  if (!CreatePipe(reader.Out(), writer.Out(), &inherit, 0)) return run;
  SetHandleInformation(reader.Get(), HANDLE_FLAG_INHERIT, 0);
  Handle nothing(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, 0, nullptr));
  if (!nothing.IsValid()) return run;

  std::wstring commandLine = QuotedCommandWord(WideFromUtf8(program));
  for (const std::string &argument : arguments)
    commandLine += L" " + QuotedCommandWord(WideFromUtf8(argument));
  std::wstring block = EnvironmentBlock(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.Get();
  startup.hStdOutput = writer.Get();
  startup.hStdError = errors == ChildErrors::Merged ? writer.Get() : nothing.Get();
  PROCESS_INFORMATION child{};
  const std::wstring application = WideFromUtf8(program);
  // Under load wine now and then fails to start a process at all; such a
  // start is tried once more, and a second failure is named in the output.
  bool started = false;
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &child) != FALSE;
  }
  if (!started) {
    run.output = "CreateProcessW failed with error " + std::to_string(GetLastError());
    return run;
  }
  Handle process(child.hProcess), thread(child.hThread);
  // The child holds its own copies now: the pipe ends when it exits.
  writer.Reset();
  nothing.Reset();

  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(reader.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    run.output.append(buffer, got);
  WaitForSingleObject(process.Get(), INFINITE);
  for (size_t at = run.output.find("\r\n"); at != std::string::npos; at = run.output.find("\r\n", at))
    run.output.erase(at, 1);
  DWORD code = 0;
  if (GetExitCodeProcess(process.Get(), &code)) run.exitCode = static_cast<int>(code);
  return run;
}

}  // namespace test_support
