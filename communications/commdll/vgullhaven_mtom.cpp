// The address-book client's SOAP/MTOM exchange: the multipart/related
// request around a command packet, its post through VHttp, and the binary
// reply cut out of the device's multipart answer.
#include <v2coms/vgullhaven.h>

#include "vgullhaven_internal.h"

#include <v2coms/vhttp.h>
#include <v2util/vimorexception.h>

#include <platform/settings.h>

#include <cstring>
#include <string>

using namespace gullhaven;

namespace {

// A device vendor namespace host goes into an XML attribute: only the
// characters of a host name or address literal are taken.
bool IsUsableHost(const std::string &host) {
  if (host.empty() || host.size() > 255) return false;
  for (const char ch : host) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    ch == '.' || ch == '-' || ch == '_' || ch == ':' || ch == '[' || ch == ']';
    if (!ok) return false;
  }
  return true;
}

// The root element's start tag: the eight namespace prefixes in their order.
CVString EnvelopeStartTag(const CVString &vendorHost) {
  return CVString::Formatted(
      u"<soap-env:Envelope"
      u" xmlns:soap-env=\"http://www.w3.org/2003/05/soap-envelope\""
      u" xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
      u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      u" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      u" xmlns:xop=\"http://www.w3.org/2004/08/xop/include\""
      u" xmlns:xmime4=\"http://www.w3.org/2004/11/xmlmime\""
      u" xmlns:ns2=\"http://%s/2009/09/aio-svc/AioCmdBin\""
      u" xmlns:ns1=\"http://%s/2009/09/aio-svc\">",
      vendorHost.GetString(), vendorHost.GetString());
}

}  // namespace

bool VGullhaven::AppendString(ByteBuffer &buffer, const CVString &text, bool withNull) {
  const std::string bytes = text.GetAsMultiByte(kCodePageAnsi);
  if (!buffer.append(std::string_view(bytes))) return false;
  return !withNull || buffer.appendNullByte();
}

bool VGullhaven::AppendString(ByteBuffer &buffer, const WCHAR *text, bool withNull) {
  return AppendString(buffer, CVString(v2util::AsUtf16(text)), withNull);
}

int VGullhaven::FindSubBuffer(const ByteBuffer &buffer, const ByteBuffer &pattern, int start, bool backward) {
  const int64_t size = buffer.getDword();
  const int64_t length = pattern.getDword();
  if (start < 0 || start > size || length == 0 || length > size) return -1;
  const uint8_t *data = buffer.getLpbyte();
  const uint8_t *wanted = pattern.getLpbyte();
  // A 0 byte in the pattern stands for any byte.
  const auto matchesAt = [&](int64_t at) {
    for (int64_t i = 0; i < length; ++i) {
      if (wanted[i] != 0 && data[at + i] != wanted[i]) return false;
    }
    return true;
  };
  if (!backward) {
    for (int64_t at = start; at + length <= size; ++at) {
      if (matchesAt(at)) return static_cast<int>(at);
    }
    return -1;
  }
  for (int64_t at = start - length; at >= 0; --at) {
    if (matchesAt(at)) return static_cast<int>(at);
  }
  return -1;
}

int VGullhaven::FindSubBuffer(const ByteBuffer &buffer, const char *pattern, int start, bool backward) {
  if (pattern == nullptr) return -1;
  return FindSubBuffer(buffer, ByteBuffer(pattern, std::strlen(pattern)), start, backward);
}

int VGullhaven::FindSubBuffer(const ByteBuffer &buffer, const CVString &pattern, int start, bool backward) {
  const std::string bytes = pattern.GetAsMultiByte(kCodePageAnsi);
  return FindSubBuffer(buffer, ByteBuffer(bytes.data(), bytes.size()), start, backward);
}

CVString VGullhaven::RequestHeaders() {
  const CVString version = CVString::FromAnsi(platform::Settings::GetOr(platform::kSettingDriverVersion, ""));
  return CVString::Formatted(u"User-Agent: %s/%s\r\n%s%s%s", kProductName, version.GetString(),
                             u"Content-Type: multipart/related; charset=utf-8; boundary=\"", kBoundary,
                             u"\"; type=\"application/xop+xml\"; start=\"<soap-env:Envelope>\"; "
                             u"start-info=\"application/soap+xml\"");
}

bool VGullhaven::CreateRequestBody(ByteBuffer &packet, ByteBuffer &body) const {
  body.Empty();
  const std::string host =
      platform::Settings::GetOr(platform::kSettingAbookNamespaceHost, kDefaultNamespaceHost);
  if (!IsUsableHost(host)) return false;
  const CVString delimiter = CVString::Formatted(u"--%s", kBoundary);

  bool ok = AppendString(body, delimiter, false);
  ok = ok &&
       AppendString(body,
                    u"\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\""
                    u"\r\nContent_Transfer-Encoding: binary\r\nContent-ID: <soap-env:Envelope>\r\n",
                    false);
  ok = ok && AppendString(body, u"\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", false);
  ok = ok && AppendString(body, EnvelopeStartTag(CVString::FromAnsi(host)), false);
  ok = ok && AppendString(
                 body,
                 u"<soap-env:Body><ns1:AioCmdBin><ns1:Data xmime4:contentType=\"application/octet-stream\">"
                 u"<xop:Include href=\"cid:id3\"/></ns1:Data></ns1:AioCmdBin></soap-env:Body>"
                 u"</soap-env:Envelope>\r\n",
                 false);
  ok = ok && AppendString(body, delimiter, false);
  ok = ok && AppendString(body,
                          u"\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary"
                          u"\r\nContent-ID: <id3>\r\n\r\n",
                          false);
  ok = ok && body.append(packet);
  ok = ok && AppendString(body, CVString::Formatted(u"\r\n--%s--", kBoundary), false);
  if (!ok) body.Empty();
  return ok;
}

bool VGullhaven::PostDataToServer(ByteBuffer &packet, ByteBuffer &reply) {
  try {
    reply.Empty();
    if (packet.isEmpty()) return false;
    ByteBuffer body;
    if (!CreateRequestBody(packet, body)) return false;
    // A device answers with its records and little else; more than this is
    // not an address book.
    reply.setMaxBytes(kMaxReplyBytes);
    VHttp http(nullptr, kRequestTimeoutMs, nullptr);
    return http.PostToServer(m_strDeviceAddress, CVString(kServicePath), RequestHeaders(), body, reply,
                             nullptr, nullptr, false);
  } catch (...) {
    return false;
  }
}

bool VGullhaven::GetByteBufferFromResponse(ByteBuffer &reply, ByteBuffer &output) {
  output.Empty();
  if (reply.isEmpty()) return false;

  // The SOAP part's header; what comes before it is the boundary line.
  const int envelope = FindSubBuffer(reply, kReplyEnvelopeHeader, 0, false);
  if (envelope <= 0 || envelope > kMaxBoundaryLineBytes) return false;
  const ByteBuffer boundaryLine(reply.getLpbyte(), static_cast<size_t>(envelope));

  const int element = FindSubBuffer(reply, kReplyElement,
                                    envelope + static_cast<int>(std::strlen(kReplyEnvelopeHeader)), false);
  if (element <= 0) return false;
  const int include =
      FindSubBuffer(reply, kReplyInclude, element + static_cast<int>(std::strlen(kReplyElement)), false);
  if (include <= 0) return false;

  // The content id: always the four bytes after the marker.
  const int idAt = include + static_cast<int>(std::strlen(kReplyInclude));
  if (static_cast<int64_t>(idAt) + kContentIdChars > reply.getDword()) return false;
  const std::string contentId(reinterpret_cast<const char *>(reply.getLpbyte()) + idAt, kContentIdChars);
  // The id is text inside the reply; a 0 byte in it would end the header.
  if (contentId.find('\0') != std::string::npos) return false;
  ByteBuffer header;
  header.append(std::string_view("Content-Id: <"));
  header.append(std::string_view(contentId));
  header.append(std::string_view(">\r\n\r\n"));
  const int part = FindSubBuffer(reply, header, include + static_cast<int>(header.getDword()), false);
  if (part <= 0) return false;

  // The attachment runs to the last boundary; the byte just before that
  // boundary is not part of it.
  const int boundary = FindSubBuffer(reply, boundaryLine, static_cast<int>(reply.getDword()), true);
  if (boundary <= 0) return false;
  const int64_t first = static_cast<int64_t>(part) + header.getDword();
  const int64_t end = static_cast<int64_t>(boundary) - 1;  // one past the last byte kept
  if (first < end) output.appendLpbyte(reply.getLpbyte() + first, static_cast<size_t>(end - first));
  return !output.isEmpty();
}
