// The program's own reading of an SNMPv1 message: the header fields
// (version, community, PDU type, request-id, error-status, error-index)
// and every variable with its value whole (IpAddress, strings of any
// length, 64-bit counters, the exception values), or the reason the bytes
// are not such a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace v2coms_tool {

// BER tags of the values an SNMP variable can carry.
inline constexpr uint8_t kBerInteger = 0x02;
inline constexpr uint8_t kBerBitString = 0x03;
inline constexpr uint8_t kBerOctetString = 0x04;
inline constexpr uint8_t kBerNull = 0x05;
inline constexpr uint8_t kBerObjectId = 0x06;
inline constexpr uint8_t kBerSequence = 0x30;
inline constexpr uint8_t kBerIpAddress = 0x40;
inline constexpr uint8_t kBerCounter32 = 0x41;
inline constexpr uint8_t kBerGauge32 = 0x42;
inline constexpr uint8_t kBerTimeTicks = 0x43;
inline constexpr uint8_t kBerOpaque = 0x44;
inline constexpr uint8_t kBerNsapAddress = 0x45;
inline constexpr uint8_t kBerCounter64 = 0x46;
inline constexpr uint8_t kBerUInteger32 = 0x47;
inline constexpr uint8_t kBerNoSuchObject = 0x80;
inline constexpr uint8_t kBerNoSuchInstance = 0x81;
inline constexpr uint8_t kBerEndOfMibView = 0x82;

// PDU tags whose body is request-id, error-status, error-index, variables.
inline constexpr uint8_t kPduGetRequest = 0xA0;
inline constexpr uint8_t kPduGetNextRequest = 0xA1;
inline constexpr uint8_t kPduGetResponse = 0xA2;
inline constexpr uint8_t kPduSetRequest = 0xA3;

// The error-status values of SNMPv1.
inline constexpr int32_t kErrNoError = 0;
inline constexpr int32_t kErrTooBig = 1;
inline constexpr int32_t kErrNoSuchName = 2;
inline constexpr int32_t kErrBadValue = 3;
inline constexpr int32_t kErrReadOnly = 4;
inline constexpr int32_t kErrGenErr = 5;

// An OID's arcs. net-snmp's limits: at most 128 arcs of 32 bits each.
using OidArcs = std::vector<uint32_t>;
inline constexpr size_t kMaxOidArcs = 128;

struct SnmpValue {
  uint8_t tag = kBerNull;
  // OCTET STRING, IpAddress (4 bytes), Opaque, BITS, NsapAddress: the
  // content bytes, whole.
  std::string bytes;
  // INTEGER (signed), Counter32, Gauge32, TimeTicks, UInteger32 (0 to
  // 2^32 - 1), read as net-snmp reads them: contents wider than 32 bits
  // are cut to 32.
  int64_t number = 0;
  uint64_t counter64 = 0;  // Counter64
  OidArcs arcs;            // OBJECT IDENTIFIER
};

struct VarBind {
  OidArcs name;
  SnmpValue value;
};

struct SnmpV1Message {
  int64_t version = 0;  // 0 for SNMPv1
  std::string community;
  uint8_t pduType = 0;
  int32_t requestId = 0;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  std::vector<VarBind> varbinds;
};

// Reads the message in data[0, length): one BER SEQUENCE of INTEGER
// version, OCTET STRING community and a PDU of one of the four tags above,
// nothing after it. Every element must fit inside the one that holds it;
// lengths are definite, in at most 4 bytes. false with why (a sentence
// without a final stop, for example "the community is longer than the
// message") when the bytes are not such a message; message is then
// unspecified. Neither version nor PDU type is judged here.
bool DecodeSnmpV1Message(const uint8_t *data, size_t length, SnmpV1Message &message, std::string &why);

}  // namespace v2coms_tool
