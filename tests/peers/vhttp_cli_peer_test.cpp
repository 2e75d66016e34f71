// The http verb of the v2coms program against nginx and small scripted
// servers: where the body goes (standard output, the -o file, never an
// error body into the file), what --json reports, the exit codes, ports,
// and the file checks and failures (a missing, read-only or full folder, a
// directory) with the old target left as it was.
#include "commdll/vhttp_support.h"
#include "peers/support/nginx_fixture.h"
#include "peers/support/stall_server.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using peers::Script;
using peers::ScriptedHttpServer;

// A port on an address claimed through port 80 that no other test binds.
constexpr int kOtherPort = 18081;

// exitCode stays -1 until the program has run; ms is wall time and includes starting the shell.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  long long ms = 0;
};

// Runs the program with words; standard output and error apart.
ProgramRun RunProgram(const std::string &dir, const std::vector<std::string> &words) {
  // The program's path becomes the shell's $0 and the words its "$@", so spaces or shell
  // characters in a word reach the program unchanged. exec replaces the shell, which makes the
  // exit code the program's own. The two redirections keep standard output and error apart, and
  // they truncate both files, so nothing of an earlier run is read back.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$V2_TEST_OUT\" 2>\"$V2_TEST_ERR\"",
                                   std::string(V2_BINARY_DIR) + "/bin/v2coms"};
  argv.insert(argv.end(), words.begin(), words.end());
  ProgramRun run;
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  run.exitCode =
      peers::RunCommand(argv, {{"V2_TEST_OUT", dir + "/out"}, {"V2_TEST_ERR", dir + "/err"}}, output, 30s);
  run.ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  run.out = peers::ReadFileText(dir + "/out");
  run.err = peers::ReadFileText(dir + "/err");
  return run;
}

// Sorted because a directory iterator promises no order; subfolders are listed by name but not
// entered.
std::vector<std::string> NamesIn(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A tmpfs of its own, unmounted at the end.
class SmallTmpfs {
 public:
  // The parent of path must exist. A failed mount does not throw; it shows in Mounted(), which the
  // test has to ask before it relies on the size limit.
  SmallTmpfs(const std::string &path, const std::string &options) : m_strPath(path) {
    std::filesystem::create_directory(path);
    m_bMounted = mount("v2coms-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    // MNT_DETACH lets the unmount succeed even while something still has a file open there.
    if (m_bMounted) umount2(m_strPath.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_bMounted; }
  // A read-only mount stops root as well, whereas permission bits on the folder would not, and
  // these tests run as root. Mounted() answers for the remount too from here on.
  void RemountReadOnly() {
    m_bMounted = m_bMounted &&
                 mount("v2coms-test", m_strPath.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
  }

 private:
  std::string m_strPath;
  bool m_bMounted = false;
};

// One nginx serves the whole suite, while the environment with its folder is a member and so is
// made anew for each test.
class VHttpProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without root no server is made, and SetUp skips the tests before Url could use the empty
    // pointer. A failed start is kept as text, so that SetUp can fail each test with the reason.
    if (geteuid() != 0) return;
    s_nginx = std::make_unique<peers::NginxServer>();
    if (!s_nginx->Start()) s_strError = s_nginx->Error();
  }
  static void TearDownTestSuite() { s_nginx.reset(); }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the servers listen on port 80 and the tests mount: run as root";
    ASSERT_TRUE(s_strError.empty()) << s_strError;
  }
  static std::string Url(const std::string &path) { return "http://" + s_nginx->Address() + path; }
  ProgramRun Get(const std::vector<std::string> &words) { return RunProgram(m_environment.Dir(), words); }

  vhttp_test::HttpTestEnvironment m_environment;
  static std::unique_ptr<peers::NginxServer> s_nginx;
  static std::string s_strError;
};

std::unique_ptr<peers::NginxServer> VHttpProgramTest::s_nginx;
std::string VHttpProgramTest::s_strError;

// The rows also fix the exit codes: 0 for success, 1 for an HTTP error and 3 when the server asks
// for authentication. The 404 row has -o, yet its body is expected on standard output and no file
// may appear.
TEST_F(VHttpProgramTest, BodiesGoToStandardOutputOrTheFileAndErrorBodiesNeverToTheFile) {
  const std::string file = m_environment.Dir() + "/got.bin";
  struct Case {
    const char *name;
    std::vector<std::string> words;
    int exitCode;
    std::string out;
    const char *err;   // part of standard error
    bool fileWritten;  // the -o file holds the large body
  } const cases[] = {
      {"200 to standard output",
       {"http", "get", Url("/small.bin")},
       0,
       peers::NginxServer::SmallBody(),
       "",
       false},
      {"200 to a file", {"http", "get", Url("/large.bin"), "-o", file}, 0, "", "", true},
      {"404 with -o",
       {"http", "get", Url("/missing"), "-o", file},
       1,
       "no such page\n",
       "(status 404)",
       false},
      {"500", {"http", "get", Url("/broken")}, 1, "server broke\n", "(status 500)", false},
      {"401", {"http", "get", Url("/secret/data.txt")}, 3, "", "authentication (status 401)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The row that writes the file comes before rows that expect none, so a leftover would fail
    // those.
    std::filesystem::remove(file);
    const ProgramRun run = Get(c.words);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // The 401 row leaves its body unchecked, so its empty out is only a placeholder.
    if (c.exitCode != 3) {
      // Compared inside EXPECT_TRUE so that a mismatch prints the size and the first 80 bytes, not
      // a whole binary body.
      EXPECT_TRUE(run.out == c.out) << run.out.size() << " bytes: " << run.out.substr(0, 80);
    }
    // An empty err is found in any text, so the success rows do not require standard error to be
    // silent.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(std::filesystem::exists(file), c.fileWritten);
    if (c.fileWritten) {
      EXPECT_TRUE(peers::ReadFileText(file) == peers::NginxServer::LargeBody());
    }
  }
}

TEST_F(VHttpProgramTest, JsonReportsStatusAndBytesWithoutTheBody) {
  // This server answers on port 80 of its address. The last case asks for port 18081 of the same
  // address, where this test starts nothing, so the connection is refused.
  ScriptedHttpServer refusing(Script::Answer(200, "never"));
  ASSERT_TRUE(refusing.Start());  // claims an address; nothing listens on its port 80
  struct Case {
    std::string url;
    // The whole line, compared exactly, so the order of the fields and the final newline count.
    // The 404 reports 13 bytes, the length of "no such page\n"; the refused connection has a null
    // status and 0 bytes.
    std::string json;
  } const cases[] = {
      {Url("/small.bin"),
       "{\"url\":\"" + Url("/small.bin") + "\",\"result\":\"ok\",\"status\":200,\"bytes\":1000}\n"},
      {Url("/missing"),
       "{\"url\":\"" + Url("/missing") +
           "\",\"result\":\"failed\",\"status\":404,\"bytes\":13,\"message\":\"the request failed "
           "(status 404)\"}\n"},
      {"http://" + refusing.Address() + ":18081/x",
       "{\"url\":\"http://" + refusing.Address() +
           ":18081/x\",\"result\":\"failed\",\"status\":null,\"bytes\":0,\"error\":12029,\"message\":\"the "
           "request "
           "failed: couldn't connect to the server (connection refused, or no route to it) (12029)\"}\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    const ProgramRun run = Get({"--json", "http", "get", c.url});
    EXPECT_EQ(run.out, c.json);
    // With --json the failure text belongs in the message field, so standard error stays empty
    // even for the failed cases.
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(VHttpProgramTest, FailuresSayWhyAndKeepWhatArrived) {
  // The header promises 1000 bytes and 600 follow; those 600 are still expected on standard output
  // although the run fails.
  Script cutShort;
  cutShort.steps.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(600, 'c'), 0ms});
  Script longHead;
  longHead.steps.push_back(
      {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(10 * 1024 * 1024, 'h') + "\r\n\r\n", 0ms});
  // The redirect leads back to the path that all the cases request, so following it never ends by
  // itself.
  Script loop = Script::Answer(302, "", "Location: /loop\r\nConnection: close\r\n");
  struct Case {
    const char *name;
    Script script;
    std::string out;
    const char *err;
  } const cases[] = {
      {"a server that closes half way", cutShort, std::string(600, 'c'),
       "the connection was closed or reset"},
      {"a 10 MB header line", longHead, "", "the server's headers are too long (12183)"},
      {"a redirect loop", loop, "", "too many redirects"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(c.script);
    ASSERT_TRUE(server.Start());
    const ProgramRun run = Get({"http", "get", "http://" + server.Address() + "/loop"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // Nobody listening: at once, as curl says it.
  ScriptedHttpServer other(Script::Answer(200, "x"));
  // It holds the address through port 80 while nothing is started on 18081. The refusal comes
  // before any TLS handshake, so https needs no certificate here.
  ASSERT_TRUE(other.Start());
  const ProgramRun refused = Get({"http", "get", "https://" + other.Address() + ":18081/x"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("couldn't connect to the server"), std::string::npos) << refused.err;
  // The time includes starting the program; a wait or a series of slow retries after the refusal
  // would exceed it.
  EXPECT_LT(refused.ms, 2000);
}

TEST_F(VHttpProgramTest, AUrlWithAPortReachesThatPort) {
  ScriptedHttpServer plain(Script::Answer(200, "from 80"));
  ASSERT_TRUE(plain.Start());
  // A fixed address is bound without a lock of its own; the lock that plain holds covers it. So
  // plain has to start first, as its address is read here, and it is destroyed last. The different
  // bodies show which port answered.
  ScriptedHttpServer server(Script::Answer(200, "from 18081"), kOtherPort, false, plain.Address());
  ASSERT_TRUE(server.Start());
  const ProgramRun run = Get({"http", "get", "http://" + server.Address() + ":18081/p"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "from 18081");
  // 99999 is above 65535, the highest port. Exit code 2 stands for a URL that is turned down,
  // unlike 1 for a request that failed.
  const ProgramRun bad = Get({"http", "get", "http://" + server.Address() + ":99999/p"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("port"), std::string::npos);
  const ProgramRun noScheme = Get({"http", "get", server.Address() + ":18081/p"});
  EXPECT_EQ(noScheme.exitCode, 2);
  // Only the first run may have connected; the two rejected URLs must not reach the server.
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(VHttpProgramTest, TheFileIsCheckedFirstAndAFullDiskLeavesTheOldTarget) {
  const std::string root = m_environment.Dir();
  std::filesystem::create_directory(root + "/folder");
  // Both mounts are locals of the test body, so they are unmounted before the fixture and its
  // environment are destroyed.
  SmallTmpfs full(root + "/full", "size=64k");
  SmallTmpfs readOnly(root + "/ro", "size=64k");
  ASSERT_TRUE(full.Mounted() && readOnly.Mounted()) << "mounting a tmpfs needs root";
  readOnly.RemountReadOnly();
  ASSERT_TRUE(readOnly.Mounted());
  // Written after the mount, since a file placed in the folder earlier would be hidden beneath it.
  ASSERT_TRUE(peers::WriteFileText(root + "/full/firmware.bin", "old firmware", 0640));
  struct Case {
    std::string target;
    const char *err;
    // Whether the request may reach the server: the first three targets can be refused before
    // connecting, but the full disk shows only once the body arrives.
    bool fetched;
  } const cases[] = {
      {root + "/missing/file.bin", "the folder does not exist (3)", false},
      {root + "/ro/file.bin", "permission denied (the folder cannot be written) (5)", false},
      {root + "/folder", "it is a directory (267)", false},
      {root + "/full/firmware.bin", "no space left on the device (112)", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    // 2 MiB: past the file's staging block, so the disk fills mid-body.
    ScriptedHttpServer server(Script::Answer(200, std::string(2 * 1024 * 1024, 'f')));
    ASSERT_TRUE(server.Start());
    const ProgramRun run = Get({"http", "get", "http://" + server.Address() + "/f", "-o", c.target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.target + ": cannot write the file: " + c.err), std::string::npos) << run.err;
    EXPECT_EQ(server.Connections() > 0, c.fetched);
  }
  // The old file must be the only name left, with its old content, so the failed download may
  // neither leave a temporary file nor touch the target.
  EXPECT_EQ(NamesIn(root + "/full"), std::vector<std::string>{"firmware.bin"}) << "no partial file stays";
  EXPECT_EQ(peers::ReadFileText(root + "/full/firmware.bin"), "old firmware");
  EXPECT_TRUE(NamesIn(root + "/ro").empty());
}

}  // namespace
