// TinyproxyServer: its configuration and the tinyproxy process in the
// foreground.
#include "tinyproxy_fixture.h"

#include <sys/stat.h>

namespace peers {

namespace {

constexpr int kStartTimeoutMs = 10000;

}  // namespace

TinyproxyServer::TinyproxyServer() = default;

TinyproxyServer::~TinyproxyServer() {
  Stop();
}

bool TinyproxyServer::Start() {
  const std::string &dir = m_dir.Path();
  if (dir.empty()) {
    m_strError = "no temporary directory";
    return false;
  }
  const std::string tinyproxy = FindProgram("tinyproxy");
  if (tinyproxy.empty()) {
    m_strError = "tinyproxy is not installed";
    return false;
  }
  m_strAddress = ClaimLoopbackAddress(kTinyproxyThirdOctet, {kTinyproxyPort}, m_lock);
  if (m_strAddress.empty()) {
    m_strError = "no free loopback address for tinyproxy";
    return false;
  }
  const std::string conf = "Port " + std::to_string(kTinyproxyPort) + "\nListen " + m_strAddress +
                           "\nTimeout 30\nMaxClients 20\nAllow 127.0.0.0/8\nConnectPort 443\nConnectPort 80\n"
                           "ViaProxyName \"tinyproxy\"\nUser nobody\nGroup nogroup\nLogLevel Connect\n";
  if (!WriteFileText(dir + "/tinyproxy.conf", conf)) {
    m_strError = "cannot write tinyproxy.conf";
    return false;
  }
  chmod(dir.c_str(), 0755);
  std::string why;
  // In the foreground and in a process group of its own (ChildProcess
  // makes one), so that stopping the child stops the proxy: a setsid
  // wrapper would fork it away from the child that Stop ends.
  if (!m_child.Start({tinyproxy, "-d", "-c", dir + "/tinyproxy.conf"}, {}, dir + "/tinyproxy.log", why)) {
    m_strError = why;
    return false;
  }
  if (!WaitUntilListening(m_strAddress, kTinyproxyPort, kStartTimeoutMs)) {
    m_strError = "tinyproxy did not start: " + ReadFileText(dir + "/tinyproxy.log");
    return false;
  }
  return true;
}

void TinyproxyServer::Stop() {
  m_child.Stop();
}

std::string TinyproxyServer::Log() const {
  return ReadFileText(m_dir.Path() + "/tinyproxy.log");
}

}  // namespace peers
