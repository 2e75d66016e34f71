// Reading an SNMPv1 message with a cursor and an end: one function per
// element, each bounded by the length of the element that holds it.
#include "snmpv1_decode.h"

#include <cstdio>
#include <limits>

namespace v2coms_tool {

namespace {

constexpr uint8_t kLongLengthForm = 0x80;
constexpr size_t kMaxLengthBytes = 4;
// net-snmp's readers: INTEGER content up to 8 bytes, unsigned content up to
// 8 bytes plus one leading zero.
constexpr size_t kMaxIntegerBytes = 8;
constexpr size_t kMaxUnsignedBytes = 9;
constexpr size_t kIpAddressBytes = 4;
constexpr uint64_t kMaxArc = std::numeric_limits<uint32_t>::max();

std::string Hex2(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof(text), "0x%02X", byte);
  return text;
}

// The bytes of one element still to read.
class BerCursor {
 public:
  BerCursor(const uint8_t *begin, const uint8_t *end) : m_pNext(begin), m_pEnd(end) {}

  bool AtEnd() const { return m_pNext == m_pEnd; }
  size_t Left() const { return static_cast<size_t>(m_pEnd - m_pNext); }

  // Reads a tag and a definite length whose content lies inside this
  // cursor; content gets a cursor over it and this one moves past it.
  bool ReadElement(uint8_t &tag, BerCursor &content, const char *what, std::string &why) {
    if (AtEnd()) {
      why = std::string("the message ends before ") + what;
      return false;
    }
    tag = *m_pNext++;
    size_t length = 0;
    if (!ReadLength(length, what, why)) return false;
    if (length > Left()) {
      why = std::string(what) + " is longer than the bytes that hold it";
      return false;
    }
    content = BerCursor(m_pNext, m_pNext + length);
    m_pNext += length;
    return true;
  }

  // ReadElement that also requires the tag.
  bool ReadExpected(uint8_t expected, BerCursor &content, const char *what, std::string &why) {
    uint8_t tag = 0;
    if (!ReadElement(tag, content, what, why)) return false;
    if (tag != expected) {
      why = std::string(what) + " has tag " + Hex2(tag) + ", not " + Hex2(expected);
      return false;
    }
    return true;
  }

  const uint8_t *Begin() const { return m_pNext; }

 private:
  bool ReadLength(size_t &length, const char *what, std::string &why) {
    if (AtEnd()) {
      why = std::string("the message ends inside the length of ") + what;
      return false;
    }
    const uint8_t first = *m_pNext++;
    if ((first & kLongLengthForm) == 0) {
      length = first;
      return true;
    }
    const size_t count = first & ~kLongLengthForm;
    if (count == 0 || count > kMaxLengthBytes) {
      why =
          std::string("the length of ") + what + (count == 0 ? " is indefinite" : " takes more than 4 bytes");
      return false;
    }
    if (count > Left()) {
      why = std::string("the message ends inside the length of ") + what;
      return false;
    }
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | *m_pNext++;
    return true;
  }

  const uint8_t *m_pNext;
  const uint8_t *m_pEnd;
};

// INTEGER content as net-snmp reads it: sign-extended from the first byte,
// then brought back into 32 bits.
bool ReadSigned(const BerCursor &content, int64_t &value, const char *what, std::string &why) {
  const size_t length = content.Left();
  if (length == 0 || length > kMaxIntegerBytes) {
    why = std::string(what) + " is an INTEGER of " + std::to_string(length) + " bytes";
    return false;
  }
  const uint8_t *bytes = content.Begin();
  uint64_t bits = (bytes[0] & 0x80) ? std::numeric_limits<uint64_t>::max() : 0;
  for (size_t i = 0; i < length; ++i) bits = (bits << 8) | bytes[i];
  int64_t number = static_cast<int64_t>(bits);
  if (number > std::numeric_limits<int32_t>::max()) {
    number = static_cast<int64_t>(bits & 0xFFFFFFFFu);
  } else if (number < std::numeric_limits<int32_t>::min()) {
    number = -static_cast<int64_t>(bits & 0xFFFFFFFFu);
  }
  value = number;
  return true;
}

// Unsigned content: up to 8 bytes after an optional leading zero; a first
// byte with its top bit set starts from all ones, as net-snmp does.
bool ReadUnsigned64(const BerCursor &content, uint64_t &value, const char *what, std::string &why) {
  const size_t length = content.Left();
  const uint8_t *bytes = content.Begin();
  if (length == 0 || length > kMaxUnsignedBytes || (length == kMaxUnsignedBytes && bytes[0] != 0)) {
    why = std::string(what) + " is an unsigned number of " + std::to_string(length) + " bytes";
    return false;
  }
  uint64_t bits = (bytes[0] & 0x80) ? std::numeric_limits<uint64_t>::max() : 0;
  for (size_t i = 0; i < length; ++i) bits = (bits << 8) | bytes[i];
  value = bits;
  return true;
}

bool ReadUnsigned32(const BerCursor &content, int64_t &value, const char *what, std::string &why) {
  uint64_t bits = 0;
  if (!ReadUnsigned64(content, bits, what, why)) return false;
  value = static_cast<int64_t>(bits & 0xFFFFFFFFu);
  return true;
}

// The arcs of an OBJECT IDENTIFIER; the first byte holds two arcs. An
// empty content is 0.0, as net-snmp reads it.
bool ReadObjectId(const BerCursor &content, OidArcs &arcs, const char *what, std::string &why) {
  arcs.clear();
  const uint8_t *bytes = content.Begin();
  const size_t length = content.Left();
  if (length == 0) {
    arcs = {0, 0};
    return true;
  }
  uint64_t arc = 0;
  bool first = true;
  for (size_t i = 0; i < length; ++i) {
    arc = (arc << 7) | (bytes[i] & 0x7Fu);
    if (arc > kMaxArc) {
      why = std::string(what) + " has an arc above 4294967295";
      return false;
    }
    if (bytes[i] & 0x80) continue;
    if (first) {
      const uint64_t top = arc < 40 ? 0 : (arc < 80 ? 1 : 2);
      arcs.push_back(static_cast<uint32_t>(top));
      arcs.push_back(static_cast<uint32_t>(arc - top * 40));
      first = false;
    } else {
      arcs.push_back(static_cast<uint32_t>(arc));
    }
    if (arcs.size() > kMaxOidArcs) {
      why = std::string(what) + " has more than 128 arcs";
      return false;
    }
    arc = 0;
  }
  if (bytes[length - 1] & 0x80) {
    why = std::string(what) + " ends inside an arc";
    return false;
  }
  return true;
}

bool ReadValue(uint8_t tag, const BerCursor &content, SnmpValue &value, std::string &why) {
  constexpr const char *kWhat = "a value";
  value.tag = tag;
  switch (tag) {
    case kBerInteger:
      return ReadSigned(content, value.number, kWhat, why);
    case kBerCounter32:
    case kBerGauge32:
    case kBerTimeTicks:
    case kBerUInteger32:
      return ReadUnsigned32(content, value.number, kWhat, why);
    case kBerCounter64:
      return ReadUnsigned64(content, value.counter64, kWhat, why);
    case kBerObjectId:
      return ReadObjectId(content, value.arcs, kWhat, why);
    case kBerIpAddress:
      if (content.Left() != kIpAddressBytes) {
        why = "an IpAddress of " + std::to_string(content.Left()) + " bytes";
        return false;
      }
      [[fallthrough]];
    case kBerOctetString:
    case kBerBitString:
    case kBerOpaque:
    case kBerNsapAddress:
      value.bytes.assign(reinterpret_cast<const char *>(content.Begin()), content.Left());
      return true;
    // The content of NULL and of the exception values says nothing;
    // net-snmp does not look at it either.
    case kBerNull:
    case kBerNoSuchObject:
    case kBerNoSuchInstance:
    case kBerEndOfMibView:
      return true;
    default:
      why = "a value has the unknown type " + Hex2(tag);
      return false;
  }
}

bool ReadVarBind(BerCursor &list, VarBind &varbind, std::string &why) {
  BerCursor body(nullptr, nullptr);
  if (!list.ReadExpected(kBerSequence, body, "a variable", why)) return false;
  BerCursor name(nullptr, nullptr);
  if (!body.ReadExpected(kBerObjectId, name, "a variable's name", why)) return false;
  if (!ReadObjectId(name, varbind.name, "a variable's name", why)) return false;
  uint8_t tag = 0;
  BerCursor value(nullptr, nullptr);
  if (!body.ReadElement(tag, value, "a variable's value", why)) return false;
  if (!ReadValue(tag, value, varbind.value, why)) return false;
  if (!body.AtEnd()) {
    why = "a variable has bytes after its value";
    return false;
  }
  return true;
}

bool ReadHeaderInteger(BerCursor &body, int32_t &field, const char *what, std::string &why) {
  BerCursor content(nullptr, nullptr);
  if (!body.ReadExpected(kBerInteger, content, what, why)) return false;
  int64_t number = 0;
  if (!ReadSigned(content, number, what, why)) return false;
  field = static_cast<int32_t>(number);
  return true;
}

bool ReadPdu(BerCursor &message, SnmpV1Message &out, std::string &why) {
  BerCursor body(nullptr, nullptr);
  if (!message.ReadElement(out.pduType, body, "the PDU", why)) return false;
  if (out.pduType < kPduGetRequest || out.pduType > kPduSetRequest) {
    why = "the PDU type " + Hex2(out.pduType) + " is not a get, get-next, set or response";
    return false;
  }
  if (!ReadHeaderInteger(body, out.requestId, "the request-id", why) ||
      !ReadHeaderInteger(body, out.errorStatus, "the error-status", why) ||
      !ReadHeaderInteger(body, out.errorIndex, "the error-index", why)) {
    return false;
  }
  BerCursor list(nullptr, nullptr);
  if (!body.ReadExpected(kBerSequence, list, "the variable list", why)) return false;
  if (!body.AtEnd()) {
    why = "the PDU has bytes after its variable list";
    return false;
  }
  // Each variable takes at least 4 bytes, so the list is bounded by the
  // datagram.
  out.varbinds.clear();
  while (!list.AtEnd()) {
    VarBind varbind;
    if (!ReadVarBind(list, varbind, why)) {
      why += " (variable " + std::to_string(out.varbinds.size() + 1) + ")";
      return false;
    }
    out.varbinds.push_back(std::move(varbind));
  }
  return true;
}

}  // namespace

bool DecodeSnmpV1Message(const uint8_t *data, size_t length, SnmpV1Message &message, std::string &why) {
  if (!data || length == 0) {
    why = "the datagram is empty";
    return false;
  }
  BerCursor datagram(data, data + length);
  BerCursor body(nullptr, nullptr);
  if (!datagram.ReadExpected(kBerSequence, body, "the message", why)) return false;
  if (!datagram.AtEnd()) {
    why = std::to_string(datagram.Left()) + " bytes follow the message";
    return false;
  }
  BerCursor content(nullptr, nullptr);
  if (!body.ReadExpected(kBerInteger, content, "the version", why)) return false;
  if (!ReadSigned(content, message.version, "the version", why)) return false;
  if (!body.ReadExpected(kBerOctetString, content, "the community", why)) return false;
  message.community.assign(reinterpret_cast<const char *>(content.Begin()), content.Left());
  if (!ReadPdu(body, message, why)) return false;
  if (!body.AtEnd()) {
    why = "the message has bytes after its PDU";
    return false;
  }
  return true;
}

}  // namespace v2coms_tool
