// The one system-specific step of reading standard input line by line,
// given by each backend.
#pragma once

namespace platform {

// One byte of standard input: 1, 0 at end of input, -1 on error. Retries
// interrupted reads.
int ReadStandardInputByte(char &byte);

}  // namespace platform
