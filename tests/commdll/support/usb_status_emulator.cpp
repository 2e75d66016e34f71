// The emulated USB status endpoint and the socket pipe of the tests.
#include "usb_status_emulator.h"

#include <algorithm>
#include <chrono>

namespace usb_test {

namespace {

// How long the emulator waits for a request byte before it gives up.
constexpr int kRequestWaitMilliseconds = 3000;
// What one read of the library's end takes from the stream at most.
constexpr size_t kReadAheadBytes = 65536;

// The high byte goes first, so 0x1234 becomes 12 34; Run puts the words together in the same
// order.
void PutWord(std::vector<uint8_t> &out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

bool SocketPipe::Write(const uint8_t *bytes, size_t size, unsigned timeoutMilliseconds) {
  ++m_uWrites;
  return m_stream.SendAll(bytes, size, static_cast<int>(timeoutMilliseconds));
}

// Serves small reads from a block taken off the stream earlier, and waits for the stream only when
// that block is used up. It may return less than size: with 7 bytes left and 10 asked for, it
// gives 7. A wait or receive that yields nothing passes its result of 0 or less on.
int64_t SocketPipe::Read(uint8_t *buffer, size_t size, unsigned timeoutMilliseconds) {
  if (m_uReadAt == m_vReadAhead.size()) {
    const int ready = m_stream.WaitReadable(static_cast<int>(timeoutMilliseconds));
    if (ready <= 0) return ready;
    m_vReadAhead.resize(kReadAheadBytes);
    const int64_t got = m_stream.Receive(m_vReadAhead.data(), m_vReadAhead.size());
    // Shrinks to what really came, or to nothing after a failure. Together with the reset position
    // this makes the next call go back to the stream instead of handing out filler bytes.
    m_vReadAhead.resize(got > 0 ? static_cast<size_t>(got) : 0);
    m_uReadAt = 0;
    if (got <= 0) return got;
  }
  const size_t count = std::min(size, m_vReadAhead.size() - m_uReadAt);
  std::copy_n(m_vReadAhead.data() + m_uReadAt, count, buffer);
  m_uReadAt += count;
  return static_cast<int64_t>(count);
}

std::vector<uint8_t> MakePacket(const PacketSpec &layout) {
  std::vector<uint8_t> out = {layout.signature, layout.version, layout.lastPacket, layout.kind};
  // A negative length stands for the payload's real size; any other value is written as given, so
  // a test can declare a length that does not match.
  PutWord(out, static_cast<uint16_t>(layout.length < 0 ? layout.payload.size()
                                                       : static_cast<size_t>(layout.length)));
  PutWord(out, layout.constant);
  PutWord(out, layout.requestType);
  out.insert(out.end(), layout.payload.begin(), layout.payload.end());
  return out;
}

std::vector<uint8_t> MakeResponse(const std::vector<std::string> &payloads) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < payloads.size(); ++i) {
    PacketSpec layout;
    // Only the final packet is flagged as last; an empty list of payloads gives no bytes at all.
    layout.lastPacket = i + 1 == payloads.size() ? 1 : 0;
    layout.payload = payloads[i];
    const std::vector<uint8_t> packet = MakePacket(layout);
    out.insert(out.end(), packet.begin(), packet.end());
  }
  return out;
}

StatusEmulator::StatusEmulator() {
  test_support::LoopbackStream client;
  if (test_support::MakeStreamPair(client, m_server))
    m_spClient = std::make_shared<SocketPipe>(std::move(client));
}

StatusEmulator::~StatusEmulator() {
  {
    // The flag is set under the mutex, so a stalled Run cannot miss the change between testing it
    // and going to sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_stopped.notify_all();
  // Ends a wait on the socket, so the join does not have to sit out the request timeout.
  m_server.ShutdownBoth();
  if (m_thread.joinable()) m_thread.join();
}

// Finish has to come between two calls, since assigning to a std::thread that is still joinable
// ends the program.
void StatusEmulator::Serve(std::vector<uint8_t> response, Knobs knobs) {
  m_vRequest.clear();
  m_thread = std::thread(&StatusEmulator::Run, this, std::move(response), knobs);
}

std::vector<ReceivedPacket> StatusEmulator::Finish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_stopped.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_bStop = false;
  // Read without the lock, because the join above has ended the only thread that writes it.
  return m_vRequest;
}

void StatusEmulator::CloseEndpoint() {
  m_server.Abort();
}

bool StatusEmulator::ReadExactly(uint8_t *buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    // The time limit applies to each wait and starts again whenever some bytes arrive.
    if (m_server.WaitReadable(kRequestWaitMilliseconds) <= 0) return false;
    const int64_t count = m_server.Receive(buffer + got, size - got);
    if (count <= 0) return false;
    got += static_cast<size_t>(count);
  }
  return true;
}

bool StatusEmulator::SendAll(const uint8_t *bytes, size_t size) {
  return m_server.SendAll(bytes, size);
}

void StatusEmulator::Run(std::vector<uint8_t> response, Knobs knobs) {
  // The request message: packets up to the one flagged last.
  std::vector<ReceivedPacket> request;
  for (int packets = 0; packets < 1024; ++packets) {
    uint8_t raw[10];
    if (!ReadExactly(raw, sizeof raw)) break;
    ReceivedPacket packet;
    packet.header = {raw[0],
                     raw[1],
                     raw[2],
                     raw[3],
                     static_cast<uint16_t>(raw[4] << 8 | raw[5]),
                     static_cast<uint16_t>(raw[6] << 8 | raw[7]),
                     static_cast<uint16_t>(raw[8] << 8 | raw[9])};
    packet.payload.resize(packet.header.length);
    if (!ReadExactly(reinterpret_cast<uint8_t *>(packet.payload.data()), packet.payload.size())) break;
    request.push_back(packet);
    if (packet.header.lastPacket != 0) break;
  }
  // Stored even when the request broke off; a packet whose payload did not arrive whole is left
  // out.
  m_vRequest = request;

  if (knobs.bStall) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Keeps the connection open without an answer until Finish or the destructor sets the flag.
    m_stopped.wait(lock, [&] { return m_bStop; });
    return;
  }
  // A response of 25 bytes with uCloseAfter 20 and uTrickleBytes 8 goes out as 8, 8 and 4 bytes,
  // and then the connection is shut down. SIZE_MAX means no cut and no shutdown.
  const size_t total = std::min(response.size(), knobs.uCloseAfter);
  const size_t piece = knobs.uTrickleBytes == 0 ? total : knobs.uTrickleBytes;
  for (size_t sent = 0; sent < total;) {
    const size_t count = std::min(piece, total - sent);
    if (!SendAll(response.data() + sent, count)) return;
    sent += count;
    if (knobs.uTrickleDelayMicros != 0 && sent < total) {
      std::this_thread::sleep_for(std::chrono::microseconds(knobs.uTrickleDelayMicros));
    }
  }
  if (knobs.uCloseAfter != SIZE_MAX) m_server.ShutdownBoth();
}

}  // namespace usb_test
