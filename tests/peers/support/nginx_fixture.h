// nginx as a private process of the test on its own loopback address
// (127.0.80.x, ports 80 and 443, the engine's fixed ports), with a test CA
// made by the openssl program and a server certificate for that address.
//
// nginx serves:
//   /large.bin   10 MiB of a fixed pattern      /small.bin  1000 bytes
//   /secret/...  Basic authentication (401)     /missing    404 with a body
//   /broken      500 with a body                /moved      302 to /small.bin
//   /via         "via=[<Via header>]"           /echo       "query=[..] x=[<X-Test>]"
//   /post        "length=[..] type=[..]" for any method
// Its access log has one line per request: scheme, method, the request URI
// as sent, status and the Via header.
#pragma once

#include "peer_process.h"
#include "stall_server.h"

#include <string>
#include <vector>

namespace peers {

inline constexpr int kNginxThirdOctet = 80;

struct NginxOptions {
  // Also listen on a second claimed address, on port 80 only (a host that
  // does not speak HTTPS).
  bool httpOnlyHost = false;
};

class NginxServer {
 public:
  explicit NginxServer(NginxOptions options = {});
  ~NginxServer();
  NginxServer(const NginxServer &) = delete;
  NginxServer &operator=(const NginxServer &) = delete;

  // Makes the certificates and files, starts nginx and waits until both
  // ports answer; false with Error() telling why.
  bool Start();
  void Stop();

  const std::string &Address() const { return m_strAddress; }
  const std::string &HttpOnlyAddress() const { return m_strHttpOnlyAddress; }
  // PEM file of the CA that signed the server certificate.
  std::string CaFile() const { return m_dir.Path() + "/ca.crt"; }
  const std::string &User() const { return m_strUser; }
  const std::string &Password() const { return m_strPassword; }
  const std::string &Directory() const { return m_dir.Path(); }
  // The bytes of /large.bin and /small.bin.
  static std::string LargeBody();
  static std::string SmallBody();
  // The access log's lines so far.
  std::vector<std::string> AccessLog() const;
  const std::string &Error() const { return m_strError; }

 private:
  bool MakeCertificates();
  bool WriteFiles();
  bool Fail(const std::string &why);

  NginxOptions m_options;
  TempDir m_dir{"v2coms-nginx-"};
  FixtureLock m_lock;
  FixtureLock m_httpOnlyLock;
  std::string m_strAddress;
  std::string m_strHttpOnlyAddress;
  std::string m_strUser = "tester";
  std::string m_strPassword;
  ChildProcess m_child;
  std::string m_strError;
};

}  // namespace peers
