// The backend's messages to CUPS on standard error ("INFO:", "ERROR:",
// "STATE:", "ATTR:", "DEBUG:" lines), written whole from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace cups_backend {

// CUPS's backend exit codes (man 7 backend).
enum BackendExit : int {
  kBackendOk = 0,
  kBackendFailed = 1,
  kBackendStop = 4,
  kBackendRetry = 6,
};

class BackendLog {
 public:
  explicit BackendLog(std::FILE *out = stderr) : m_pOut(out) {}
  BackendLog(const BackendLog &) = delete;
  BackendLog &operator=(const BackendLog &) = delete;

  // Writes text (one or more lines, each ending in '\n') at once.
  void Write(std::string_view text);
  // "PREFIX: message\n"; control characters of message become spaces, so
  // device text cannot start a line of its own.
  void Message(std::string_view prefix, std::string_view message);

 private:
  std::mutex m_mutex;
  std::FILE *m_pOut;
};

}  // namespace cups_backend
