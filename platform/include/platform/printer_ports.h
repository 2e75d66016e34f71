// The host's printer queues as the print system (CUPS) knows them: each
// queue's name and device URI, and the host of a network device URI. This
// is what the library takes for the spooler's printer ports.
#pragma once

#include <platform/export.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PrinterQueue {
  std::string strName;       // the queue's name, as lpadmin -p gave it
  std::string strDeviceUri;  // its device URI; empty when the server gave none
};

// The server's queues, in the server's order (CUPS-Get-Printers asking for
// "printer-name" and "device-uri"). The server is the one libcups would
// use: CUPS_SERVER from the environment (a host, host:port, or the path of
// a Unix-domain socket), read on every call, else the client configuration.
// Connecting and the exchange are each bounded by kPrinterQueueTimeoutMs.
// False when the server cannot be reached or refuses the request; queues
// is then empty. At most kMaxPrinterQueues queues are returned.
inline constexpr int kPrinterQueueTimeoutMs = 5000;
inline constexpr size_t kMaxPrinterQueues = 4096;
V2PLATFORM_API bool ListPrinterQueues(std::vector<PrinterQueue> &queues);
// What a user is told when ListPrinterQueues fails: which print system did
// not answer, and what decides where it is.
V2PLATFORM_API std::string PrintSystemUnavailableText();

// The host of a network device URI: for socket://, lpd://, ipp://, ipps://,
// http:// and https:// (scheme in any case) the host part, without user
// information, port, path or query, and without the brackets of an IPv6
// literal (its zone "%25eth0" becomes "%eth0"). Empty for every other
// scheme, for a URI without a host, and for a URI longer than
// kMaxDeviceUriLength.
inline constexpr size_t kMaxDeviceUriLength = 1024;
V2PLATFORM_API std::string NetworkPortHost(std::string_view deviceUri);

}  // namespace platform
