// The effective user's login name through getpwuid_r.
#include <platform/user.h>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

// getpwuid_r's buffer starts here and doubles on ERANGE up to the ceiling.
constexpr size_t kInitialBuffer = 1024;
constexpr size_t kMaxBuffer = 1 << 20;

}  // namespace

std::optional<std::string> CurrentUserName() {
  const uid_t uid = geteuid();
  std::vector<char> buffer(kInitialBuffer);
  int interruptions = 0;
  for (;;) {
    passwd entry{};
    passwd *found = nullptr;
    const int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == EINTR && ++interruptions < 3) continue;
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) return std::nullopt;
    return std::string(found->pw_name);
  }
}

}  // namespace platform
