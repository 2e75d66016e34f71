// Files and child processes for the platform tests.
#include "test_env.h"

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// Does the tests' work outside their own process: puts files in place, starts and reaps helper
// programs, and runs a function in a forked child as another user. A ChildProcess holds the pid
// from a successful Start until WaitFor reaps it or the destructor kills it. Both timed waits poll
// at 2 ms steps against the steady clock.
extern char **environ;

namespace platform_test {

void WriteFile(const std::string &path, const std::string &text) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The block above has closed the stream by now, so the text is written out before the file
  // appears under its final name.
  std::filesystem::rename(temporary, path);
}

std::string HelperPath(const std::string &name) {
  return std::string(V2_BINARY_DIR) + "/bin/" + name;
}

bool ChildProcess::Start(const std::vector<std::string> &argv) {
  if (argv.empty()) return false;
  const std::string path = HelperPath(argv[0]);
  std::vector<char *> args;
  for (const auto &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  return posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, args.data(), environ) == 0;
}

ChildProcess::~ChildProcess() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

bool ChildProcess::Kill(int signal) {
  return m_pid > 0 && kill(m_pid, signal) == 0;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  if (m_pid <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      // Once reaped, the pid may be given to another process, so it is forgotten and neither Kill
      // nor the destructor can signal it.
      m_pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool WaitForFile(const std::string &path, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string AsNobody(const std::function<std::string()> &body) {
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(fds[0]);
    // The user is changed last, because giving up root first would make the two group calls fail.
    const std::string result = setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0
                                   ? "cannot become nobody"
                                   : body();
    const ssize_t written = write(fds[1], result.data(), result.size());
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  // While the parent held this end open, the read loop would never see the end of the data.
  close(fds[1]);
  std::string result;
  char buffer[512];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  // Waiting comes after reading: a child with more text than the pipe holds blocks until it is
  // read.
  waitpid(pid, &status, 0);
  return result;
}

}  // namespace platform_test
