// The test certificates, the TLS context, server connections and the
// accept loop of the peer tests' TLS servers.
#include "tls_test_server.h"

#include "peer_process.h"
#include "stall_server.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace peers {

namespace {

// The largest piece handed to one SSL_read or SSL_write (they take an int).
constexpr size_t kMaxPieceBytes = 1 << 20;

// The TLS connection's socket I/O: OpenSSL's own socket BIO writes with
// write(), which raises SIGPIPE on a socket the client has closed; this
// one sends with MSG_NOSIGNAL, as the plain path does. Blocking, bounded
// by the socket's time-outs; EINTR is retried here.
int SocketOf(BIO *bio) {
  // The descriptor itself is kept in the BIO's data pointer, so no memory is allocated for it and
  // nothing has to be freed along with the BIO.
  return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

// A socket time-out comes back as -1 with no retry flag set, so OpenSSL reports a failed call
// instead of asking for a repeat, and WriteAll gives up there.
int NoSignalWrite(BIO *bio, const char *data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = send(SocketOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

// A result of 0 means that the client has closed its side; it is passed on unchanged as the end of
// the stream.
int SocketRead(BIO *bio, char *data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = recv(SocketOf(bio), data, static_cast<size_t>(size), 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

// OpenSSL flushes its write BIO during the handshake and takes a result of 0 as failure.
// NoSignalWrite buffers nothing, so a flush has no work to do and must answer 1, or the handshake
// would not complete.
long SocketControl(BIO *bio, int command, long, void *) {
  if (command == BIO_CTRL_FLUSH) return 1;
  if (command == BIO_C_GET_FD) return SocketOf(bio);
  return 0;
}

// The caller owns the returned table and must keep it until the BIO made from it is gone. The
// table has no destroy callback, so freeing the BIO leaves the socket open.
BIO_METHOD *NewNoSignalSocketMethod() {
  BIO_METHOD *method = BIO_meth_new(BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket without SIGPIPE");
  if (method == nullptr) return nullptr;
  BIO_meth_set_write(method, NoSignalWrite);
  BIO_meth_set_read(method, SocketRead);
  BIO_meth_set_ctrl(method, SocketControl);
  return method;
}

}  // namespace

bool MakeTestCertificates(const std::string &dir, const std::string &address, const std::string &caName,
                          const std::string &extraAltNames, std::string &why) {
  const std::string openssl = FindProgram("openssl");
  if (openssl.empty()) {
    why = "openssl is not installed";
    return false;
  }
  // extraAltNames is appended directly to the address and so brings its own leading comma; an
  // empty string leaves the IP address as the only name. The extensions go through a file because
  // "x509 -req" does not by default copy them from the request.
  if (!WriteFileText(dir + "/server.ext",
                     "subjectAltName=IP:" + address + extraAltNames +
                         "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                         "extendedKeyUsage=serverAuth\n")) {
    why = "cannot write the certificate extensions";
    return false;
  }
  // The order matters: the CA comes first, then the server's key and request, and last the
  // signature, which reads the files of both. -nodes leaves the keys unencrypted, so Load needs no
  // pass phrase.
  const std::vector<std::vector<std::string>> commands = {
      {openssl,
       "req",
       "-x509",
       "-newkey",
       "ec",
       "-pkeyopt",
       "ec_paramgen_curve:prime256v1",
       "-nodes",
       "-days",
       "2",
       "-subj",
       "/CN=" + caName,
       "-keyout",
       dir + "/ca.key",
       "-out",
       dir + "/ca.crt",
       "-addext",
       "basicConstraints=critical,CA:TRUE",
       "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"},
      {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
       "/CN=" + address, "-keyout", dir + "/server.key", "-out", dir + "/server.csr"},
      {openssl, "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.crt", "-CAkey", dir + "/ca.key",
       "-CAcreateserial", "-days", "2", "-out", dir + "/server.crt", "-extfile", dir + "/server.ext"},
  };
  std::string output;
  for (const auto &command : commands) {
    if (RunCommand(command, {}, output) != 0) {
      why = "openssl failed: " + output;
      return false;
    }
  }
  return true;
}

// Callers go by the result, not by whether Get returns a context. The certificate is loaded before
// the key, so that loading the key also checks that the two belong together.
bool TlsServerContext::Load(const std::string &dir, std::string &why) {
  Reset();
  m_pContext = SSL_CTX_new(TLS_server_method());
  if (m_pContext == nullptr) {
    why = "SSL_CTX_new failed";
    return false;
  }
  SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(m_pContext, (dir + "/server.crt").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(m_pContext, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    why = "cannot load the server certificate";
    return false;
  }
  return true;
}

void TlsServerContext::Reset() {
  if (m_pContext) SSL_CTX_free(m_pContext);
  m_pContext = nullptr;
}

ServerConnection::ServerConnection(int fd, std::chrono::milliseconds ioTimeout) : m_fd(fd) {
  const auto ms = ioTimeout.count();
  // 1500 ms becomes 1 s and 500000 us. Zero would mean no time-out at all to the socket.
  timeval timeout{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// The order is fixed: close_notify still needs the socket, SSL_free releases the BIO, which still
// needs its method table, and the descriptor is closed last.
ServerConnection::~ServerConnection() {
  if (m_pSsl) {
    SSL_shutdown(m_pSsl);
    SSL_free(m_pSsl);
  }
  if (m_pBioMethod) BIO_meth_free(m_pBioMethod);
  if (m_fd >= 0) close(m_fd);
}

// After a failed handshake m_pSsl stays set, so later reads and writes still go through TLS and
// never fall back to plain text; a second call is refused.
bool ServerConnection::AcceptTls(SSL_CTX *context) {
  if (m_pSsl) return false;
  m_pBioMethod = NewNoSignalSocketMethod();
  if (m_pBioMethod == nullptr) return false;
  BIO *bio = BIO_new(m_pBioMethod);
  if (bio == nullptr) return false;
  BIO_set_data(bio, reinterpret_cast<void *>(static_cast<intptr_t>(m_fd)));
  BIO_set_init(bio, 1);
  m_pSsl = SSL_new(context);
  if (m_pSsl == nullptr) {
    // No SSL object has taken the BIO over yet, so it is freed here; the method table is left to
    // the destructor.
    BIO_free(bio);
    return false;
  }
  SSL_set_bio(m_pSsl, bio, bio);  // one reference, for reading and writing
  return SSL_accept(m_pSsl) == 1;
}

long ServerConnection::Read(char *buffer, size_t size) {
  if (m_pSsl) return SSL_read(m_pSsl, buffer, static_cast<int>(std::min(size, kMaxPieceBytes)));
  return recv(m_fd, buffer, size, 0);
}

// A 4 MiB string goes out over TLS as four pieces of 1 MiB. On false, part of the bytes may
// already have been sent; an empty string succeeds without touching the socket.
bool ServerConnection::WriteAll(const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const size_t piece = std::min(bytes.size() - sent, kMaxPieceBytes);
    const long n = m_pSsl ? SSL_write(m_pSsl, bytes.data() + sent, static_cast<int>(piece))
                          : send(m_fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Call this before Start, since Run copies the list of listeners once when the thread begins.
bool AcceptLoop::Listen(const std::string &address, int port) {
  const int fd = ListenOn(address, port, false);
  if (fd < 0) return false;
  m_vListeners.push_back(fd);
  return true;
}

bool AcceptLoop::Start(std::chrono::milliseconds ioTimeout, Handler handler) {
  if (m_thread.joinable()) return false;
  m_nStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_nStop < 0) return false;
  m_ioTimeout = ioTimeout;
  m_handler = std::move(handler);
  m_thread = std::thread([this] { Run(); });
  return true;
}

// The event wakes poll, and the listeners are closed only after the join, because Run uses them
// until it returns. A handler that is still running is waited for, so the handler must not call
// Stop itself. Afterwards Listen is needed again before another Start.
void AcceptLoop::Stop() {
  if (m_nStop >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_nStop, &one, sizeof one);
  }
  if (m_thread.joinable()) m_thread.join();
  for (int fd : m_vListeners) close(fd);
  m_vListeners.clear();
  if (m_nStop >= 0) close(m_nStop);
  m_nStop = -1;
}

void AcceptLoop::Run() {
  // The stop event first, then the listeners in their order.
  std::vector<pollfd> fds = {{m_nStop, POLLIN, 0}};
  for (int fd : m_vListeners) fds.push_back({fd, POLLIN, 0});
  for (;;) {
    for (pollfd &entry : fds) entry.revents = 0;
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The event is never read back, so it stays readable; connections accepted in the current
    // round are still served before it is seen.
    if (fds[0].revents & POLLIN) return;
    for (size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The connection lives for this one pass and closes before the next accept, so a handler
      // must not keep a reference to it.
      ServerConnection connection(fd, m_ioTimeout);
      m_handler(connection, i - 1);
    }
  }
}

}  // namespace peers
