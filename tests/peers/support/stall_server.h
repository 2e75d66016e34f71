// Small HTTP servers of our own for what a real server will not do on
// request: stall in the middle of a body, close before the response head,
// send a body in pieces with pauses, or never end its head or body. Each
// serves a fixed script on a thread of the test process, on its own
// loopback address claimed through the fixtures' lock files (127.0.81.x,
// or [::1] behind a lease shared by all test processes), one connection
// at a time until stopped, and records what each request sent.
//
// Header-only, so that both the unit programs (which run under
// ThreadSanitizer) and the peer program can use it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Binds a listening TCP socket on a claimed loopback address and port:
// 127.0.<thirdOctet>.2-254 (lock "<address>-<port>", as the other fixtures
// name theirs), or ::1 (lock "ipv6-loopback-<port>", waited for). Returns
// the socket, or -1 with address empty.
inline int ListenOnClaimedLoopback(int thirdOctet, int port, bool ipv6, FixtureLock &lock,
                                   std::string &address) {
  address.clear();
  if (ipv6) {
    if (!lock.Take("ipv6-loopback-" + std::to_string(port), 20000)) return -1;
    const int fd = ListenOn("::1", port, true);
    if (fd >= 0) address = "::1";
    return fd;
  }
  static std::atomic<unsigned> counter{0};
  constexpr unsigned kFirst = 2, kCount = 253;
  const unsigned start = (static_cast<unsigned>(getpid()) * 11u + counter.fetch_add(1) * 17u) % kCount;
  for (unsigned step = 0; step < kCount; ++step) {
    const std::string candidate =
        "127.0." + std::to_string(thirdOctet) + "." + std::to_string(kFirst + (start + step) % kCount);
    if (!lock.Take(candidate + "-" + std::to_string(port), 0)) continue;
    const int fd = ListenOn(candidate, port, false);
    if (fd >= 0) {
      address = candidate;
      return fd;
    }
    lock.Release();
  }
  return -1;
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

// What the server does after the request head has arrived.
struct ScriptStep {
  std::string bytes;                   // sent as they are
  std::chrono::milliseconds pause{0};  // then waits this long (ends early on Stop)
};

enum class ScriptEnd {
  Close,   // close the connection
  Hold,    // keep it open, silent, until the client closes or Stop
  Repeat,  // send the last step again and again until the client closes or Stop
};

struct Script {
  std::vector<ScriptStep> steps;
  ScriptEnd end = ScriptEnd::Close;
  bool readRequest = true;  // false: close or answer without reading anything

  // A complete answer: status line, Content-Length, extra header lines
  // (each ending in CRLF), body.
  static Script Answer(int status, const std::string &body, const std::string &extraHeaders = "") {
    Script script;
    script.steps.push_back({"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body,
                            std::chrono::milliseconds(0)});
    return script;
  }
};

class ScriptedHttpServer {
 public:
  // fixedAddress: listen there (an address another server of the test has
  // claimed, for a second port) instead of claiming one.
  explicit ScriptedHttpServer(Script script, int port = 80, bool ipv6 = false, std::string fixedAddress = "")
      : m_script(std::move(script)),
        m_nPort(port),
        m_bIPv6(ipv6),
        m_strFixedAddress(std::move(fixedAddress)) {}
  ~ScriptedHttpServer() { Stop(); }
  ScriptedHttpServer(const ScriptedHttpServer &) = delete;
  ScriptedHttpServer &operator=(const ScriptedHttpServer &) = delete;

  bool Start() {
    if (m_strFixedAddress.empty()) {
      m_nListen = ListenOnClaimedLoopback(kOwnServerThirdOctet, m_nPort, m_bIPv6, m_lock, m_strAddress);
    } else {
      m_nListen = ListenOn(m_strFixedAddress, m_nPort, m_bIPv6);
      if (m_nListen >= 0) m_strAddress = m_strFixedAddress;
    }
    if (m_nListen < 0) return false;
    m_nStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nStop < 0) return false;
    m_thread = std::thread([this] { Serve(); });
    return true;
  }

  void Stop() {
    if (m_nStop >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(m_nStop, &one, sizeof one);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_nListen >= 0) close(m_nListen);
    if (m_nStop >= 0) close(m_nStop);
    m_nListen = m_nStop = -1;
    m_lock.Release();
  }

  // "127.0.81.N" or "::1".
  const std::string &Address() const { return m_strAddress; }
  int Port() const { return m_nPort; }
  int Connections() const { return m_nConnections.load(); }
  // The request heads (and bodies) received, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(m_mutex);
    return m_vRequests;
  }

 private:
  // Waits until fd is ready for events or Stop; false on Stop.
  bool WaitFor(int fd, short events, int timeoutMs) const {
    pollfd fds[2] = {{fd, events, 0}, {m_nStop, POLLIN, 0}};
    const int n = poll(fds, 2, timeoutMs);
    if (n <= 0) return n == 0;
    return (fds[1].revents & POLLIN) == 0;
  }

  bool Sleep(std::chrono::milliseconds pause) const {
    if (pause.count() <= 0) return true;
    pollfd stop{m_nStop, POLLIN, 0};
    return poll(&stop, 1, static_cast<int>(pause.count())) == 0;
  }

  bool SendAll(int fd, const std::string &bytes) const {
    size_t sent = 0;
    while (sent < bytes.size()) {
      if (!WaitFor(fd, POLLOUT, 1000)) return false;
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // The request head and a body of its Content-Length, bounded.
  std::string ReadRequest(int fd) const {
    std::string request;
    char buffer[4096];
    size_t wanted = std::string::npos;
    while (request.size() < (1u << 20)) {
      if (wanted == std::string::npos) {
        const size_t end = request.find("\r\n\r\n");
        if (end != std::string::npos) {
          size_t length = 0;
          const size_t at = request.find("Content-Length: ");
          if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 16));
          wanted = end + 4 + length;
        }
      }
      if (wanted != std::string::npos && request.size() >= wanted) break;
      if (!WaitFor(fd, POLLIN, 5000)) break;
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    return request;
  }

  void Answer(int fd) {
    if (m_script.readRequest) {
      std::string request = ReadRequest(fd);
      std::lock_guard lock(m_mutex);
      m_vRequests.push_back(std::move(request));
    }
    for (const ScriptStep &step : m_script.steps) {
      if (!SendAll(fd, step.bytes) || !Sleep(step.pause)) return;
    }
    switch (m_script.end) {
      case ScriptEnd::Close:
        return;
      case ScriptEnd::Hold: {
        char sink[256];
        while (WaitFor(fd, POLLIN, 1000)) {
          const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
        return;
      }
      case ScriptEnd::Repeat:
        if (m_script.steps.empty()) return;
        while (SendAll(fd, m_script.steps.back().bytes) && Sleep(m_script.steps.back().pause)) {
        }
        return;
    }
  }

  void Serve() {
    for (;;) {
      if (!WaitFor(m_nListen, POLLIN, -1)) return;
      const int fd = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++m_nConnections;
      Answer(fd);
      close(fd);
    }
  }

  const Script m_script;
  const int m_nPort;
  const bool m_bIPv6;
  const std::string m_strFixedAddress;
  FixtureLock m_lock;
  std::string m_strAddress;
  int m_nListen = -1;
  int m_nStop = -1;
  std::thread m_thread;
  std::atomic<int> m_nConnections{0};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_vRequests;
};

}  // namespace peers
