// The private CUPS scheduler of the peer tests.
#include "cupsd_fixture.h"

#include <sys/stat.h>

#include <thread>

namespace peers {

// Runs a throwaway cupsd whose files all lie under one temporary directory and which listens on
// one Unix-domain socket there. The constructor just fixes the socket path; Start writes the
// configuration and the named queues, spawns the daemon and polls it with lpstat until it answers.
// The same socket path goes to lpstat as CUPS_SERVER and to lpadmin as its -h host, so both talk
// to this scheduler and not to the system's. Further queues can be added once Start has returned
// true.
CupsdFixture::CupsdFixture(std::vector<CupsQueue> queues) : m_vQueues(std::move(queues)), m_dir("v2cupsd") {
  m_strSocket = m_dir.Path() + "/cups.sock";
}

CupsdFixture::~CupsdFixture() {
  Stop();
}

bool CupsdFixture::Start() {
  const std::string &dir = m_dir.Path();
  for (const char *sub : {"state", "cache", "tmp", "spool", "log", "ppd"})
    mkdir((dir + "/" + sub).c_str(), 0755);
  // Only the socket, nothing advertised, everything allowed to the socket's
  // clients (the directory is the test's own).
  const std::string conf = "Listen " + m_strSocket +
                           "\nBrowsing No\nBrowseLocalProtocols none\nDefaultAuthType None\nWebInterface No\n"
                           "LogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
  const std::string files = "ServerRoot " + dir + "\nStateDir " + dir + "/state\nCacheDir " + dir +
                            "/cache\nTempDir " + dir + "/tmp\nRequestRoot " + dir + "/spool\nErrorLog " +
                            dir + "/log/error_log\nAccessLog " + dir + "/log/access_log\nPageLog " + dir +
                            "/log/page_log\nSystemGroup root\nSandboxing Relaxed\n";
  // Queues without a model (raw), written directly: CUPS 2.4's lpadmin
  // still makes them but warns that raw queues are deprecated.
  std::string printers;
  for (const CupsQueue &queue : m_vQueues) {
    printers += "<Printer " + queue.name + ">\nDeviceURI " + queue.deviceUri +
                "\nState Idle\nAccepting Yes\n</Printer>\n";
  }
  // A device URI can carry a login, so printers.conf is readable by its owner alone. With no
  // queues it is still written, as an empty file.
  if (!WriteFileText(dir + "/cupsd.conf", conf) || !WriteFileText(dir + "/cups-files.conf", files) ||
      !WriteFileText(dir + "/printers.conf", printers, 0600)) {
    m_strError = "cannot write the cupsd configuration";
    return false;
  }
  const std::string cupsd = FindProgram("cupsd");
  if (cupsd.empty()) {
    m_strError = "cupsd not installed (Debian package cups)";
    return false;
  }
  // -f keeps cupsd from forking into the background, so the child's PID is the scheduler itself
  // and Stop signals the right process.
  if (!m_child.Start({cupsd, "-f", "-c", dir + "/cupsd.conf", "-s", dir + "/cups-files.conf"}, {},
                     dir + "/log/cupsd.out", m_strError)) {
    return false;
  }
  const Environment env{{"CUPS_SERVER", m_strSocket}};
  // The pauses add up to 100 x 100 ms = 10 s; the time spent in lpstat, at most 2 s a round, comes
  // on top.
  for (int i = 0; i < 100; ++i) {
    std::string output;
    if (!m_child.IsRunning()) break;
    // Status 0 is not enough: a reply that says "not running" counts as not ready yet.
    if (RunCommand({FindProgram("lpstat"), "-r"}, env, output, std::chrono::milliseconds(2000)) == 0 &&
        output.find("not running") == std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  m_strError =
      "cupsd did not answer: " + ReadFileText(dir + "/log/cupsd.out") + ReadFileText(dir + "/log/error_log");
  Stop();
  return false;
}

void CupsdFixture::Stop() {
  m_child.Stop();
}

bool CupsdFixture::AddQueueWithLpadmin(const CupsQueue &queue) {
  std::string output;
  // The place of -E matters: after -p it enables the queue and lets it accept jobs, before -p
  // lpadmin would take it as a demand for encryption.
  return RunCommand(
             {FindProgram("lpadmin"), "-h", m_strSocket, "-p", queue.name, "-v", queue.deviceUri, "-E"}, {},
             output) == 0;
}

}  // namespace peers
