// The program's SNMPv1 exchange: build, send, wait for the answer with the
// request's id, send again when none came.
#include "snmpv1_client.h"

#include <v2coms/errorcodes.h>
#include <v2coms/snmpmediator.h>
#include <v2coms/snmputil.h>
#include <v2coms/snmpwrapper.h>
#include <v2util/cvstring.h>

#include <cstdio>
#include <random>

namespace v2coms_tool {

namespace {

// At most this many datagrams are looked at in one wait, so that a flood
// cannot hold an exchange beyond its time.
constexpr int kMaxDatagramsPerWait = 1000;
constexpr int32_t kFirstRequestIdCeiling = 0x3FFFFFFF;

std::string TakePendingMessage() {
  SVError error{};
  CErrorMap::GetInstance()->GetErrorObj(error);
  if (error.code == 0) return {};
  const std::string text = v2util::Narrow(error.message);
  return text.empty() ? "error " + std::to_string(error.code) : text;
}

std::string Seconds(std::chrono::milliseconds wait) {
  char text[32];
  if (wait.count() % 1000 == 0) {
    std::snprintf(text, sizeof(text), "%lld s", static_cast<long long>(wait.count() / 1000));
  } else {
    std::snprintf(text, sizeof(text), "%.3g s", static_cast<double>(wait.count()) / 1000.0);
  }
  return text;
}

VTIMEVAL ToTimeval(std::chrono::steady_clock::duration left) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
  return {static_cast<int32_t>(micros / 1000000), static_cast<int32_t>(micros % 1000000)};
}

// Whether a decoded datagram is the answer: SNMPv1, a GetResponse, the id.
// Otherwise notes why not in record.
bool IsTheAnswer(const SnmpV1Message &message, int32_t requestId, WaitRecord &record) {
  if (message.version != 0) {
    record.unparsable =
        "it is of SNMP version number " + std::to_string(message.version) + ", not SNMPv1 (0)";
    return false;
  }
  if (message.pduType != kPduGetResponse) {
    char text[64];
    std::snprintf(text, sizeof(text), "it is a PDU of type 0x%02X, not a GetResponse", message.pduType);
    record.unparsable = text;
    return false;
  }
  if (message.requestId != requestId) {
    ++record.foreignAnswers;
    record.foreignRequestId = message.requestId;
    return false;
  }
  return true;
}

}  // namespace

bool SnmpV1Client::IsFromDevice(RecvFromInfo &datagram, WaitRecord &record) const {
  const CVString sender =
      CIPAddress::ConvertSockaddrToStr(datagram.m_Address.GetSockAddr(), CIPAddress::kNiNumericHost);
  const uint16_t port = datagram.m_Address.GetPort();
  if (sender == m_strDevice && port == m_device.GetPort()) return true;
  ++record.otherSenders;
  record.otherSender = v2util::Narrow(sender.Str()) + " port " + std::to_string(port);
  return false;
}

std::string ExplainNoAnswer(const WaitRecord &record) {
  const std::string waited = "within " + Seconds(record.wait) + ", " + std::to_string(record.attempts) +
                             (record.attempts == 1 ? " attempt" : " attempts");
  if (!record.unparsable.empty()) {
    return "no answer that parses came " + waited + "; the last datagram was refused: " + record.unparsable;
  }
  if (record.foreignAnswers > 0) {
    return "only foreign answers came " + waited + ": " + std::to_string(record.foreignAnswers) +
           " with another request-id (the last " + std::to_string(record.foreignRequestId) + ", asked " +
           std::to_string(record.expectedRequestId) + ")";
  }
  if (record.otherSenders > 0) {
    return "no answer from the agent " + waited + "; " + std::to_string(record.otherSenders) +
           (record.otherSenders == 1 ? " datagram" : " datagrams") +
           " from other senders passed over (the last from " + record.otherSender + ")";
  }
  return "timed out: no answer " + waited + " (an agent does not answer a wrong community)";
}

SnmpV1Client::SnmpV1Client(ExchangeLimits limits)
    : m_limits(limits), m_upBuffer(std::make_unique<uint8_t[]>(kSnmpRequestBufferSize)) {
  std::random_device random;
  m_nRequestId = static_cast<int32_t>(random() % kFirstRequestIdCeiling) + 1;
}

SnmpV1Client::~SnmpV1Client() = default;

bool SnmpV1Client::Open(const std::string &address, std::string &why) {
  const CVString text = CVString::FromAnsi(address);
  m_device = CIPAddress(text);
  if (text.IsBlank() || !m_device.GetSockAddr()) {
    CVString resolved;
    if (text.IsBlank() || !CIPAddress::ConvertDNSToIPAddress(text, resolved)) {
      why = address + ": not an address or a known host name";
      return false;
    }
    m_device = CIPAddress(resolved);
    if (!m_device.GetSockAddr()) {
      why = address + ": not an address or a known host name";
      return false;
    }
  }
  m_device.SetPortW(static_cast<uint16_t>(CSNMPMediator::kSnmpPort));
  m_strDevice = CIPAddress::ConvertSockaddrToStr(m_device.GetSockAddr(), CIPAddress::kNiNumericHost);
  CErrorMap::GetInstance()->SetErrorCode(0);
  if (m_socket.InitializeUdpFor(m_device) != 1) {
    why = address + ": cannot open a UDP socket: " + TakePendingMessage();
    return false;
  }
  return true;
}

int32_t SnmpV1Client::NextRequestId() {
  m_nRequestId = m_nRequestId >= kFirstRequestIdCeiling ? 1 : m_nRequestId + 1;
  return m_nRequestId;
}

V1Answer SnmpV1Client::Get(const std::vector<std::string> &oids, const std::string &community) {
  std::vector<const char *> texts;
  for (const std::string &oid : oids) texts.push_back(oid.c_str());
  texts.push_back(nullptr);
  const int32_t requestId = NextRequestId();
  return Exchange(CSNMPWrapper::BuildGetRequestMulti(m_upBuffer.get(), kSnmpRequestBufferSize,
                                                     community.c_str(), texts.data(), requestId),
                  requestId);
}

V1Answer SnmpV1Client::GetNext(const std::vector<std::string> &oids, const std::string &community) {
  std::vector<const char *> texts;
  for (const std::string &oid : oids) texts.push_back(oid.c_str());
  texts.push_back(nullptr);
  const int32_t requestId = NextRequestId();
  return Exchange(CSNMPWrapper::BuildGetNextRequestMulti(m_upBuffer.get(), kSnmpRequestBufferSize,
                                                         community.c_str(), texts.data(), requestId),
                  requestId);
}

V1Answer SnmpV1Client::Set(const std::vector<SimpleOID> &records, const std::string &community) {
  // The builder's parallel arrays, over texts kept here.
  std::vector<std::string> oids, texts;
  oids.reserve(records.size());
  texts.reserve(records.size());
  std::vector<const char *> oidPointers;
  std::vector<uint8_t> types;
  std::vector<void *> values;
  std::vector<int32_t> lengths;
  for (const SimpleOID &record : records) {
    oids.push_back(v2util::Narrow(record.oid));
    oidPointers.push_back(oids.back().c_str());
    types.push_back(static_cast<uint8_t>(record.type));
    if (record.type == kAsnInteger) {
      values.push_back(SNMPIntegerSlot(record.intValue));
      lengths.push_back(4);
      texts.emplace_back();
      continue;
    }
    // Strings go as their UTF-8 bytes, OIDs as their dotted text.
    texts.push_back(CVString(record.value).GetAsMultiByte(kCodePageAnsi));
    values.push_back(texts.back().data());
    lengths.push_back(record.type == kAsnOctetString ? static_cast<int32_t>(texts.back().size()) : -1);
  }
  oidPointers.push_back(nullptr);
  const int32_t requestId = NextRequestId();
  return Exchange(CSNMPWrapper::BuildSetRequestMulti(m_upBuffer.get(), kSnmpRequestBufferSize,
                                                     community.c_str(), oidPointers.data(), types.data(),
                                                     values.data(), lengths.data(), requestId),
                  requestId);
}

V1Answer SnmpV1Client::Exchange(int32_t length, int32_t requestId) {
  V1Answer answer;
  if (length <= 0) {
    answer.why = "the request does not fit in one SNMPv1 message";
    return answer;
  }
  WaitRecord record;
  record.wait = m_limits.wait;
  record.expectedRequestId = requestId;
  for (int attempt = 0; attempt <= m_limits.retries; ++attempt) {
    ++record.attempts;
    CErrorMap::GetInstance()->SetErrorCode(0);
    if (m_socket.SendTo(reinterpret_cast<const char *>(m_upBuffer.get()), length, 0, m_device.GetSockAddr(),
                        m_device.GetSizeOfSockAddr()) != length) {
      answer.why = "cannot send the request: " + TakePendingMessage();
      return answer;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_limits.wait;
    for (int seen = 0; seen < kMaxDatagramsPerWait; ++seen) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      const VTIMEVAL wait = ToTimeval(left);
      RecvFromInfo datagram;
      bool timedOut = false;
      if (m_socket.RecvWholeFromWithin(&datagram, &wait, timedOut) == -1) {
        answer.why = "cannot read the answer: " + TakePendingMessage();
        return answer;
      }
      if (timedOut) break;
      if (!IsFromDevice(datagram, record)) continue;
      std::string why;
      if (!DecodeSnmpV1Message(reinterpret_cast<const uint8_t *>(datagram.Data()),
                               static_cast<size_t>(datagram.GetDataLength()), answer.message, why)) {
        record.unparsable = why;
        continue;
      }
      if (IsTheAnswer(answer.message, requestId, record)) {
        answer.bAnswered = true;
        return answer;
      }
    }
  }
  answer.why = ExplainNoAnswer(record);
  return answer;
}

}  // namespace v2coms_tool
