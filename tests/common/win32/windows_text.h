// Text as the Windows test support hands it to the system: UTF-8 made
// wide, and one word of a command line quoted.
#pragma once

#include <string>

namespace test_support {

// UTF-8 text as UTF-16 (wchar_t) text.
std::wstring WideFromUtf8(const std::string &text);

// One word of a command line as CommandLineToArgvW and the C runtime split
// it back: quoted when it is empty or holds a blank or a quote, with the
// backslashes before a quote (and before the closing one) doubled.
std::wstring QuotedCommandWord(const std::wstring &word);

}  // namespace test_support
