// The peer tests' own TLS server: a client that hangs up while the server
// still writes costs the server a failed write, never the test program
// (which keeps SIGPIPE's default action).
#include "support/tls_test_server.h"

#include "support/peer_process.h"
#include "support/stall_server.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <future>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 8443;

// A TLS client that completes the handshake, then closes its socket at
// once: no close_notify, its receive buffer unread, so the server's next
// writes meet a reset connection.
bool HandshakeAndHangUp(const std::string &address) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return false;
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(kPort);
  inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool done = connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) == 0;
  SSL *ssl = done ? SSL_new(context.get()) : nullptr;
  if (ssl) {
    SSL_set_fd(ssl, fd);
    done = SSL_connect(ssl) == 1;
  }
  close(fd);
  if (ssl) SSL_free(ssl);
  return done;
}

TEST(TlsTestServerTest, AClientThatHangsUpFailsTheWritesAndLeavesTheProgramRunning) {
  peers::TempDir dir("v2coms-tls-server-");
  peers::FixtureLock lock;
  const std::string address = peers::ClaimLoopbackAddress(peers::kOwnServerThirdOctet, {kPort}, lock);
  ASSERT_FALSE(address.empty()) << "no free loopback address";
  std::string why;
  ASSERT_TRUE(peers::MakeTestCertificates(dir.Path(), address, "v2coms test CA", "", why)) << why;
  peers::TlsServerContext tls;
  ASSERT_TRUE(tls.Load(dir.Path(), why)) << why;

  // The server writes an answer of 4 MiB three times after the client has
  // gone; the first failure may be the reset, the later ones EPIPE.
  std::promise<int> failedWrites;
  peers::AcceptLoop loop;
  ASSERT_TRUE(loop.Listen(address, kPort));
  ASSERT_TRUE(loop.Start(5000ms, [&](peers::ServerConnection &connection, size_t) {
    int failed = -1;
    if (connection.AcceptTls(tls.Get())) {
      char byte = 0;
      connection.Read(&byte, 1);  // ends when the client has closed
      failed = 0;
      for (int i = 0; i < 3; ++i) failed += connection.WriteAll(std::string(4 << 20, 'x')) ? 0 : 1;
    }
    failedWrites.set_value(failed);
  }));
  ASSERT_TRUE(HandshakeAndHangUp(address));
  std::future<int> result = failedWrites.get_future();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), 3);
  loop.Stop();  // the connection's close_notify goes to the closed socket too
}

}  // namespace
