// The console questions of the command-line program, answered by the
// platform layer.
#include <v2util/console.h>

#include <platform/terminal.h>

bool IsStandardErrorTerminal() {
  return platform::StandardErrorIsTerminal();
}

bool SetStandardOutputBinary() {
  return platform::SetStandardOutputBinary() == 0;
}
