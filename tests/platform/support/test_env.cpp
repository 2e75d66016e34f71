// Temporary directories, environment overrides and child processes for the
// platform tests. A global environment points every location the library
// knows at a temporary tree before any test runs, so no test can reach the
// machine's real registry, lock or settings files.
#include "test_env.h"

#include <platform/registry_store.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char **environ;

namespace platform_test {

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/v2platform-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed: " << errno;
  m_strPath = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_strPath, ec);
}

ScopedEnv::ScopedEnv(const char *name, const std::string &value) : m_strName(name) {
  if (const char *old = std::getenv(name)) m_oldValue = old;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (m_oldValue) {
    setenv(m_strName.c_str(), m_oldValue->c_str(), 1);
  } else {
    unsetenv(m_strName.c_str());
  }
}

void WriteFile(const std::string &path, const std::string &text) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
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

namespace {

class PlatformEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    m_upRoot = std::make_unique<TempDir>();
    setenv("V2COMS_REGISTRY_DIR", (*m_upRoot / "registry").c_str(), 1);
    setenv("V2COMS_RUN_DIR", (*m_upRoot / "run").c_str(), 1);
    setenv("V2COMS_SETTINGS", (*m_upRoot / "settings.conf").c_str(), 1);
    setenv("XDG_DATA_HOME", (*m_upRoot / "xdg").c_str(), 1);
  }
  void TearDown() override {
    platform::RegistryStore::CloseConnections();
    m_upRoot.reset();
  }

 private:
  std::unique_ptr<TempDir> m_upRoot;
};

[[maybe_unused]] testing::Environment *const g_pEnvironment =
    testing::AddGlobalTestEnvironment(new PlatformEnvironment);

}  // namespace

}  // namespace platform_test
