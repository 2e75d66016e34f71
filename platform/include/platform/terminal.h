// platform::Terminal: what the command-line program needs of its
// controlling terminal: whether standard input is one, turning its echo
// off while a secret is typed, and reading one line of standard input.
#pragma once

#include <platform/export.h>

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// Whether standard input is a terminal.
V2PLATFORM_API bool StandardInputIsTerminal();

// Whether standard error is a terminal (for progress output of the
// command-line program).
V2PLATFORM_API bool StandardErrorIsTerminal();
// Makes standard output carry bytes as they are: on Windows the C
// runtime's text mode would turn each LF of a body into CR LF. Nothing to
// do where there is no text mode. 0 or the C library's errno.
V2PLATFORM_API int SetStandardOutputBinary();

// Turns the echo of the terminal on standard input off for its lifetime
// and puts the settings it found back afterwards, on every path. Does
// nothing when standard input is not a terminal. Pending input is kept.
class V2PLATFORM_API StandardInputEchoOff {
 public:
  StandardInputEchoOff();
  ~StandardInputEchoOff();
  StandardInputEchoOff(const StandardInputEchoOff &) = delete;
  StandardInputEchoOff &operator=(const StandardInputEchoOff &) = delete;

  // The echo was on and is off now.
  bool Active() const { return m_bActive; }

 private:
  struct Saved;
  std::unique_ptr<Saved> m_upSaved;
  bool m_bActive = false;
};

// How a line read from standard input ended.
enum class LineReadResult {
  Line,        // a line (its line end removed)
  EndOfInput,  // end of input before any byte of a line
  TooLong,     // more than maxBytes before the line end (the rest of the line is skipped)
  Failed,      // a read error
};

// Reads one line from standard input, byte by byte (so nothing is
// buffered past the line end), without the "\n" and a "\r" before it. A
// last line without "\n" counts as a line. Blocks until the line ends.
// Not thread-safe against other readers of standard input.
V2PLATFORM_API LineReadResult ReadStandardInputLine(std::string &line, size_t maxBytes);

}  // namespace platform
