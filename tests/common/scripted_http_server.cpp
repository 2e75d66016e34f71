// The scripted HTTP servers: one thread per server, which waits in short
// slices so that Stop ends any wait at once.
#include "common/scripted_http_server.h"

#include <algorithm>

namespace test_support {

namespace {

// How long one wait lasts before the server looks at Stop again.
constexpr int kSliceMs = 10;

}  // namespace

Script Script::Answer(int status, const std::string &body, const std::string &extraHeaders) {
  Script script;
  script.steps.push_back({"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body,
                          std::chrono::milliseconds(0)});
  return script;
}

bool ScriptedHttpServer::Start(const std::string &address, uint16_t port) {
  Stop();
  auto listener = std::make_unique<LoopbackListener>(address.c_str(), port);
  if (listener->Port() == 0) return false;
  m_upListener = std::move(listener);
  m_strAddress = address;
  m_uPort = m_upListener->Port();
  m_bStopping = false;
  m_thread = std::thread([this] { Serve(); });
  return true;
}

void ScriptedHttpServer::Stop() {
  m_bStopping = true;
  if (m_thread.joinable()) m_thread.join();
  m_upListener.reset();
}

std::vector<std::string> ScriptedHttpServer::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_vRequests;
}

bool ScriptedHttpServer::WaitReadable(LoopbackStream &stream) const {
  while (!m_bStopping) {
    const int ready = stream.WaitReadable(kSliceMs);
    if (ready != 0) return ready > 0;
  }
  return false;
}

bool ScriptedHttpServer::Sleep(std::chrono::milliseconds pause) const {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (!m_bStopping) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(kSliceMs)));
  }
  return false;
}

bool ScriptedHttpServer::SendAll(LoopbackStream &stream, const std::string &bytes) const {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (m_bStopping) return false;
    const int64_t n = stream.SendSome(bytes.data() + sent, bytes.size() - sent, kSliceMs);
    if (n < 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void ScriptedHttpServer::ReadRequest(LoopbackStream &stream, std::string &request) const {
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
    if (!WaitReadable(stream)) break;
    const int64_t n = stream.Receive(buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
}

void ScriptedHttpServer::Answer(LoopbackStream &stream) {
  std::string request;
  if (m_script.hangUpOnTls) {
    char first[4096];
    const int64_t n = WaitReadable(stream) ? stream.Receive(first, sizeof first) : -1;
    if (n > 0 && first[0] == 0x16) {
      ++m_nTlsConnections;
      return;
    }
    ++m_nConnections;
    if (n <= 0) return;
    request.assign(first, static_cast<size_t>(n));
  }
  if (m_script.readRequest) {
    ReadRequest(stream, request);
    std::lock_guard lock(m_mutex);
    m_vRequests.push_back(std::move(request));
  }
  for (const ScriptStep &step : m_script.steps) {
    if (!SendAll(stream, step.bytes) || !Sleep(step.pause)) return;
  }
  switch (m_script.end) {
    case ScriptEnd::Close:
      return;
    case ScriptEnd::Hold: {
      char sink[256];
      while (WaitReadable(stream)) {
        if (stream.Receive(sink, sizeof sink) <= 0) return;
      }
      return;
    }
    case ScriptEnd::Repeat:
      if (m_script.steps.empty()) return;
      while (SendAll(stream, m_script.steps.back().bytes) && Sleep(m_script.steps.back().pause)) {
      }
      return;
  }
}

void ScriptedHttpServer::Serve() {
  while (!m_bStopping) {
    const int waiting = m_upListener->WaitForConnection(kSliceMs);
    if (waiting < 0) return;
    if (waiting == 0) continue;
    LoopbackStream stream = m_upListener->Accept();
    if (!stream.IsOpen()) continue;
    if (!m_script.hangUpOnTls) ++m_nConnections;
    Answer(stream);
  }
}

}  // namespace test_support
