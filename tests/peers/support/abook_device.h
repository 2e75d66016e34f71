// AbookDevice: a multifunction printer's fax address-book service for the
// tests, written from the device's side of the wire: HTTP on port 80 (and
// HTTPS on 443 with a certificate from a test CA) of its own loopback
// address 127.0.82.x, path "/aio-svc/abook", the multipart/related MTOM
// request checked byte for byte, the big-endian command packets (Blowfish
// with OpenSSL's own block functions when encrypted, the password masked
// when not), and replies to the entry-count, all-entries and
// password-question commands.
//
// Every way in which a request differs from what the device expects is
// recorded as a deviation (the test fails on any) and answered with HTTP
// 400, so the client sees no reply. The device serves one connection at a
// time on a thread of the test process until stopped.
#pragma once

#include "abook_wire.h"
#include "peer_process.h"
#include "stall_server.h"
#include "tls_test_server.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace peers {

inline constexpr int kAbookDeviceThirdOctet = 82;

// One speed-dial entry as the device stores it: name and fax number are
// raw bytes, cut to 34 and 54 bytes and NUL-padded in the record (a text
// of the full size has no NUL).
struct AbookEntry {
  uint16_t number = 0;
  std::string name;
  std::string fax;
};

// How the device frames its answers (a device gone wrong).
enum class AbookReplyShape {
  Normal,
  CloseWithoutAnswer,   // reads the request, then closes the connection
  TruncatedAttachment,  // the multipart answer ends inside the reply packet
  PayloadOverrun,       // the packet announces 1000 payload bytes more than it holds
};

struct AbookDeviceOptions {
  std::vector<AbookEntry> entries;
  // The device's numeric password; none: the device asks for none.
  std::optional<uint32_t> password;
  // The device speaks encrypted packets (and refuses plain ones).
  bool encrypted = false;
  // The firmware's secrets, as the test's settings give them to the client.
  std::vector<uint8_t> packetKey;
  std::vector<uint8_t> passwordMask;
  // What the request must say: the vendor namespace host and the driver
  // version of the User-Agent.
  std::string namespaceHost;
  std::string driverVersion;
  // Also serve HTTPS on port 443.
  bool https = false;
  // Answer with other command bytes than the request's.
  bool mismatchCommandBytes = false;
  // Answer every request with this status word (0: the real status).
  uint16_t forcedStatus = 0;
  // The four-character content id of the reply's attachment.
  std::string contentId = "id12";
  AbookReplyShape shape = AbookReplyShape::Normal;
};

// The status word of a count or entries request with a missing or wrong
// password.
inline constexpr uint16_t kAbookWrongPasswordStatus = 0x0102;
// The status word of a plain request to a device that wants encryption,
// or the other way round.
inline constexpr uint16_t kAbookWrongEncryptionStatus = 0x0103;

// What one request carried, as the device read it.
struct AbookRequest {
  std::string scheme;  // "http" or "https"
  uint8_t command1 = 0;
  uint8_t command2 = 0;
  bool encrypted = false;
  bool passwordPresent = false;
  uint32_t password = 0;        // unmasked (plain) or as sent (encrypted)
  uint8_t rawPassword[4] = {};  // the four bytes as they travelled inside the packet
  uint16_t entriesAsked = 0;
  std::string body;  // the whole HTTP body
};

class AbookDevice {
 public:
  explicit AbookDevice(AbookDeviceOptions options);
  ~AbookDevice();
  AbookDevice(const AbookDevice &) = delete;
  AbookDevice &operator=(const AbookDevice &) = delete;

  // Claims the address, makes the certificates (HTTPS), listens and starts
  // serving; false with Error() telling why.
  bool Start();
  void Stop();

  const std::string &Address() const { return m_strAddress; }
  // PEM file of the CA that signed the HTTPS certificate.
  std::string CaFile() const { return m_dir.Path() + "/ca.crt"; }
  const std::string &Error() const { return m_strError; }

  std::vector<AbookRequest> Requests() const;
  std::vector<std::string> Deviations() const;
  int Connections() const { return m_nConnections.load(); }

 private:
  bool Fail(const std::string &why);
  void HandleConnection(ServerConnection &connection, bool secure);
  // The HTTP answer to one request; records the request and deviations.
  std::string Answer(const std::string &head, const std::string &body, bool secure);
  // The reply packet to a decoded command packet.
  std::string ReplyPacket(const AbookRequest &request, const std::vector<uint8_t> &plain);
  std::string Mtom(const std::string &packet) const;
  void Deviation(const std::string &what);

  const AbookDeviceOptions m_options;
  TempDir m_dir{"v2coms-abook-"};
  FixtureLock m_lock;
  std::string m_strAddress;
  std::string m_strError;
  TlsServerContext m_tls;
  AcceptLoop m_loop;  // port 80, then 443
  std::atomic<int> m_nConnections{0};
  mutable std::mutex m_mutex;
  std::vector<AbookRequest> m_vRequests;
  std::vector<std::string> m_vDeviations;
};

}  // namespace peers
