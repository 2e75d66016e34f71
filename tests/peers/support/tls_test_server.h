// What the TLS servers of the peer tests share: a test CA and a server
// certificate for one loopback address, made with the openssl program; the
// server's TLS context; an accepted connection, plain or TLS, with bounded
// blocking I/O; and a thread that accepts on listening sockets, one
// connection at a time, until stopped.
#pragma once

#include <openssl/bio.h>
#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace peers {

// Writes into dir a CA (ca.crt, ca.key) with the common name caName and a
// server certificate for the IP address (server.crt, server.key, its
// subjectAltName list followed by extraAltNames, e.g. ",DNS:host.test")
// signed by it; EC P-256 keys, valid two days. False with why filled.
bool MakeTestCertificates(const std::string &dir, const std::string &address, const std::string &caName,
                          const std::string &extraAltNames, std::string &why);

// A server TLS context (TLS 1.2 or later) with the certificate chain and
// key of MakeTestCertificates.
class TlsServerContext {
 public:
  TlsServerContext() = default;
  ~TlsServerContext() { Reset(); }
  TlsServerContext(const TlsServerContext &) = delete;
  TlsServerContext &operator=(const TlsServerContext &) = delete;

  // Loads dir's server.crt and server.key; false with why filled.
  bool Load(const std::string &dir, std::string &why);
  void Reset();
  SSL_CTX *Get() const { return m_pContext; }

 private:
  SSL_CTX *m_pContext = nullptr;
};

// One accepted connection with send and receive time-outs on its socket;
// TLS after AcceptTls. The destructor shuts TLS down and closes the socket.
// No write raises SIGPIPE (a client may hang up while the server still
// writes its answer or close_notify): the peer program keeps SIGPIPE's
// default action, so that a write of the library's own that would raise
// it still ends the test.
class ServerConnection {
 public:
  ServerConnection(int fd, std::chrono::milliseconds ioTimeout);
  ~ServerConnection();
  ServerConnection(const ServerConnection &) = delete;
  ServerConnection &operator=(const ServerConnection &) = delete;

  // The server's side of the handshake. False when it fails: a client that
  // refuses the certificate ends it, and sends no request.
  bool AcceptTls(SSL_CTX *context);
  // Up to size bytes; 0 or less at the end, on a time-out or an error.
  long Read(char *buffer, size_t size);
  bool WriteAll(const std::string &bytes);

 private:
  int m_fd = -1;
  BIO_METHOD *m_pBioMethod = nullptr;  // the socket I/O of m_pSsl; outlives it
  SSL *m_pSsl = nullptr;
};

// Listening TCP sockets served by a thread of the test process: each
// accepted connection goes to the handler, one at a time, until Stop.
class AcceptLoop {
 public:
  // connection: the accepted one; listener: the index of its listening
  // socket in the order of the Listen calls.
  using Handler = std::function<void(ServerConnection &connection, size_t listener)>;

  AcceptLoop() = default;
  ~AcceptLoop() { Stop(); }
  AcceptLoop(const AcceptLoop &) = delete;
  AcceptLoop &operator=(const AcceptLoop &) = delete;

  // Listens on the IPv4 address and port; false when it cannot.
  bool Listen(const std::string &address, int port);
  // Starts the thread; connections get ioTimeout on their sockets. False
  // when the stop event cannot be made.
  bool Start(std::chrono::milliseconds ioTimeout, Handler handler);
  // Ends the thread and closes every socket.
  void Stop();

 private:
  void Run();

  std::vector<int> m_vListeners;
  int m_nStop = -1;
  std::chrono::milliseconds m_ioTimeout{0};
  Handler m_handler;
  std::thread m_thread;
};

}  // namespace peers
