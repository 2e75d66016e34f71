// What the command-line program reads from its console without calling the
// operating system itself: whether standard input is a terminal, the
// terminal's echo turned off while a secret is typed, and one line of
// input.
#pragma once

#include <v2util/export.h>

#include <cstddef>
#include <memory>
#include <string>

// Whether standard input is a terminal (so that prompts make sense).
V2UTIL_API bool IsStandardInputTerminal();

// While it lives, what is typed on the terminal of standard input is not
// echoed (passwords); the echo comes back when it ends, on every path.
// Make it before showing the prompt, so that nothing typed after the
// prompt appears is echoed. Does nothing when standard input is no
// terminal, or with enable false.
class V2UTIL_API ConsoleEchoOff {
 public:
  explicit ConsoleEchoOff(bool enable = true);
  ~ConsoleEchoOff();
  ConsoleEchoOff(const ConsoleEchoOff &) = delete;
  ConsoleEchoOff &operator=(const ConsoleEchoOff &) = delete;

  // The echo is off because of this object.
  bool Active() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_upImpl;
};

// How ReadConsoleLine ended.
enum class ConsoleLineResult {
  Line,        // line holds the text typed, without its line end
  EndOfInput,  // nothing more to read
  TooLong,     // the line had more than maxBytes bytes (it was skipped)
  Failed,      // reading failed
};

// Reads one line from standard input (at most maxBytes bytes of text).
V2UTIL_API ConsoleLineResult ReadConsoleLine(std::string &line, size_t maxBytes = 4096);
