// strftime into a string that grows as the text needs.
#include "clock_format_internal.h"

#include <vector>

namespace platform {

bool FormatTimeFields(const std::string &pattern, const std::tm &fields, std::string &out) {
  // strftime answers 0 both for "too small" and for an empty result; a
  // trailing blank that is cut off afterwards tells the two apart.
  const std::string marked = pattern + " ";
  std::vector<char> buffer(256);
  for (;;) {
    const size_t n = std::strftime(buffer.data(), buffer.size(), marked.c_str(), &fields);
    if (n > 0) {
      out.assign(buffer.data(), n - 1);
      return true;
    }
    if (buffer.size() >= kMaxFormattedTimeBytes) return false;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
