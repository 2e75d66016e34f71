// tinyproxy in the foreground as a private process of the test, on its own
// loopback address (127.0.80.x, port 8888).
#pragma once

#include "peer_process.h"
#include "stall_server.h"

#include <string>

namespace peers {

inline constexpr int kTinyproxyPort = 8888;
inline constexpr int kTinyproxyThirdOctet = 80;

// tinyproxy in the foreground on its own claimed address, port 8888,
// allowing 127.0.0.0/8 and CONNECT to 443. It adds "Via: 1.1 tinyproxy
// (...)" to the requests it forwards.
class TinyproxyServer {
 public:
  TinyproxyServer();
  ~TinyproxyServer();
  TinyproxyServer(const TinyproxyServer &) = delete;
  TinyproxyServer &operator=(const TinyproxyServer &) = delete;

  bool Start();
  void Stop();

  // "http://127.0.80.N:8888"
  std::string Url() const { return "http://" + m_strAddress + ":" + std::to_string(kTinyproxyPort); }
  const std::string &Address() const { return m_strAddress; }
  // tinyproxy's own log (connections it made).
  std::string Log() const;
  const std::string &Error() const { return m_strError; }

 private:
  TempDir m_dir{"v2coms-tinyproxy-"};
  FixtureLock m_lock;
  std::string m_strAddress;
  ChildProcess m_child;
  std::string m_strError;
};

}  // namespace peers
