// The cloud verbs of the v2coms program against the emulated cloud
// service: "cloud login" driven like a person at a terminal (a pseudo-
// terminal and an expect-style script: each prompt awaited, then the
// answer typed), then "cloud status" and "cloud job", whose upload the
// service checks byte for byte.
#include "commdll/vhttp_support.h"
#include "peers/support/cloud_emulator.h"

#include <v2util/textresourceloader.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vhttp_test::N;

constexpr char kDriverVersion[] = "7.2.1.9";
constexpr char kAppId[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr char kPrinter[] = "Cloud Queue";
constexpr char kPassword[] = "s3cret&<pw>";

std::string ProgramPath() {
  return std::string(V2_BINARY_DIR) + "/bin/v2coms";
}

// A program on the slave side of a pseudo-terminal; the test reads what it
// shows and types into it. Killed and reaped at the end.
class TerminalSession {
 public:
  ~TerminalSession() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_nMaster >= 0) close(m_nMaster);
  }

  bool Start(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    m_pid = forkpty(&m_nMaster, nullptr, nullptr, &size);
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      execv(args[0], args.data());
      _exit(127);
    }
    fcntl(m_nMaster, F_SETFL, fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // Reads until text has appeared after the last match; false at the
  // time-out or when the program ended without showing it.
  bool Expect(const std::string &text, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t at = m_strScreen.find(text, m_nMatched);
      if (at != std::string::npos) {
        m_nMatched = at + text.size();
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }

  // Types a line (the terminal turns Enter into a line end).
  void Type(const std::string &line) {
    const std::string bytes = line + "\r";
    [[maybe_unused]] ssize_t n = write(m_nMaster, bytes.data(), bytes.size());
  }

  // Whether the terminal echoes what is typed right now.
  bool Echoing() const {
    termios settings{};
    return tcgetattr(m_nMaster, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }

  // Waits for the program's end; its exit status, or -1.
  int Wait(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      ReadSome(20);
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        while (ReadSome(20)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  const std::string &Screen() const { return m_strScreen; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd fd{m_nMaster, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(m_nMaster, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program has closed its side
    m_strScreen.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t m_pid = -1;
  int m_nMaster = -1;
  std::string m_strScreen;
  size_t m_nMatched = 0;
};

class CloudCliPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the emulated service listens on port 443: run as root";
    m_document = std::string("%PDF-1.4\n", 9) + std::string("\0\r\n\x1b\xff", 5) + std::string(70000, 'q');
    peers::CloudEmulatorOptions options;
    options.driverVersion = kDriverVersion;
    options.appId = kAppId;
    options.language = N(TextResourceLoader::GetCurrentUserUILanguage());
    options.expectedJobName = "Quarterly figures";
    options.expectedFileName = "figures.pdf";
    options.expectedDocument = m_document;
    m_upService = std::make_unique<peers::CloudEmulator>(options);
    ASSERT_TRUE(m_upService->Start()) << m_upService->Error();
    m_environment.WriteSettings(
        "http.ca_bundle = " + m_upService->CaFile() + "\ndriver.version = " + kDriverVersion +
        "\ncloud.application_id = " + kAppId + "\ncloud.login_host = " + m_upService->Address() + "\n");
  }
  void TearDown() override {
    if (m_upService) {
      for (const std::string &deviation : m_upService->Deviations())
        ADD_FAILURE() << "service: " << deviation;
    }
  }

  // Runs the program to its end; its exit status.
  int Run(const std::vector<std::string> &words, std::string &output) {
    std::vector<std::string> argv = {ProgramPath()};
    argv.insert(argv.end(), words.begin(), words.end());
    return peers::RunCommand(argv, {}, output, 20s);
  }

  vhttp_test::HttpTestEnvironment m_environment;
  std::unique_ptr<peers::CloudEmulator> m_upService;
  std::string m_document;
};

TEST_F(CloudCliPeerTest, SignsInAtATerminalThenReportsStatusAndSubmitsAJob) {
  std::string output;
  ASSERT_EQ(Run({"cloud", "status", "--printer", kPrinter}, output), 3) << output;
  EXPECT_NE(output.find("not signed in"), std::string::npos) << output;

  TerminalSession login;
  ASSERT_TRUE(login.Start({ProgramPath(), "cloud", "login", "--printer", kPrinter, "--company", "ACME-7"}));
  ASSERT_TRUE(login.Expect("E-mail address [Enter your e-mail address]: ")) << login.Screen();
  EXPECT_TRUE(login.Echoing());
  login.Type("ada@example.test");

  // The service's first form: a secret without echo, the company with the
  // configured id as its hint.
  ASSERT_TRUE(login.Expect("Sign in to Vimor Cloud Printing")) << login.Screen();
  ASSERT_TRUE(login.Expect("Account")) << login.Screen();
  ASSERT_TRUE(login.Expect("Password [Password]: ")) << login.Screen();
  EXPECT_FALSE(login.Echoing());
  login.Type("not-it");
  ASSERT_TRUE(login.Expect("Company [ACME-7]: ")) << login.Screen();
  EXPECT_TRUE(login.Echoing());
  login.Type("ACME-7");
  ASSERT_TRUE(login.Expect("The password is not correct. (AUTH-1)")) << login.Screen();

  // The same form again, the company kept on Enter.
  ASSERT_TRUE(login.Expect("Password [Password]: ")) << login.Screen();
  EXPECT_FALSE(login.Echoing());
  login.Type(kPassword);
  ASSERT_TRUE(login.Expect("Company [ACME-7] (Enter keeps ACME-7): ")) << login.Screen();
  login.Type("");

  ASSERT_TRUE(login.Expect("A verification code was sent to your phone.")) << login.Screen();
  ASSERT_TRUE(login.Expect("Verification code [6 digits]: ")) << login.Screen();
  login.Type("424242");
  ASSERT_TRUE(login.Expect("Signed in as ada@example.test until ")) << login.Screen();
  EXPECT_EQ(login.Wait(), 0) << login.Screen();
  // What was typed for the secret never reached the screen; the rest did.
  EXPECT_EQ(login.Screen().find(kPassword), std::string::npos) << login.Screen();
  EXPECT_EQ(login.Screen().find("not-it"), std::string::npos) << login.Screen();
  EXPECT_NE(login.Screen().find("424242"), std::string::npos) << login.Screen();

  ASSERT_EQ(Run({"cloud", "status", "--printer", kPrinter}, output), 0) << output;
  EXPECT_NE(output.find("signed in as ada@example.test until"), std::string::npos) << output;
  ASSERT_EQ(Run({"--json", "cloud", "status", "--printer", kPrinter}, output), 0) << output;
  EXPECT_NE(output.find("\"signed_in\":true"), std::string::npos) << output;

  const std::string file = m_environment.Dir() + "/figures.pdf";
  std::ofstream(file, std::ios::binary) << m_document;
  ASSERT_EQ(Run({"cloud", "job", "--printer", kPrinter, file, "--name", "Quarterly figures"}, output), 0)
      << output;
  EXPECT_NE(output.find("job id: J-1001"), std::string::npos) << output;
  EXPECT_NE(output.find("PIN: 8642"), std::string::npos) << output;
  EXPECT_NE(output.find("parts: 1"), std::string::npos) << output;
  EXPECT_EQ(m_upService->CountRequests("/primary/Job/Part/Add/J-1001"), 1);
  EXPECT_EQ(m_upService->CountRequests("/primary/Configuration"), 1);
}

TEST_F(CloudCliPeerTest, LoginEndsWhenTheInputEnds) {
  TerminalSession login;
  ASSERT_TRUE(login.Start({ProgramPath(), "cloud", "login", "--printer", kPrinter}));
  ASSERT_TRUE(login.Expect("E-mail address")) << login.Screen();
  login.Type("ada@example.test");
  ASSERT_TRUE(login.Expect("Password [Password]: ")) << login.Screen();
  // Ctrl-D at the start of a line: end of input.
  const char endOfInput = 4;
  login.Type(std::string(1, endOfInput));
  ASSERT_TRUE(login.Expect("the input ended")) << login.Screen();
  EXPECT_EQ(login.Wait(), 1) << login.Screen();
  std::string output;
  EXPECT_EQ(Run({"cloud", "status", "--printer", kPrinter}, output), 3) << output;
}

TEST_F(CloudCliPeerTest, JobWithoutSignInNamesTheCause) {
  const std::string file = m_environment.Dir() + "/figures.pdf";
  std::ofstream(file, std::ios::binary) << m_document;
  std::string output;
  EXPECT_EQ(Run({"cloud", "job", "--printer", kPrinter, file}, output), 1) << output;
  EXPECT_NE(output.find("not signed in to cloud printing"), std::string::npos) << output;
  EXPECT_EQ(Run({"cloud", "job", "--printer", kPrinter, m_environment.Dir() + "/none.pdf"}, output), 1)
      << output;
  EXPECT_NE(output.find("no such file"), std::string::npos) << output;
  EXPECT_EQ(Run({"cloud", "login"}, output), 2) << output;
}

}  // namespace
