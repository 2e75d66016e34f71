// The loopback fixtures' lock files and address claims (127.0.<N>.x for
// each kind of server, or [::1] behind a lease shared by all test
// processes), and the scripted HTTP servers of common/scripted_http_server.h
// on such a claimed address, for the peer tests that need a port of their
// own choice (80 of an address that is theirs alone).
//
// Header-only, so that both the unit programs (which run under
// ThreadSanitizer) and the peer program can use it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/scripted_http_server.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

inline constexpr int kOwnServerThirdOctet = 81;
inline constexpr char kStallServerLockDirectory[] = "/tmp/v2coms-peer-locks";

// A lock file of the fixtures, held while the object lives.
class FixtureLock {
 public:
  FixtureLock() = default;
  ~FixtureLock() { Release(); }
  FixtureLock(const FixtureLock &) = delete;
  FixtureLock &operator=(const FixtureLock &) = delete;

  // Takes the lock named name; waits up to waitMs (0: only try).
  bool Take(const std::string &name, int waitMs) {
    Release();
    // Shared by every user's test runs, like /tmp itself.
    if (mkdir(kStallServerLockDirectory, 01777) == 0) chmod(kStallServerLockDirectory, 01777);
    const std::string path = std::string(kStallServerLockDirectory) + "/" + name + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
    return false;
  }
  void Release() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// A listening TCP socket on text:port, or -1.
inline int ListenOn(const std::string &text, int port, bool ipv6) {
  const int family = ipv6 ? AF_INET6 : AF_INET;
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (ipv6) {
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr);
    length = sizeof *in6;
  } else {
    auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, text.c_str(), &in4->sin_addr);
    length = sizeof *in4;
  }
  if (bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Claims an address of 127.0.<thirdOctet>.2-254 for a server that another
// program will bind: the lock "<address>-<first port>", and every port
// free right now (checked by binding). Empty when none was.
inline std::string ClaimLoopbackAddress(int thirdOctet, const std::vector<int> &ports, FixtureLock &lock) {
  static std::atomic<unsigned> counter{0};
  constexpr unsigned kFirst = 2, kCount = 253;
  const unsigned start = (static_cast<unsigned>(getpid()) * 13u + counter.fetch_add(1) * 19u) % kCount;
  for (unsigned step = 0; step < kCount; ++step) {
    const std::string candidate =
        "127.0." + std::to_string(thirdOctet) + "." + std::to_string(kFirst + (start + step) % kCount);
    if (!lock.Take(candidate + "-" + std::to_string(ports.front()), 0)) continue;
    bool free = true;
    for (int port : ports) {
      const int fd = ListenOn(candidate, port, false);
      if (fd < 0) free = false;
      if (fd >= 0) close(fd);
    }
    if (free) return candidate;
    lock.Release();
  }
  return std::string();
}

// Connects to address:port (IPv4) until it accepts or timeoutMs passes.
inline bool WaitUntilListening(const std::string &address, int port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return false;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

using test_support::Script;
using test_support::ScriptEnd;
using test_support::ScriptStep;

// A scripted server on a claimed loopback address: 127.0.81.2-254 (lock
// "<address>-<port>", as the other fixtures name theirs), or ::1 (lock
// "ipv6-loopback-<port>", waited for), or a fixed address (one another
// server of the test has claimed, for a second port).
class ScriptedHttpServer {
 public:
  explicit ScriptedHttpServer(Script script, int port = 80, bool ipv6 = false, std::string fixedAddress = "")
      : m_server(std::move(script)),
        m_nPort(port),
        m_bIPv6(ipv6),
        m_strFixedAddress(std::move(fixedAddress)) {}
  ~ScriptedHttpServer() { Stop(); }
  ScriptedHttpServer(const ScriptedHttpServer &) = delete;
  ScriptedHttpServer &operator=(const ScriptedHttpServer &) = delete;

  bool Start() {
    const auto port = static_cast<uint16_t>(m_nPort);
    if (!m_strFixedAddress.empty()) return m_server.Start(m_strFixedAddress, port);
    if (m_bIPv6) {
      return m_lock.Take("ipv6-loopback-" + std::to_string(m_nPort), 20000) && m_server.Start("::1", port);
    }
    static std::atomic<unsigned> counter{0};
    constexpr unsigned kFirst = 2, kCount = 253;
    const unsigned start = (static_cast<unsigned>(getpid()) * 11u + counter.fetch_add(1) * 17u) % kCount;
    for (unsigned step = 0; step < kCount; ++step) {
      const std::string candidate = "127.0." + std::to_string(kOwnServerThirdOctet) + "." +
                                    std::to_string(kFirst + (start + step) % kCount);
      if (!m_lock.Take(candidate + "-" + std::to_string(m_nPort), 0)) continue;
      if (m_server.Start(candidate, port)) return true;
      m_lock.Release();
    }
    return false;
  }

  void Stop() {
    m_server.Stop();
    m_lock.Release();
  }

  // "127.0.81.N" or "::1".
  const std::string &Address() const { return m_server.Address(); }
  int Port() const { return m_nPort; }
  int Connections() const { return m_server.Connections(); }
  // The request heads (and bodies) received, in order.
  std::vector<std::string> Requests() const { return m_server.Requests(); }

 private:
  test_support::ScriptedHttpServer m_server;
  const int m_nPort;
  const bool m_bIPv6;
  const std::string m_strFixedAddress;
  FixtureLock m_lock;
};

}  // namespace peers
