// strftime into a string of any length up to a ceiling, for the local-time
// formatting of both backends.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// strftime of fields with pattern into out. False when the text would
// pass kMaxFormattedTimeBytes.
inline constexpr size_t kMaxFormattedTimeBytes = 4096;
bool FormatTimeFields(const std::string &pattern, const std::tm &fields, std::string &out);

}  // namespace platform
