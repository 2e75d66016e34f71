// The spooler's printer ports on Windows (EnumPortsW). A Standard TCP/IP
// port is given as the device URI a print queue would have for it:
// socket://HOST:PORT for a raw port, lpd://HOST/QUEUE for an LPR one, read
// from its port monitor through XcvDataW("GetConfigInfo"). Other ports
// (LPT1:, FILE:, USB001 ...) have no URI.
#include <platform/printer_ports.h>

#include <windows.h>

#include <winspool.h>

#include <vector>

#include "wide_text.h"

namespace platform {
namespace {

// The configuration of a Standard TCP/IP port, laid out as its port
// monitor gives it (PORT_DATA_1 of tcpxcv.h, which mingw lacks).
struct TcpPortData {
  wchar_t sztPortName[64];
  DWORD dwVersion;
  DWORD dwProtocol;  // 1 raw, 2 LPR
  DWORD cbSize;
  DWORD dwReserved;
  wchar_t sztHostAddress[49];
  wchar_t sztSNMPCommunity[33];
  DWORD dwDoubleSpool;
  wchar_t sztQueue[33];
  wchar_t sztIPAddress[16];
  BYTE Reserved[540];
  DWORD dwPortNumber;
  DWORD dwSNMPEnabled;
  DWORD dwSNMPDevIndex;
};

// What "GetConfigInfo" is asked with (CONFIG_INFO_DATA_1 of tcpxcv.h): the
// version of the PORT_DATA_1 wanted. The monitor refuses the command
// without it (ERROR_INVALID_DATA) or with another version
// (ERROR_INVALID_LEVEL).
struct TcpConfigRequest {
  BYTE Reserved[128];
  DWORD dwVersion;
};

constexpr DWORD kProtocolRaw = 1;
constexpr DWORD kProtocolLpr = 2;

// A printer handle of the spooler, closed in the destructor.
class SpoolerHandle {
 public:
  SpoolerHandle() = default;
  ~SpoolerHandle() {
    if (m_h) ClosePrinter(m_h);
  }
  SpoolerHandle(const SpoolerHandle &) = delete;
  SpoolerHandle &operator=(const SpoolerHandle &) = delete;
  HANDLE Get() const { return m_h; }
  HANDLE *Out() { return &m_h; }

 private:
  HANDLE m_h = nullptr;
};

// The text of a fixed field, up to its first NUL.
std::string FieldText(const wchar_t *field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n] != L'\0') ++n;
  return win32::Narrow(std::wstring_view(field, n));
}

// The URI of a Standard TCP/IP port, or empty when the port is of another
// monitor or its configuration cannot be read.
std::string TcpPortUri(const wchar_t *portName) {
  std::wstring xcvName = L",XcvPort ";
  xcvName += portName;
  PRINTER_DEFAULTSW defaults{};
  defaults.DesiredAccess = SERVER_ACCESS_ADMINISTER;
  SpoolerHandle xcv;
  if (!OpenPrinterW(xcvName.data(), xcv.Out(), &defaults)) {
    defaults.DesiredAccess = 0;
    if (!OpenPrinterW(xcvName.data(), xcv.Out(), &defaults)) return std::string();
  }
  TcpConfigRequest request{};
  request.dwVersion = 1;
  TcpPortData data{};
  DWORD needed = 0;
  DWORD status = 0;
  if (!XcvDataW(xcv.Get(), L"GetConfigInfo", reinterpret_cast<BYTE *>(&request), sizeof request,
                reinterpret_cast<BYTE *>(&data), sizeof data, &needed, &status) ||
      status != ERROR_SUCCESS) {
    return std::string();
  }
  std::string host = FieldText(data.sztHostAddress, 49);
  if (host.empty()) return std::string();
  // An IPv6 address is a literal in brackets in a URI.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  if (data.dwProtocol == kProtocolRaw) return "socket://" + host + ":" + std::to_string(data.dwPortNumber);
  if (data.dwProtocol == kProtocolLpr) return "lpd://" + host + "/" + FieldText(data.sztQueue, 33);
  return std::string();
}

}  // namespace

std::string PrintSystemUnavailableText() {
  return "the print spooler does not answer (the Print Spooler service must be running)";
}

bool ListPrinterQueues(std::vector<PrinterQueue> &queues) {
  queues.clear();
  DWORD needed = 0;
  DWORD count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return GetLastError() == ERROR_INSUFFICIENT_BUFFER || GetLastError() == ERROR_SUCCESS;
  std::vector<BYTE> buffer;
  // A port added between the size query and the listing makes the listing
  // larger than the size asked for; the spooler then says how much it
  // needs now, so a few more tries follow it.
  bool listed = false;
  for (int attempt = 0; attempt < 4 && !listed; ++attempt) {
    buffer.assign(needed, 0);
    listed = EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count) != FALSE;
    if (!listed && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  }
  if (!listed) return false;
  const auto *ports = reinterpret_cast<const PORT_INFO_2W *>(buffer.data());
  for (DWORD i = 0; i < count && queues.size() < kMaxPrinterQueues; ++i) {
    if (!ports[i].pPortName) continue;
    PrinterQueue queue;
    queue.strName = win32::Narrow(ports[i].pPortName);
    queue.strDeviceUri = TcpPortUri(ports[i].pPortName);
    queues.push_back(std::move(queue));
  }
  return true;
}

}  // namespace platform
