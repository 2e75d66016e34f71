// Small HTTP servers of the tests for what a real server will not do on
// request: stall in the middle of a body, close before the response head,
// send a body in pieces with pauses, or never end its head or body. Each
// serves a fixed script on a thread of the test process, by default on
// 127.0.0.1 and a port the system picks (so that parallel tests never
// collide, and wine, which binds only its interfaces' addresses, can run
// it), one connection at a time until stopped, and records what each
// request sent. Built on the tests' loopback streams, the same on every
// system.
#pragma once

#include "common/loopback_stream.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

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
  // A connection whose first byte opens a TLS handshake record (0x16) is
  // closed at once, as by a host without TLS, and counted apart
  // (TlsConnections): one port then plays both the HTTPS port that hangs
  // up and the HTTP port that answers.
  bool hangUpOnTls = false;

  // A complete answer: status line, Content-Length, extra header lines
  // (each ending in CRLF), body.
  static Script Answer(int status, const std::string &body, const std::string &extraHeaders = "");
};

class ScriptedHttpServer {
 public:
  explicit ScriptedHttpServer(Script script) : m_script(std::move(script)) {}
  ~ScriptedHttpServer() { Stop(); }
  ScriptedHttpServer(const ScriptedHttpServer &) = delete;
  ScriptedHttpServer &operator=(const ScriptedHttpServer &) = delete;

  // Listens on address:port (port 0: one the system picks) and serves on a
  // thread of its own. False when it cannot listen there (the address is
  // not the host's, or the port is taken); Start may then be tried again.
  bool Start(const std::string &address = "127.0.0.1", uint16_t port = 0);
  void Stop();

  const std::string &Address() const { return m_strAddress; }
  uint16_t Port() const { return m_uPort; }
  // The connections the script answered (with hangUpOnTls, those that did
  // not open a TLS handshake).
  int Connections() const { return m_nConnections.load(); }
  // The connections closed at once for opening a TLS handshake.
  int TlsConnections() const { return m_nTlsConnections.load(); }
  // The request heads (and bodies) received, in order.
  std::vector<std::string> Requests() const;

 private:
  // Waits until stream is readable; false on Stop or a failure.
  bool WaitReadable(LoopbackStream &stream) const;
  // Waits pause, or less on Stop; false on Stop.
  bool Sleep(std::chrono::milliseconds pause) const;
  bool SendAll(LoopbackStream &stream, const std::string &bytes) const;
  // Appends the request head and a body of its Content-Length, bounded,
  // to request (which may hold its first bytes already).
  void ReadRequest(LoopbackStream &stream, std::string &request) const;
  void Answer(LoopbackStream &stream);
  void Serve();

  const Script m_script;
  std::string m_strAddress;
  uint16_t m_uPort = 0;
  std::unique_ptr<LoopbackListener> m_upListener;
  std::atomic<bool> m_bStopping{false};
  std::thread m_thread;
  std::atomic<int> m_nConnections{0};
  std::atomic<int> m_nTlsConnections{0};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_vRequests;
};

}  // namespace test_support
