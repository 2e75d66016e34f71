// Whole-line writes of the backend's messages.
#include "backend_log.h"

namespace cups_backend {

void BackendLog::Write(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fwrite(text.data(), 1, text.size(), m_pOut);
  std::fflush(m_pOut);
}

void BackendLog::Message(std::string_view prefix, std::string_view message) {
  std::string line(prefix);
  line += ": ";
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and turning
  // into spaces where char is signed.
  for (const char c : message) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  line += '\n';
  Write(line);
}

}  // namespace cups_backend
