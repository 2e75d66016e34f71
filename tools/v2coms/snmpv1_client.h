// The program's own SNMPv1 exchange: requests built by the library's
// message builder, sent from one of the library's sockets, answers read
// whole by the program's decoder, with net-snmp's time-out and retries.
#pragma once

#include "snmpv1_decode.h"

#include <v2coms/ipaddress.h>
#include <v2coms/snmprecords.h>
#include <v2coms/vsocket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace v2coms_tool {

// How long one attempt waits for its answer, and how many times a request
// is sent again after an attempt got none (-t and -r).
struct ExchangeLimits {
  std::chrono::milliseconds wait{2000};
  int retries = 0;
};
// The ranges -t and -r accept, so that every exchange ends by itself.
inline constexpr std::chrono::milliseconds kMaxWait{600000};
inline constexpr int kMaxRetries = 100;

// The outcome of one request.
struct V1Answer {
  bool bAnswered = false;  // message holds the GetResponse to the request
  SnmpV1Message message;
  std::string why;  // without bAnswered: the cause, for the user
};

struct WaitRecord;

// One device and one socket; used by one thread at a time. Each request
// gets a request-id of its own (every attempt of it the same one); only a
// GetResponse of SNMPv1 with that id, from the address and port asked, is
// its answer, read whole up to the largest UDP payload. Datagrams from
// other senders, datagrams that do not parse, and answers to other
// requests (late duplicates of earlier ones) are passed over while the
// attempt's wait lasts.
class SnmpV1Client {
 public:
  explicit SnmpV1Client(ExchangeLimits limits);
  ~SnmpV1Client();
  SnmpV1Client(const SnmpV1Client &) = delete;
  SnmpV1Client &operator=(const SnmpV1Client &) = delete;

  // Resolves address (an IPv4 or IPv6 literal, or a host name) and makes a
  // UDP socket of its family. false with why when either fails.
  bool Open(const std::string &address, std::string &why);

  // A GetRequest or GetNextRequest of the dotted OIDs (no leading dot).
  V1Answer Get(const std::vector<std::string> &oids, const std::string &community);
  V1Answer GetNext(const std::vector<std::string> &oids, const std::string &community);
  // A SetRequest of the records (types INTEGER, OCTET STRING and OBJECT
  // IDENTIFIER, as SetRecord makes them).
  V1Answer Set(const std::vector<SimpleOID> &records, const std::string &community);

  const ExchangeLimits &Limits() const { return m_limits; }

 private:
  // Sends length bytes of m_upBuffer and waits, attempt after attempt.
  V1Answer Exchange(int32_t length, int32_t requestId);
  // Whether the datagram came from the device's address and port; notes
  // the sender in record when not.
  bool IsFromDevice(RecvFromInfo &datagram, WaitRecord &record) const;
  int32_t NextRequestId();

  ExchangeLimits m_limits;
  CVSocket m_socket;
  CIPAddress m_device;
  CVString m_strDevice;  // the device's numeric address, as senders are compared
  std::unique_ptr<uint8_t[]> m_upBuffer;
  int32_t m_nRequestId;
};

// What the waits of an exchange saw, turned into the failure the user
// reads; exposed for the tests of its wording.
struct WaitRecord {
  int attempts = 0;
  std::chrono::milliseconds wait{0};
  std::string unparsable;        // why the last datagram that did not parse failed
  int foreignAnswers = 0;        // GetResponses with another request-id
  int32_t foreignRequestId = 0;  // the last such id
  int32_t expectedRequestId = 0;
  int otherSenders = 0;     // datagrams from another address or port
  std::string otherSender;  // the last such sender ("address port N")
};
std::string ExplainNoAnswer(const WaitRecord &record);

}  // namespace v2coms_tool
