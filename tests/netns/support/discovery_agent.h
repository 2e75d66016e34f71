// A small SNMPv1 agent for the discovery tests and the discovery benchmark:
// it serves the variables of a .snmprec printer data file (the snmpsim
// format: "OID|TAG|VALUE" lines, TAG 2, 4, 4x, 6, 64, 65, 66, 67) to GET and
// GETNEXT requests of one community, and can misbehave on purpose (answer
// with another request-id, send bytes that are not SNMP, oversized
// answers, answer only sysObjectID). Header-only, so the commdll tests and
// the helper programs share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace discovery_agent {

using Oid = std::vector<uint32_t>;

// One value: its BER tag and its content octets.
struct Value {
  // The default is the BER NULL: tag 5 with no content.
  uint8_t tag = 0x05;
  std::string content;
};

// Reads dotted decimal with an optional leading dot: ".1.3.6" gives {1, 3, 6}. An empty arc as in
// "1..3", an arc above 32 bits or fewer than two arcs fail, and oid may then hold the arcs read so
// far. A single trailing dot is accepted.
inline bool ParseOidText(const std::string &text, Oid &oid) {
  oid.clear();
  size_t i = 0;
  if (!text.empty() && text[0] == '.') i = 1;
  while (i < text.size()) {
    uint64_t arc = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      arc = arc * 10 + static_cast<uint64_t>(text[i] - '0');
      // Checking after every digit keeps arc below 2^32 before the next multiplication, so the
      // 64-bit sum cannot overflow.
      if (arc > 0xFFFFFFFFu) return false;
      ++i;
      ++digits;
    }
    if (digits == 0) return false;
    oid.push_back(static_cast<uint32_t>(arc));
    if (i < text.size()) {
      if (text[i] != '.') return false;
      ++i;
    }
  }
  return oid.size() >= 2;
}

// Below 128 the length is one byte; otherwise a byte 0x81 or 0x82 tells how many length bytes
// follow. 200 becomes 81 C8 and 1200 becomes 82 04 B0. Two bytes carry at most 65535, so content
// must not be longer.
inline std::string EncodeLength(size_t length) {
  std::string out;
  if (length < 0x80) {
    out += static_cast<char>(length);
  } else if (length < 0x100) {
    out += '\x81';
    out += static_cast<char>(length);
  } else {
    out += '\x82';
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  }
  return out;
}

// The length precedes the content, so nested elements are built from the inside out. Tlv(0x02,
// "\x05") gives 02 01 05.
inline std::string Tlv(uint8_t tag, const std::string &content) {
  return std::string(1, static_cast<char>(tag)) + EncodeLength(content.size()) + content;
}

// Writes all eight bytes, highest first, then drops leading bytes that only repeat the sign. 128
// stays 00 80, because 80 alone would read as -128, while -1 shrinks to FF and 0 keeps one byte.
inline std::string IntegerContent(int64_t value) {
  std::string out;
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  // Minimal two's complement form.
  while (out.size() > 1 && ((out[0] == 0 && (out[1] & 0x80) == 0) ||
                            (static_cast<uint8_t>(out[0]) == 0xFF && (out[1] & 0x80) != 0))) {
    out.erase(0, 1);
  }
  return out;
}

// Widening to 64 bits first keeps large values positive: 0xFFFFFFFF becomes 00 FF FF FF FF, five
// bytes.
inline std::string UnsignedContent(uint32_t value) {
  return IntegerContent(static_cast<int64_t>(value));
}

// The first two arcs share one number, 40 * first + second, so 1.3 becomes 2B. An OID of fewer
// than two arcs gives empty content.
inline std::string OidContent(const Oid &oid) {
  std::string out;
  if (oid.size() < 2) return out;
  // Splits an arc into groups of seven bits, highest first, with the top bit set on every byte but
  // the last: 99999 becomes 86 8D 1F. The first byte is made before the loop, so that 0 still
  // yields one byte.
  auto arc = [&out](uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    value >>= 7;
    while (value != 0) {
      bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
      value >>= 7;
    }
    out += bytes;
  };
  arc(oid[0] * 40 + oid[1]);
  for (size_t i = 2; i < oid.size(); ++i) arc(oid[i]);
  return out;
}

// The variables of one device, ordered by OID.
class Mib {
 public:
  // Reads a .snmprec text; lines that do not parse are skipped.
  void Load(const std::string &text) {
    // Adds to the entries already present, and a repeated OID takes its last value. The map sorts
    // by OID, so the order of the lines is free.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      // getline leaves the carriage return of a CRLF file in place, where it would become part of
      // the value.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t a = line.find('|');
      if (a == std::string::npos) continue;
      const size_t b = line.find('|', a + 1);
      if (b == std::string::npos) continue;
      Oid oid;
      if (!ParseOidText(line.substr(0, a), oid)) continue;
      const std::string tag = line.substr(a + 1, b - a - 1);
      // The value runs to the end of the line, so it may itself contain bars.
      const std::string value = line.substr(b + 1);
      Value v;
      if (!MakeValue(tag, value, v)) continue;
      m_entries[oid] = v;
    }
  }
  bool LoadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    Load(text.str());
    // Counts entries of earlier loads too, so false means the device has no variables at all.
    return !m_entries.empty();
  }
  // Adds or replaces one variable; a malformed OID or an unknown tag leaves the map unchanged.
  void Set(const std::string &oidText, const std::string &tag, const std::string &value) {
    Oid oid;
    Value v;
    if (ParseOidText(oidText, oid) && MakeValue(tag, value, v)) m_entries[oid] = v;
  }
  // Keeps only the variables whose OID is listed.
  void KeepOnly(const std::vector<std::string> &oidTexts) {
    std::map<Oid, Value> kept;
    for (const std::string &text : oidTexts) {
      Oid oid;
      // The count check matters: indexing an OID that is absent would insert a NULL variable for
      // it.
      if (ParseOidText(text, oid) && m_entries.count(oid)) kept[oid] = m_entries[oid];
    }
    m_entries = kept;
  }
  const Value *Get(const Oid &oid) const {
    const auto it = m_entries.find(oid);
    return it == m_entries.end() ? nullptr : &it->second;
  }
  // Finds the first OID strictly after the given one, which need not exist itself. A prefix sorts
  // before its extensions, so asking after 1.3.6.1.2.1.1 can return 1.3.6.1.2.1.1.1.0. Null means
  // the end of the data.
  const std::pair<const Oid, Value> *GetNext(const Oid &oid) const {
    const auto it = m_entries.upper_bound(oid);
    return it == m_entries.end() ? nullptr : &*it;
  }
  size_t Size() const { return m_entries.size(); }

 private:
  // Turns a tag of the data file and its text into a BER tag and content; an unknown tag returns
  // false. Empty text counts as 0 for the numeric tags.
  static bool MakeValue(const std::string &tag, const std::string &text, Value &v) {
    if (tag == "2") {
      v.tag = 0x02;
      v.content = IntegerContent(std::stoll(text.empty() ? "0" : text));
    } else if (tag == "4") {
      v.tag = 0x04;
      v.content = text;
    } else if (tag == "4x") {
      v.tag = 0x04;
      v.content.clear();
      // Takes two digits per byte, so "84" becomes the single byte 0x84; an odd last digit is
      // ignored.
      for (size_t i = 0; i + 1 < text.size(); i += 2) {
        v.content += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
      }
    } else if (tag == "6") {
      Oid oid;
      if (!ParseOidText(text, oid)) return false;
      v.tag = 0x06;
      v.content = OidContent(oid);
    } else if (tag == "64") {
      Oid parts;
      if (!ParseOidText(text, parts) || parts.size() != 4) return false;
      v.tag = 0x40;
      v.content.clear();
      for (uint32_t p : parts) v.content += static_cast<char>(p & 0xFF);
    } else if (tag == "65" || tag == "66" || tag == "67") {
      // Tags 65, 66 and 67 map to 0x41 (Counter32), 0x42 (Gauge32) and 0x43 (TimeTicks) by their
      // last digit.
      v.tag = static_cast<uint8_t>(0x41 + (tag[1] - '5'));
      v.content = UnsignedContent(static_cast<uint32_t>(std::stoul(text.empty() ? "0" : text)));
    } else {
      return false;
    }
    return true;
  }

  // Vectors compare arc by arc as numbers, which is SNMP's own order (arc 2 before arc 10);
  // GetNext depends on it.
  std::map<Oid, Value> m_entries;
};

// How the agent misbehaves.
struct Behaviour {
  std::string community = "public";
  bool bSpoofRequestId = false;  // answer with request-id + 1
  bool bGarbage = false;         // answer with bytes that are not SNMP
  bool bOversized = false;       // pad the answer past 1000 bytes
  bool bWrongVariable = false;   // answer sysObjectID requests with sysUpTime
};

// A cursor over BER elements.
class Reader {
 public:
  // Keeps pointers into data without copying, so the buffer must outlive the reader and every
  // content pointer it hands out.
  Reader(const uint8_t *data, size_t size) : m_p(data), m_end(data + size) {}
  // Reads one tag and length, returns a pointer to the content and moves past it. To go inside an
  // element, the caller makes another Reader on that content.
  bool Element(uint8_t &tag, const uint8_t *&content, size_t &length) {
    if (m_p >= m_end) return false;
    tag = *m_p++;
    if (m_p >= m_end) return false;
    size_t len = *m_p++;
    if (len & 0x80) {
      const size_t count = len & 0x7F;
      // Refuses the indefinite form (0x80) and more than two length bytes, which covers what
      // EncodeLength writes.
      if (count == 0 || count > 2 || static_cast<size_t>(m_end - m_p) < count) return false;
      len = 0;
      for (size_t i = 0; i < count; ++i) len = (len << 8) | *m_p++;
    }
    // Comparing with the bytes left, before moving, keeps content and length within the buffer.
    if (static_cast<size_t>(m_end - m_p) < len) return false;
    content = m_p;
    length = len;
    m_p += len;
    return true;
  }
  bool AtEnd() const { return m_p == m_end; }

 private:
  const uint8_t *m_p;
  const uint8_t *m_end;
};

inline bool ReadInteger(const uint8_t *content, size_t length, int64_t &value) {
  if (length == 0 || length > 8) return false;
  // Starting from -1 for a set top bit extends the sign: FF reads as -1, while 00 80 reads as 128.
  value = (content[0] & 0x80) ? -1 : 0;
  for (size_t i = 0; i < length; ++i) value = (value << 8) | content[i];
  return true;
}

// The reverse of OidContent. It fails on empty content, on an arc above 32 bits, and when no byte
// ends an arc.
inline bool ReadOid(const uint8_t *content, size_t length, Oid &oid) {
  oid.clear();
  if (length == 0) return false;
  uint64_t arc = 0;
  bool first = true;
  for (size_t i = 0; i < length; ++i) {
    arc = (arc << 7) | (content[i] & 0x7F);
    if (arc > 0xFFFFFFFFu) return false;
    if (content[i] & 0x80) continue;
    if (first) {
      // Under roots 0 and 1 the second arc is below 40, so a first number of 80 or more belongs to
      // root 2: 2B (43) gives 1.3, and 88 37 (1079) gives 2.999.
      oid.push_back(arc < 80 ? static_cast<uint32_t>(arc / 40) : 2);
      oid.push_back(static_cast<uint32_t>(arc < 80 ? arc % 40 : arc - 80));
      first = false;
    } else {
      oid.push_back(static_cast<uint32_t>(arc));
    }
    arc = 0;
  }
  return !first;
}

// The answer to one request datagram, or nothing (not SNMPv1, another
// community, not a GET or GETNEXT).
inline std::optional<std::string> Answer(const Mib &mib, const Behaviour &behaviour, const uint8_t *data,
                                         size_t size) {
  // Descends level by level: the message sequence, then version, community and PDU, then the PDU's
  // fields and its list of variables. Every deviation returns nothing, so the requester sees a
  // timeout.
  Reader outer(data, size);
  uint8_t tag;
  const uint8_t *content;
  size_t length;
  if (!outer.Element(tag, content, length) || tag != 0x30) return std::nullopt;
  Reader message(content, length);
  int64_t version = -1;
  if (!message.Element(tag, content, length) || tag != 0x02 || !ReadInteger(content, length, version) ||
      version != 0) {
    return std::nullopt;
  }
  if (!message.Element(tag, content, length) || tag != 0x04) return std::nullopt;
  if (std::string(reinterpret_cast<const char *>(content), length) != behaviour.community)
    return std::nullopt;
  uint8_t pduTag;
  if (!message.Element(pduTag, content, length) || (pduTag != 0xA0 && pduTag != 0xA1)) return std::nullopt;
  Reader pdu(content, length);
  int64_t requestId = 0;
  if (!pdu.Element(tag, content, length) || tag != 0x02 || !ReadInteger(content, length, requestId)) {
    return std::nullopt;
  }
  // Steps over error-status and error-index, which carry no meaning in a request, but still checks
  // that they are integers.
  for (int i = 0; i < 2; ++i) {
    if (!pdu.Element(tag, content, length) || tag != 0x02) return std::nullopt;
  }
  if (!pdu.Element(tag, content, length) || tag != 0x30) return std::nullopt;
  Reader list(content, length);
  std::vector<Oid> names;
  while (!list.AtEnd()) {
    if (!list.Element(tag, content, length) || tag != 0x30) return std::nullopt;
    Reader bind(content, length);
    Oid oid;
    if (!bind.Element(tag, content, length) || tag != 0x06 || !ReadOid(content, length, oid))
      return std::nullopt;
    names.push_back(oid);
  }

  int errorStatus = 0;
  int errorIndex = 0;
  std::string binds;
  for (size_t i = 0; i < names.size(); ++i) {
    Oid name = names[i];
    const Value *value = nullptr;
    if (pduTag == 0xA0) {
      // The name is swapped before the lookup, so the answer names sysUpTime itself, not
      // sysObjectID with a wrong value.
      if (behaviour.bWrongVariable && name == Oid{1, 3, 6, 1, 2, 1, 1, 2, 0})
        name = {1, 3, 6, 1, 2, 1, 1, 3, 0};
      value = mib.Get(name);
    } else {
      const auto *next = mib.GetNext(name);
      if (next) {
        name = next->first;
        value = &next->second;
      }
    }
    // Only the first failure is recorded, with an index counted from 1: if the second of three
    // names is absent, the status is 2 and the index 2.
    if (value == nullptr && errorStatus == 0) {
      errorStatus = 2;  // noSuchName, as an SNMPv1 agent answers
      errorIndex = static_cast<int>(i + 1);
    }
    const std::string v = value ? Tlv(value->tag, value->content) : Tlv(0x05, "");
    binds += Tlv(0x30, Tlv(0x06, OidContent(errorStatus ? names[i] : name)) + v);
  }
  if (errorStatus != 0) {
    // The request's variables echoed with NULL values.
    binds.clear();
    for (const Oid &name : names) binds += Tlv(0x30, Tlv(0x06, OidContent(name)) + Tlv(0x05, ""));
  }
  // Placed after the parsing, so even the garbage goes only to well-formed requests of the right
  // community.
  if (behaviour.bGarbage) return std::string("this is not an SNMP message, just bytes");
  const int64_t answeredId = behaviour.bSpoofRequestId ? requestId + 1 : requestId;
  std::string pduBody = Tlv(0x02, IntegerContent(answeredId)) + Tlv(0x02, IntegerContent(errorStatus)) +
                        Tlv(0x02, IntegerContent(errorIndex)) + Tlv(0x30, binds);
  std::string body = Tlv(0x02, IntegerContent(0)) + Tlv(0x04, behaviour.community) + Tlv(0xA2, pduBody);
  // The padding is one more element after the PDU, inside the outer sequence, so all the lengths
  // stay consistent. It adds 1204 bytes: 1200 of content and a header of four.
  if (behaviour.bOversized) body += Tlv(0x04, std::string(1200, 'x'));
  return Tlv(0x30, body);
}

}  // namespace discovery_agent
