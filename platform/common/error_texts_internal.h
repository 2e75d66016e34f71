// The texts of the Windows and Winsock numbers the library reports, as
// Windows gives them in English: the whole text source of the POSIX
// backend, and what the Windows backend falls back on when the system has
// no text (wine has none for most of them).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The text of code as one line, or empty when the table lacks it.
std::string KnownSystemMessageText(uint32_t code);

}  // namespace platform
