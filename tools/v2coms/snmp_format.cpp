// The output forms of the snmp verb: net-snmp's variable lines (numeric
// OIDs, no MIBs) and JSON.
#include "snmp_format.h"

#include "output_json.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace v2coms_tool {

namespace {

// net-snmp prints hex strings in lines of this many bytes.
constexpr size_t kHexBytesPerLine = 16;

// TimeTicks count hundredths of a second.
constexpr uint32_t kTicksPerSecond = 100;
constexpr uint32_t kSecondsPerDay = 86400;

// isprint() or isspace() in the C locale: what net-snmp shows as text.
bool IsTextByte(unsigned char byte) {
  // The second range runs from tab to carriage return. A zero byte or one above 0x7E fails, so
  // accented UTF-8 text is shown as hex.
  return (byte >= 0x20 && byte <= 0x7E) || (byte >= 0x09 && byte <= 0x0D);
}

// One byte outside the text range makes the whole value binary; an empty value counts as text.
bool IsText(const std::string &bytes) {
  for (char c : bytes) {
    if (!IsTextByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "00 AA FF " with a line end after every 16 bytes but the last.
std::string HexLines(const std::string &bytes) {
  std::string out;
  char piece[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The line end goes in front of bytes 16, 32 and so on, so a value of exactly 16 bytes stays
    // on one line with no line end after it.
    if (i > 0 && i % kHexBytesPerLine == 0) out.push_back('\n');
    // Two digits, the space and the closing zero fill piece exactly. Without the cast a byte such
    // as 0xFF could be sign-extended and print as FFFFFFFF.
    std::snprintf(piece, sizeof(piece), "%02X ", static_cast<unsigned char>(bytes[i]));
    out += piece;
  }
  return out;
}

// Only quotes and backslashes are escaped. Tabs and line ends go out as they are, so one value can
// cover several output lines.
std::string QuotedText(const std::string &bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// net-snmp's readable form of TimeTicks: "1 day, 0:00:00.01", or with q
// "1:0:00:00.01".
std::string Uptime(uint64_t ticks, bool quick) {
  // For 12345678 ticks this leaves 78 hundredths and 123456 seconds, that is 1 day and 37056
  // seconds: "1 day, 10:17:36.78".
  const uint64_t centiseconds = ticks % kTicksPerSecond;
  uint64_t seconds = ticks / kTicksPerSecond;
  const uint64_t days = seconds / kSecondsPerDay;
  seconds %= kSecondsPerDay;
  const uint64_t hours = seconds / 3600;
  const uint64_t minutes = seconds % 3600 / 60;
  // Must come after hours and minutes, which are taken from the seconds of the whole day.
  seconds %= 60;
  char text[80];
  // The quick form keeps a zero day count, the long form leaves it out: 500 ticks give
  // "0:0:00:05.00" and "0:00:05.00".
  if (quick) {
    std::snprintf(text, sizeof(text), "%" PRIu64 ":%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%02" PRIu64, days,
                  hours, minutes, seconds, centiseconds);
  } else if (days == 0) {
    std::snprintf(text, sizeof(text), "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%02" PRIu64, hours, minutes,
                  seconds, centiseconds);
  } else {
    std::snprintf(text, sizeof(text), "%" PRIu64 " day%s, %" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%02" PRIu64,
                  days, days == 1 ? "" : "s", hours, minutes, seconds, centiseconds);
  }
  return text;
}

std::string OctetString(const std::string &bytes, const OutputStyle &style) {
  // Tested first because IsText accepts an empty value, which would then get the STRING label; it
  // is shown as bare quotes in both styles.
  if (bytes.empty()) return "\"\"";
  if (!IsText(bytes)) {
    return style.bQuick ? "\"" + HexLines(bytes) + "\"" : "Hex-STRING: " + HexLines(bytes);
  }
  return (style.bQuick ? "" : "STRING: ") + QuotedText(bytes);
}

// The bits set in a BITS value, numbered from the top bit of the first
// byte: "0 3 9 ".
std::string BitNumbers(const std::string &bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      // The mask moves down from the top bit: 0x90 in byte 0 gives 0 and 3, and 0x40 in byte 1
      // gives 1 * 8 + 1 = 9.
      if (static_cast<unsigned char>(bytes[i]) & (0x80u >> bit)) out += std::to_string(i * 8 + bit) + " ";
    }
  }
  return out;
}

// For types whose quick form only loses its label. Octet strings, BITS and TimeTicks change in
// other ways too and build their own text.
std::string Labelled(const char *label, const std::string &text, const OutputStyle &style) {
  return style.bQuick ? text : std::string(label) + text;
}

const char *JsonTypeName(const SnmpValue &value) {
  switch (value.tag) {
    case kBerInteger:
      return "INTEGER";
    case kBerOctetString:
      // The same test as in JsonValue, and the two must stay in step: the type tells a reader
      // whether the value is text or hex words.
      return IsText(value.bytes) ? "STRING" : "Hex-STRING";
    case kBerBitString:
      return "BITS";
    case kBerNull:
      return "NULL";
    case kBerObjectId:
      return "OID";
    case kBerIpAddress:
      return "IpAddress";
    case kBerCounter32:
      return "Counter32";
    case kBerGauge32:
      return "Gauge32";
    case kBerTimeTicks:
      return "Timeticks";
    case kBerOpaque:
      return "OPAQUE";
    case kBerNsapAddress:
      return "NsapAddress";
    case kBerCounter64:
      return "Counter64";
    case kBerUInteger32:
      return "UInteger32";
    case kBerNoSuchObject:
      return "noSuchObject";
    case kBerNoSuchInstance:
      return "noSuchInstance";
    case kBerEndOfMibView:
      return "endOfMibView";
    default:
      return "unknown";
  }
}

// Hex bytes for JSON: "00 AA FF", on one line.
std::string HexWords(const std::string &bytes) {
  std::string out;
  char piece[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The space belongs to the bytes after the first, so none is left at the end.
    std::snprintf(piece, sizeof(piece), i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(bytes[i]));
    out += piece;
  }
  return out;
}

// Writes the value alone, so the caller must have written its key just before. NULL, the three
// exceptions and unknown tags all become null, and only the type name tells them apart.
void JsonValue(JsonWriter &json, const SnmpValue &value) {
  switch (value.tag) {
    case kBerInteger:
    case kBerCounter32:
    case kBerGauge32:
    case kBerTimeTicks:
    case kBerUInteger32:
      json.Number(value.number);
      return;
    case kBerCounter64:
      // JSON readers keep 64-bit signed numbers; larger counts are text.
      if (value.counter64 <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        json.Number(static_cast<int64_t>(value.counter64));
      } else {
        // 9223372036854775807 is still written as a number; one more and the count becomes a
        // string.
        json.String(std::to_string(value.counter64));
      }
      return;
    case kBerOctetString:
      json.String(IsText(value.bytes) ? value.bytes : HexWords(value.bytes));
      return;
    case kBerBitString:
    case kBerOpaque:
    case kBerNsapAddress:
      json.String(HexWords(value.bytes));
      return;
    case kBerObjectId:
      json.String(OidText(value.arcs, false));
      return;
    case kBerIpAddress:
      // The quick style is what drops the label and leaves the bare dotted address; FormatValue
      // does not look at the value-only flag.
      json.String(FormatValue(value, OutputStyle{true, true}));
      return;
    default:
      json.Null();
      return;
  }
}

}  // namespace

// Letters can be combined, as in "qv", and only switch flags on. The letter n is accepted without
// effect, since OIDs are printed as numbers anyway. When a letter is refused, those before it have
// already changed style.
bool ParseOutputLetters(const std::string &letters, OutputStyle &style, std::string &why) {
  for (char letter : letters) {
    if (letter == 'q') {
      style.bQuick = true;
    } else if (letter == 'v') {
      style.bValueOnly = true;
    } else if (letter != 'n') {
      why = std::string("-O") + letter + " is not supported (-On, -Oq and -Ov are)";
      return false;
    }
  }
  return true;
}

// The arcs 1, 3, 6 give ".1.3.6" with the leading dot and "1.3.6" without; no arcs give an empty
// text in both cases.
std::string OidText(const OidArcs &arcs, bool leadingDot) {
  std::string text;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i > 0 || leadingDot) text.push_back('.');
    text += std::to_string(arcs[i]);
  }
  return text;
}

// These tags take the place of a value inside an answer that otherwise succeeded, so they have to
// be looked for variable by variable.
bool IsException(const SnmpValue &value) {
  return value.tag == kBerNoSuchObject || value.tag == kBerNoSuchInstance || value.tag == kBerEndOfMibView;
}

std::string FormatValue(const SnmpValue &value, const OutputStyle &style) {
  switch (value.tag) {
    case kBerInteger:
      return Labelled("INTEGER: ", std::to_string(value.number), style);
    case kBerOctetString:
      return OctetString(value.bytes, style);
    case kBerNull:
      return "NULL";
    case kBerObjectId:
      return Labelled("OID: ", OidText(value.arcs), style);
    case kBerIpAddress: {
      // Read as unsigned so that a byte of 192 prints as 192, not as a negative char widened to a
      // huge number.
      const auto *ip = reinterpret_cast<const unsigned char *>(value.bytes.data());
      char text[20];
      std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
      return Labelled("IpAddress: ", text, style);
    }
    case kBerCounter32:
      return Labelled("Counter32: ", std::to_string(value.number), style);
    case kBerGauge32:
      return Labelled("Gauge32: ", std::to_string(value.number), style);
    case kBerTimeTicks: {
      const uint64_t ticks = static_cast<uint64_t>(value.number);
      // The long form shows the raw count as well: 500 ticks give "Timeticks: (500) 0:00:05.00".
      const std::string prefix = style.bQuick ? "" : "Timeticks: (" + std::to_string(ticks) + ") ";
      return prefix + Uptime(ticks, style.bQuick);
    }
    case kBerUInteger32:
      // net-snmp gives this type no label.
      return std::to_string(value.number);
    case kBerCounter64:
      return Labelled("Counter64: ", std::to_string(value.counter64), style);
    case kBerOpaque:
      return Labelled("OPAQUE: ", HexLines(value.bytes), style);
    case kBerNsapAddress:
      return Labelled("NsapAddress: ", HexLines(value.bytes), style);
    case kBerBitString:
      // The space HexLines leaves after its last byte separates the hex from the bit numbers:
      // bytes 90 40 give "BITS: 90 40 0 3 9 ".
      return style.bQuick ? "\"" + HexLines(value.bytes) + "\""
                          : "BITS: " + HexLines(value.bytes) + BitNumbers(value.bytes);
    case kBerNoSuchObject:
      return "No Such Object available on this agent at this OID";
    case kBerNoSuchInstance:
      return "No Such Instance currently exists at this OID";
    case kBerEndOfMibView:
      return "No more variables left in this MIB View (It is past the end of the MIB tree)";
    default:
      return "Variable has bad type";
  }
}

std::string FormatVariable(const VarBind &variable, const OutputStyle &style) {
  const std::string value = FormatValue(variable.value, style);
  // Value-only drops the OID and the separator but not the type label, which goes only with the
  // quick style.
  if (style.bValueOnly) return value;
  return OidText(variable.name) + (style.bQuick ? " " : " = ") + value;
}

std::string JsonArray(const std::vector<VarBind> &variables) {
  JsonWriter json;
  json.BeginArray();
  for (const VarBind &v : variables) {
    json.BeginObject().Key("oid").String(OidText(v.name, false)).Key("type").String(JsonTypeName(v.value));
    json.Key("value");
    JsonValue(json, v.value);
    json.EndObject();
  }
  json.EndArray();
  return json.Text();
}

}  // namespace v2coms_tool
