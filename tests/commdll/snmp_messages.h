// Hand-made SNMPv1 messages for the request-object, mediator, decoder and
// fault tests: a small BER writer for GetResponse datagrams, and a reader
// for the request-id of a request.
#pragma once

#include <v2coms/snmprecords.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snmp_test {

using Bytes = std::vector<uint8_t>;

// The writers build Bytes, or std::string where a test writes its bytes as
// text (the program's decoder tests, the peer tests' agents): Out is
// either.

// One BER element with the shortest length form, or with longForm the
// length in 81 n or 82 n n even where one byte would hold it.
template <typename Out>
Out TlvOf(uint8_t tag, const Out &content, bool longForm = false) {
  using Byte = typename Out::value_type;
  Out out(1, static_cast<Byte>(tag));
  const size_t n = content.size();
  if (n < 0x80 && !longForm) {
    out.push_back(static_cast<Byte>(n));
  } else if (n <= 0xFF) {
    out.push_back(static_cast<Byte>(0x81));
    out.push_back(static_cast<Byte>(n));
  } else {
    out.push_back(static_cast<Byte>(0x82));
    out.push_back(static_cast<Byte>(n >> 8));
    out.push_back(static_cast<Byte>(n & 0xFF));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes Tlv(uint8_t tag, const Bytes &content, bool longForm = false) {
  return TlvOf(tag, content, longForm);
}
inline std::string Tlv(uint8_t tag, const std::string &content) {
  return TlvOf(tag, content);
}

// INTEGER-style content (shortest two's complement) of a 32-bit value.
template <typename Out = Bytes>
Out IntContent(int32_t value) {
  using Byte = typename Out::value_type;
  Out out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<Byte>(static_cast<uint8_t>(value >> shift)));
  // Drop leading bytes that only repeat the sign.
  const auto byte = [&out](size_t i) { return static_cast<uint8_t>(out[i]); };
  while (out.size() > 1 &&
         ((byte(0) == 0x00 && !(byte(1) & 0x80)) || (byte(0) == 0xFF && (byte(1) & 0x80)))) {
    out.erase(out.begin());
  }
  return out;
}

// Unsigned content as the Counter32/Gauge32/TimeTicks of agents send it.
inline Bytes UnsignedContent(uint32_t value) {
  // The extra zero byte keeps large values positive: 0x80000000 is sent as 00 80 00 00 00, five
  // bytes, while 5 shrinks to 05.
  Bytes out{0x00};
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
  while (out.size() > 1 && out[0] == 0x00 && !(out[1] & 0x80)) out.erase(out.begin());
  return out;
}

// OBJECT IDENTIFIER content of an OID's arcs (at least one).
template <typename Out = Bytes>
Out OidContent(const std::vector<uint32_t> &arcs) {
  using Byte = typename Out::value_type;
  Out out;
  const auto put = [&out](uint32_t v) {
    Out groups(1, static_cast<Byte>(v & 0x7F));
    while (v >>= 7) groups.insert(groups.begin(), static_cast<Byte>(0x80 | (v & 0x7F)));
    out.insert(out.end(), groups.begin(), groups.end());
  };
  put(arcs.size() > 1 ? arcs[0] * 40 + arcs[1] : arcs[0]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return out;
}

// The same of dotted text ("1.3.6.1.2.1.1.5.0").
template <typename Out = Bytes>
Out OidContent(std::string_view dotted) {
  std::vector<uint32_t> arcs;
  uint32_t arc = 0;
  for (char c : dotted) {
    if (c == '.') {
      arcs.push_back(arc);
      arc = 0;
    } else {
      arc = arc * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  arcs.push_back(arc);
  return OidContent<Out>(arcs);
}

inline Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// One variable of a response: its name, value tag and value content.
struct Var {
  std::string oid;
  uint8_t tag;
  Bytes content;
};

inline Var IntVar(std::string oid, int32_t value) {
  return {std::move(oid), kAsnInteger, IntContent(value)};
}
inline Var StrVar(std::string oid, std::string_view text) {
  return {std::move(oid), kAsnOctetString, TextBytes(text)};
}
inline Var OidVar(std::string oid, std::string_view value) {
  return {std::move(oid), kAsnObjectId, OidContent(value)};
}
inline Var NullVar(std::string oid) {
  return {std::move(oid), kAsnNull, {}};
}

// requestId and vars come first so that a test can write {id, {vars}} and keep the defaults: no
// error, version 0 (the wire value of SNMPv1) and the GetResponse tag 0xA2.
struct Response {
  int32_t requestId = 0;
  std::vector<Var> vars;
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  int32_t version = 0;
  std::string community = "public";
  uint8_t pdu = 0xA2;
};

inline Bytes Encode(const Response &r) {
  Bytes list;
  for (const Var &v : r.vars)
    list = Cat({list, Tlv(0x30, Cat({Tlv(0x06, OidContent(v.oid)), Tlv(v.tag, v.content)}))});
  const Bytes pdu = Cat({Tlv(0x02, IntContent(r.requestId)), Tlv(0x02, IntContent(r.errorStatus)),
                         Tlv(0x02, IntContent(r.errorIndex)), Tlv(0x30, list)});
  return Tlv(0x30,
             Cat({Tlv(0x02, IntContent(r.version)), Tlv(0x04, TextBytes(r.community)), Tlv(r.pdu, pdu)}));
}

// The request-id of an SNMPv1 request as the codec writes it (short or
// long length forms), or nothing when the bytes are not such a request.
inline std::optional<int32_t> RequestIdOf(const Bytes &msg) {
  size_t pos = 0;
  // Reads one tag and length and leaves pos on the content. The caller then either goes on
  // reading, which enters a constructed element, or adds len to skip it. It fails when the content
  // would run past the end of msg.
  const auto header = [&](uint8_t &tag, size_t &len) -> bool {
    if (pos + 2 > msg.size()) return false;
    tag = msg[pos++];
    len = msg[pos++];
    if (len & 0x80) {
      const size_t n = len & 0x7F;
      // A count of zero is the indefinite form, which SNMP does not use; more than two length
      // bytes are refused as well.
      if (n == 0 || n > 2 || pos + n > msg.size()) return false;
      len = 0;
      for (size_t i = 0; i < n; ++i) len = (len << 8) | msg[pos++];
    }
    return pos + len <= msg.size();
  };
  uint8_t tag = 0;
  size_t len = 0;
  if (!header(tag, len) || tag != 0x30) return std::nullopt;
  if (!header(tag, len) || tag != 0x02) return std::nullopt;
  pos += len;
  if (!header(tag, len) || tag != 0x04) return std::nullopt;
  pos += len;
  // The high half of the tag is enough here, so get, get-next and set requests all pass.
  if (!header(tag, len) || (tag & 0xF0) != 0xA0) return std::nullopt;
  if (!header(tag, len) || tag != 0x02 || len == 0 || len > 4 || pos + len > msg.size()) return std::nullopt;
  // Starting from all ones keeps the sign of a short negative id: content FF gives 0xFFFFFFFF,
  // which is -1, while 00 80 gives 128.
  uint32_t value = (msg[pos] & 0x80) ? 0xFFFFFFFFu : 0u;
  for (size_t i = 0; i < len; ++i) value = (value << 8) | msg[pos + i];
  return static_cast<int32_t>(value);
}

}  // namespace snmp_test
