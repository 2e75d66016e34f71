// A printer's USB status endpoint for tests: it speaks the status packet
// format over one end of a stream pair, while the library's USBStatus
// talks to the other end through SocketPipe. It reads one request message
// (packets up to the one flagged last), records it, and answers with the
// bytes the test scripted, with knobs to stall, close early or trickle.
#pragma once

#include <v2coms/usbstatus.h>

#include "common/loopback_stream.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace usb_test {

// A USBStatusPipe over one stream; owns it. Reads are buffered, as the
// bulk channel of a real device reads whole transfers (and a message of
// many small packets costs a few system calls, not two per header).
class SocketPipe final : public USBStatusPipe {
 public:
  explicit SocketPipe(test_support::LoopbackStream stream) : m_stream(std::move(stream)) {}
  SocketPipe(const SocketPipe &) = delete;
  SocketPipe &operator=(const SocketPipe &) = delete;

  bool Write(const uint8_t *bytes, size_t size, unsigned timeoutMilliseconds) override;
  int64_t Read(uint8_t *buffer, size_t size, unsigned timeoutMilliseconds) override;

  // Writes and reads seen, for tests of how the library uses a pipe.
  size_t Writes() const { return m_uWrites; }

 private:
  test_support::LoopbackStream m_stream;
  size_t m_uWrites = 0;
  std::vector<uint8_t> m_vReadAhead;
  size_t m_uReadAt = 0;
};

// One packet as bytes: the header fields as given (length defaults to the
// payload's size) followed by the payload.
struct PacketSpec {
  uint8_t signature = 0x78;
  uint8_t version = 1;
  uint8_t lastPacket = 1;
  uint8_t kind = 0;
  int length = -1;  // -1: the payload's size
  uint16_t constant = 1;
  uint16_t requestType = 2;
  std::string payload;
};
std::vector<uint8_t> MakePacket(const PacketSpec &layout);
// A response message of the given payloads: flags 0, ..., 0, 1.
std::vector<uint8_t> MakeResponse(const std::vector<std::string> &payloads);

// A request packet as the emulator received it.
struct ReceivedPacket {
  packetheader header{};
  std::string payload;
};

class StatusEmulator {
 public:
  struct Knobs {
    bool bStall = false;               // read the request, then send nothing
    size_t uCloseAfter = SIZE_MAX;     // close the endpoint after this many response bytes
    size_t uTrickleBytes = 0;          // send the response in pieces of this size (0: at once)
    unsigned uTrickleDelayMicros = 0;  // pause between pieces
  };

  StatusEmulator();
  ~StatusEmulator();
  StatusEmulator(const StatusEmulator &) = delete;
  StatusEmulator &operator=(const StatusEmulator &) = delete;

  // The library's end. Attach it as both pipes of a USBStatus.
  std::shared_ptr<SocketPipe> ClientPipe() const { return m_spClient; }

  // Starts serving one exchange: read one request message, then answer
  // with response (raw bytes) under the knobs.
  void Serve(std::vector<uint8_t> response, Knobs knobs);
  void Serve(std::vector<uint8_t> response) { Serve(std::move(response), Knobs()); }
  // Waits for the exchange to end (a stall ends when the test stops it or
  // the emulator goes) and returns the request's packets.
  std::vector<ReceivedPacket> Finish();
  // Closes the endpoint now, so the library's next write or read fails
  // (not while an exchange is served).
  void CloseEndpoint();

 private:
  void Run(std::vector<uint8_t> response, Knobs knobs);
  bool ReadExactly(uint8_t *buffer, size_t size);
  bool SendAll(const uint8_t *bytes, size_t size);

  test_support::LoopbackStream m_server;
  std::shared_ptr<SocketPipe> m_spClient;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_stopped;
  bool m_bStop = false;
  std::vector<ReceivedPacket> m_vRequest;
};

}  // namespace usb_test
