// platform::Terminal on Windows: the console's mode and ReadFile on the
// standard input handle.
#include <platform/terminal.h>

#include "../common/standard_input_internal.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

namespace platform {

struct StandardInputEchoOff::Saved {
  DWORD mode = 0;
};

namespace {

HANDLE StandardInput() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

}  // namespace

int ReadStandardInputByte(char &byte) {
  DWORD n = 0;
  if (!ReadFile(StandardInput(), &byte, 1, &n, nullptr)) {
    // A pipe whose writer has gone is the end of input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<int>(n);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(StandardInput(), &mode) != 0;
}

StandardInputEchoOff::StandardInputEchoOff() : m_upSaved(std::make_unique<Saved>()) {
  if (!GetConsoleMode(StandardInput(), &m_upSaved->mode)) return;
  if ((m_upSaved->mode & ENABLE_ECHO_INPUT) == 0) return;
  m_bActive = SetConsoleMode(StandardInput(), m_upSaved->mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

StandardInputEchoOff::~StandardInputEchoOff() {
  if (m_bActive) SetConsoleMode(StandardInput(), m_upSaved->mode);
}

int SetStandardOutputBinary() {
  std::fflush(stdout);
  return _setmode(_fileno(stdout), _O_BINARY) == -1 ? errno : 0;
}

}  // namespace platform
