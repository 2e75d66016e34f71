// The address-book request as the device expects it, byte for byte: the
// Content-Type of the POST and the multipart body around the 32-byte
// command packet. Header-only, so that the client's unit tests and the
// peer tests' device state it once.
#pragma once

#include <string>

namespace peers {

inline std::string AbookRequestContentType() {
  return "multipart/related; charset=utf-8; boundary=\"==VmrGKSGoodLifeBadFood==\"; "
         "type=\"application/xop+xml\"; "
         "start=\"<soap-env:Envelope>\"; start-info=\"application/soap+xml\"";
}

// The body up to the packet; namespaceHost names the vendor namespaces.
inline std::string AbookRequestBodyPrefix(const std::string &namespaceHost) {
  return "--==VmrGKSGoodLifeBadFood==\r\n"
         "Content-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"\r\n"
         "Content_Transfer-Encoding: binary\r\n"
         "Content-ID: <soap-env:Envelope>\r\n"
         "\r\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<soap-env:Envelope xmlns:soap-env=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" "
         "xmlns:xmime4=\"http://www.w3.org/2004/11/xmlmime\" "
         "xmlns:ns2=\"http://" +
         namespaceHost +
         "/2009/09/aio-svc/AioCmdBin\" "
         "xmlns:ns1=\"http://" +
         namespaceHost +
         "/2009/09/aio-svc\">"
         "<soap-env:Body><ns1:AioCmdBin><ns1:Data xmime4:contentType=\"application/octet-stream\">"
         "<xop:Include href=\"cid:id3\"/></ns1:Data></ns1:AioCmdBin></soap-env:Body></soap-env:Envelope>\r\n"
         "--==VmrGKSGoodLifeBadFood==\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Content-Transfer-Encoding: binary\r\n"
         "Content-ID: <id3>\r\n"
         "\r\n";
}

// The body after the packet.
inline std::string AbookRequestBodySuffix() {
  return "\r\n--==VmrGKSGoodLifeBadFood==--";
}

}  // namespace peers
