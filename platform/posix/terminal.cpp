// platform::Terminal on POSIX: isatty, termios and read(2) on standard
// input.
#include <platform/terminal.h>

#include "../common/standard_input_internal.h"

#include <termios.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

// Reads standard input line by line and can keep typed characters off the screen while a guard
// object lives. The guard saves the terminal settings in this struct and switches echo off; its
// destructor restores them only if that change succeeded.
struct StandardInputEchoOff::Saved {
  termios settings{};
};

int ReadStandardInputByte(char &byte) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

bool StandardInputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

StandardInputEchoOff::StandardInputEchoOff() : m_upSaved(std::make_unique<Saved>()) {
  if (!StandardInputIsTerminal() || tcgetattr(STDIN_FILENO, &m_upSaved->settings) != 0) return;
  if ((m_upSaved->settings.c_lflag & ECHO) == 0) return;
  termios quiet = m_upSaved->settings;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
  // TCSADRAIN: what was typed ahead stays to be read.
  m_bActive = tcsetattr(STDIN_FILENO, TCSADRAIN, &quiet) == 0;
}

StandardInputEchoOff::~StandardInputEchoOff() {
  if (m_bActive) tcsetattr(STDIN_FILENO, TCSADRAIN, &m_upSaved->settings);
}

int SetStandardOutputBinary() {
  return 0;
}

}  // namespace platform
