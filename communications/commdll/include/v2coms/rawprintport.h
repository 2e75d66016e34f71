// RawPrintPort: one TCP connection to a printer's raw printing port (9100,
// "AppSocket"): connect within a time-out, stream a job's bytes, read what
// the printer sends back, and end the stream so the printer knows the job
// is complete. Every wait also ends when the caller's stop event is set.
#pragma once

#include <v2coms/export.h>
#include <v2util/cvstring.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {
class Socket;
}

// Used by one thread at a time; not copyable. Failures are Winsock numbers
// (10061 refused, 10060 timed out, 10065 host unreachable, 11001 the name
// does not resolve, 10004 stopped by the stop event); nothing is put in
// the error store.
class V2COMS_API RawPrintPort {
 public:
  // The port raw printing uses when a device URI names none.
  static constexpr uint16_t kRawPort = 9100;
  // The failure every method reports when the stop event ended its wait.
  static constexpr uint32_t kStopped = 10004;

  // stopEvent: null, or a VEvent's Handle() that outlives the object.
  explicit RawPrintPort(void *stopEvent = nullptr);
  ~RawPrintPort();
  RawPrintPort(const RawPrintPort &) = delete;
  RawPrintPort &operator=(const RawPrintPort &) = delete;

  // Connects to host (an address or a host name) and port, waiting at most
  // timeoutMs for the printer to accept. 0 or the failure; a second call
  // replaces the first connection.
  uint32_t Connect(const CVString &host, uint16_t port, uint32_t timeoutMs);
  bool IsConnected() const;

  // Sends all length bytes, waiting while the printer takes none (it is
  // busy or out of paper) for at most stallMs at a time. 0, or the failure
  // (with sent the bytes the printer took before it).
  uint32_t Send(const char *data, size_t length, uint32_t stallMs, size_t &sent);

  // Reads what the printer sent back, waiting at most waitMs (0: only what
  // is there already) for the first byte: received is the count (0 when
  // nothing came), ended tells that the printer closed its side. 0 or the
  // failure.
  uint32_t Receive(char *buffer, size_t size, uint32_t waitMs, size_t &received, bool &ended);

  // Ends the sending direction: the printer reads the end of the job; what
  // it sends back can still be read.
  uint32_t EndJob();

  // Closes the connection.
  void Close();

 private:
  bool Stopped() const;
  // Waits at most timeoutMs for the socket to be writable (or readable),
  // in short steps so that the stop event is seen: 0 with ready telling
  // whether it is, or the failure.
  uint32_t WaitReady(bool writable, uint32_t timeoutMs, bool &ready);

  void *m_hStopEvent;
  std::unique_ptr<platform::Socket> m_upSocket;
};
