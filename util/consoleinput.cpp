// The console input of the command-line program, through the platform
// layer's terminal functions.
#include <v2util/consoleinput.h>

#include <platform/terminal.h>

// Connects the program's console input to the platform's terminal functions: a terminal check, an
// object that holds the platform's echo-off guard for its own lifetime, and a line reader that
// translates result codes.
struct ConsoleEchoOff::Impl {
  platform::StandardInputEchoOff echoOff;
};

bool IsStandardInputTerminal() {
  return platform::StandardInputIsTerminal();
}

ConsoleEchoOff::ConsoleEchoOff(bool enable) {
  if (enable) m_upImpl = std::make_unique<Impl>();
}

ConsoleEchoOff::~ConsoleEchoOff() = default;

bool ConsoleEchoOff::Active() const {
  // False too when constructed with enable false, since no Impl exists then.
  return m_upImpl && m_upImpl->echoOff.Active();
}

ConsoleLineResult ReadConsoleLine(std::string &line, size_t maxBytes) {
  switch (platform::ReadStandardInputLine(line, maxBytes)) {
    case platform::LineReadResult::Line:
      return ConsoleLineResult::Line;
    case platform::LineReadResult::EndOfInput:
      return ConsoleLineResult::EndOfInput;
    case platform::LineReadResult::TooLong:
      return ConsoleLineResult::TooLong;
    case platform::LineReadResult::Failed:
      return ConsoleLineResult::Failed;
  }
  // A value outside the enum counts as a failure.
  return ConsoleLineResult::Failed;
}
