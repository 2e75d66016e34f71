// Reading one line of standard input, byte by byte, on every backend.
#include <platform/terminal.h>

#include "standard_input_internal.h"

namespace platform {

LineReadResult ReadStandardInputLine(std::string &line, size_t maxBytes) {
  line.clear();
  bool tooLong = false;
  bool any = false;
  for (;;) {
    char byte = 0;
    const int n = ReadStandardInputByte(byte);
    if (n < 0) return LineReadResult::Failed;
    if (n == 0) {
      if (!any) return LineReadResult::EndOfInput;
      break;
    }
    any = true;
    if (byte == '\n') break;
    if (line.size() < maxBytes) {
      line.push_back(byte);
    } else {
      tooLong = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (tooLong) {
    line.clear();
    return LineReadResult::TooLong;
  }
  return LineReadResult::Line;
}

}  // namespace platform
