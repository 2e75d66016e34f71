// Ctrl-C for a long-running verb: while an InterruptCatcher lives, the
// first SIGINT only sets a flag the verb polls (so it can print what it
// has and exit 130, as shells expect of an interrupted program); a second
// one ends the program at once.
#pragma once

namespace v2coms_tool {

// The exit code of a program ended by SIGINT (128 + 2).
inline constexpr int kExitInterrupted = 130;

class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();  // puts the previous handling back
  InterruptCatcher(const InterruptCatcher &) = delete;
  InterruptCatcher &operator=(const InterruptCatcher &) = delete;

  // Whether Ctrl-C was pressed since construction.
  bool Interrupted() const;
};

}  // namespace v2coms_tool
