// The printer queues of CUPS (libcups, loaded on the first listing: one
// CUPS-Get-Printers request on a connection of our own).
#include <platform/printer_ports.h>

#include <platform/process_environment.h>

#include "cups_api.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// Only libcups makes these objects, so libcups is loaded when they end.
struct HttpCloser {
  void operator()(http_t *http) const { Cups().httpClose(http); }
};
struct IppDeleter {
  void operator()(ipp_t *ipp) const { Cups().ippDelete(ipp); }
};
using UniqueHttp = std::unique_ptr<http_t, HttpCloser>;
using UniqueIpp = std::unique_ptr<ipp_t, IppDeleter>;

// The server to connect to, as libcups reads it: CUPS_SERVER (read on every
// call, so a process may switch servers), else the client configuration.
// A leading '/' names a Unix-domain socket. "host:port" and "[v6]:port"
// give the port; a "/version=..." suffix is dropped.
void ServerAndPort(const CupsApi &cups, std::string &host, int &port) {
  std::string server = EnvironmentValue("CUPS_SERVER").value_or(std::string());
  if (server.empty()) server = cups.cupsServer();
  port = cups.ippPort();
  if (!server.empty() && server[0] == '/') {
    host = server;
    return;
  }
  const size_t slash = server.find('/');
  if (slash != std::string::npos) server.resize(slash);
  const size_t colon = server.rfind(':');
  const size_t bracket = server.rfind(']');
  const bool hasPort =
      colon != std::string::npos &&
      (server[0] == '[' ? bracket != std::string::npos && colon > bracket : server.find(':') == colon);
  if (hasPort) {
    const std::string portText = server.substr(colon + 1);
    char *end = nullptr;
    const long value = std::strtol(portText.c_str(), &end, 10);
    if (!portText.empty() && end != nullptr && *end == '\0' && value > 0 && value < 65536)
      port = static_cast<int>(value);
    server.resize(colon);
  }
  if (server.size() >= 2 && server.front() == '[' && server.back() == ']')
    server = server.substr(1, server.size() - 2);
  host = server;
}

}  // namespace

std::string PrintSystemUnavailableText() {
  return "the print system (CUPS) does not answer (CUPS_SERVER or its client configuration names the server)";
}

bool ListPrinterQueues(std::vector<PrinterQueue> &queues) {
  queues.clear();
  const CupsApi *cups = CupsOrNull();
  if (cups == nullptr) return false;
  std::string host;
  int port = 0;
  ServerAndPort(*cups, host, port);
  if (host.empty()) return false;
  UniqueHttp http(cups->httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cups->cupsEncryption(), 1,
                                     kPrinterQueueTimeoutMs, nullptr));
  if (!http) return false;
  // With no time-out callback an exchange that stalls longer than this
  // fails instead of waiting for ever.
  cups->httpSetTimeout(http.get(), kPrinterQueueTimeoutMs / 1000.0, nullptr, nullptr);

  ipp_t *request = cups->ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  if (request == nullptr) return false;
  static const char *const kAttributes[] = {"printer-name", "device-uri"};
  cups->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                      kAttributes);
  // cupsDoRequest frees the request.
  UniqueIpp response(cups->cupsDoRequest(http.get(), request, "/"));
  if (!response) return false;
  const ipp_status_t status = cups->ippGetStatusCode(response.get());
  // "No printers" is an answer, not a failure of the server.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return true;
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) return false;

  // The response holds one printer group per queue; attributes of
  // different groups are separated by a separator (a null name).
  PrinterQueue current;
  bool inPrinter = false;
  auto flush = [&] {
    if (inPrinter && !current.strName.empty() && queues.size() < kMaxPrinterQueues) queues.push_back(current);
    current = PrinterQueue{};
    inPrinter = false;
  };
  for (ipp_attribute_t *attr = cups->ippFirstAttribute(response.get()); attr != nullptr;
       attr = cups->ippNextAttribute(response.get())) {
    if (cups->ippGetGroupTag(attr) != IPP_TAG_PRINTER) {
      flush();
      continue;
    }
    const char *name = cups->ippGetName(attr);
    if (name == nullptr) {
      flush();
      continue;
    }
    inPrinter = true;
    const char *value = cups->ippGetString(attr, 0, nullptr);
    if (value == nullptr) continue;
    if (std::strcmp(name, "printer-name") == 0 && cups->ippGetValueTag(attr) == IPP_TAG_NAME)
      current.strName = value;
    if (std::strcmp(name, "device-uri") == 0 && cups->ippGetValueTag(attr) == IPP_TAG_URI)
      current.strDeviceUri = value;
  }
  flush();
  return true;
}

}  // namespace platform
