// tcpmon.dll for the port tests under wine: a stand-in for the Standard
// TCP/IP Port monitor of Windows, which wine does not have. The spooler
// loads it through InitializePrintMonitor2; it lists the ports of its
// registry key (fake_tcpmon_registry.h) through EnumPorts and answers the
// transceive interface (XcvOpenPort, XcvDataPort, XcvClosePort) with the
// commands and structures of the Windows monitor: "GetConfigInfo" takes a
// CONFIG_INFO_DATA_1 and fills a PORT_DATA_1 (tcpxcv.h, which mingw lacks,
// so both are declared here with their documented layout), "MonitorUI"
// names the monitor's user-interface DLL. It prints nothing: the port
// tests only read ports. Its key is read through HKLM by its path, not
// through MONITORINIT's registry functions, which wine's spooler leaves
// unimplemented.
#include "fake_tcpmon_registry.h"

#include <windows.h>

#include <winspool.h>

#include <winsplp.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// tcpxcv.h's sizes of the text fields, in characters with the NUL.
constexpr size_t kMaxPortNameLen = 64;
constexpr size_t kMaxNetworkNameLen = 49;
constexpr size_t kMaxSnmpCommunityLen = 33;
constexpr size_t kMaxQueueNameLen = 33;
constexpr size_t kMaxIpAddressLen = 16;

// PORT_DATA_1: the configuration of a port, as "GetConfigInfo" gives it.
struct PortData1 {
  WCHAR sztPortName[kMaxPortNameLen];
  DWORD dwVersion;
  DWORD dwProtocol;
  DWORD cbSize;
  DWORD dwReserved;
  WCHAR sztHostAddress[kMaxNetworkNameLen];
  WCHAR sztSNMPCommunity[kMaxSnmpCommunityLen];
  DWORD dwDoubleSpool;
  WCHAR sztQueue[kMaxQueueNameLen];
  WCHAR sztIPAddress[kMaxIpAddressLen];
  BYTE Reserved[540];
  DWORD dwPortNumber;
  DWORD dwSNMPEnabled;
  DWORD dwSNMPDevIndex;
};
static_assert(offsetof(PortData1, dwProtocol) == 132);
static_assert(offsetof(PortData1, sztHostAddress) == 144);
static_assert(offsetof(PortData1, sztQueue) == 312);
static_assert(offsetof(PortData1, dwPortNumber) == 952);
static_assert(sizeof(PortData1) == 964);

// CONFIG_INFO_DATA_1: what "GetConfigInfo" is asked with.
struct ConfigInfoData1 {
  BYTE Reserved[128];
  DWORD dwVersion;  // of the PORT_DATA_1 wanted: 1
};
static_assert(sizeof(ConfigInfoData1) == 132);

// The monitor as the port list names it, and its ports' description,
// which is also the monitor's registered name.
constexpr wchar_t kMonitorName[] = L"TCPMON.DLL";
constexpr wchar_t kPortDescription[] = L"Standard TCP/IP Port";
constexpr wchar_t kMonitorUiDll[] = L"tcpmonui.dll";

// One port of the registry key.
struct Port {
  std::wstring strName;
  DWORD uProtocol = 0;
  DWORD uVersion = 1;
  std::wstring strHostName;
  std::wstring strIpAddress;
  DWORD uPortNumber = 0;
  std::wstring strQueue;
  std::wstring strCommunity;
  DWORD uSnmpEnabled = 0;
  DWORD uSnmpIndex = 0;
  DWORD uDoubleSpool = 0;
};

std::wstring PortKey(const std::wstring &name) {
  return std::wstring(fake_tcpmon::kPortsKey) + L"\\" + name;
}

std::wstring TextValue(const std::wstring &key, const wchar_t *value) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(WCHAR)) {
    return std::wstring();
  }
  std::wstring text(size / sizeof(WCHAR), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

DWORD NumberValue(const std::wstring &key, const wchar_t *value, DWORD fallback) {
  DWORD number = 0;
  DWORD size = sizeof number;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_DWORD, nullptr, &number, &size) !=
      ERROR_SUCCESS) {
    return fallback;
  }
  return number;
}

// The port called name, or false when the key has no such port.
bool ReadPort(const std::wstring &name, Port &port) {
  const std::wstring key = PortKey(name);
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  port.strName = name;
  port.uProtocol = NumberValue(key, fake_tcpmon::kProtocol, 0);
  port.uVersion = NumberValue(key, fake_tcpmon::kVersion, 1);
  port.strHostName = TextValue(key, fake_tcpmon::kHostName);
  port.strIpAddress = TextValue(key, fake_tcpmon::kIpAddress);
  port.uPortNumber = NumberValue(key, fake_tcpmon::kPortNumber, 0);
  port.strQueue = TextValue(key, fake_tcpmon::kQueue);
  port.strCommunity = TextValue(key, fake_tcpmon::kSnmpCommunity);
  port.uSnmpEnabled = NumberValue(key, fake_tcpmon::kSnmpEnabled, 0);
  port.uSnmpIndex = NumberValue(key, fake_tcpmon::kSnmpIndex, 0);
  port.uDoubleSpool = NumberValue(key, fake_tcpmon::kDoubleSpool, 0);
  return true;
}

// The names of the ports, in the registry's order; none when the key is
// missing.
std::vector<std::wstring> PortNames() {
  std::vector<std::wstring> names;
  HKEY ports = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, fake_tcpmon::kPortsKey, 0, KEY_READ, &ports) != ERROR_SUCCESS) {
    return names;
  }
  // A registry key name has at most 255 characters.
  constexpr DWORD kMaxKeyName = 256;
  constexpr DWORD kMaxPorts = 4096;
  for (DWORD i = 0; i < kMaxPorts; ++i) {
    WCHAR name[kMaxKeyName];
    DWORD length = kMaxKeyName;
    if (RegEnumKeyExW(ports, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(ports);
  return names;
}

// Copies text into a fixed field of capacity characters, cut to leave
// room for the NUL.
void CopyField(WCHAR *field, size_t capacity, const std::wstring &text) {
  const size_t n = text.size() < capacity ? text.size() : capacity - 1;
  std::memcpy(field, text.data(), n * sizeof(WCHAR));
  field[n] = L'\0';
}

// The port's configuration as the Windows monitor gives it: the host
// address is the name the port was made with, else its IP address.
PortData1 ConfigOf(const Port &port) {
  PortData1 data{};
  CopyField(data.sztPortName, kMaxPortNameLen, port.strName);
  data.dwVersion = port.uVersion;
  data.dwProtocol = port.uProtocol;
  data.cbSize = sizeof(PortData1);
  CopyField(data.sztHostAddress, kMaxNetworkNameLen,
            port.strHostName.empty() ? port.strIpAddress : port.strHostName);
  CopyField(data.sztSNMPCommunity, kMaxSnmpCommunityLen, port.strCommunity);
  data.dwDoubleSpool = port.uDoubleSpool;
  CopyField(data.sztQueue, kMaxQueueNameLen, port.strQueue);
  CopyField(data.sztIPAddress, kMaxIpAddressLen, port.strIpAddress);
  data.dwPortNumber = port.uPortNumber;
  data.dwSNMPEnabled = port.uSnmpEnabled;
  data.dwSNMPDevIndex = port.uSnmpIndex;
  return data;
}

// ---------------------------------------------------------------------------
// EnumPorts: PORT_INFO_1W or PORT_INFO_2W entries, their texts after them.

size_t TextBytes(const wchar_t *text) {
  return (wcslen(text) + 1) * sizeof(WCHAR);
}

WCHAR *PlaceText(BYTE *&cursor, const wchar_t *text) {
  const size_t bytes = TextBytes(text);
  std::memcpy(cursor, text, bytes);
  WCHAR *placed = reinterpret_cast<WCHAR *>(cursor);
  cursor += bytes;
  return placed;
}

BOOL WINAPI EnumPorts(HANDLE, LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed,
                      LPDWORD returned) {
  if (needed == nullptr || returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = 0;
  *returned = 0;
  if (name != nullptr && name[0] != L'\0') {
    SetLastError(ERROR_INVALID_NAME);  // the local machine only
    return FALSE;
  }
  if (level != 1 && level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const std::vector<std::wstring> names = PortNames();
  const size_t entry = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  size_t total = entry * names.size();
  for (const std::wstring &portName : names) {
    total += TextBytes(portName.c_str());
    if (level == 2) total += TextBytes(kMonitorName) + TextBytes(kPortDescription);
  }
  *needed = static_cast<DWORD>(total);
  if (ports == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE *texts = ports + entry * names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    if (level == 1) {
      reinterpret_cast<PORT_INFO_1W *>(ports)[i].pName = PlaceText(texts, names[i].c_str());
      continue;
    }
    PORT_INFO_2W &info = reinterpret_cast<PORT_INFO_2W *>(ports)[i];
    info.pPortName = PlaceText(texts, names[i].c_str());
    info.pMonitorName = PlaceText(texts, kMonitorName);
    info.pDescription = PlaceText(texts, kPortDescription);
    info.fPortType = PORT_TYPE_WRITE | PORT_TYPE_NET_ATTACHED;
    info.Reserved = 0;
  }
  *returned = static_cast<DWORD>(names.size());
  return TRUE;
}

// ---------------------------------------------------------------------------
// The transceive interface.

// What an Xcv handle was opened on: one port, or the monitor itself.
struct XcvHandle {
  std::wstring strPort;  // empty for the monitor
};

BOOL WINAPI XcvOpenPort(HANDLE, LPCWSTR object, ACCESS_MASK, PHANDLE xcv) {
  if (xcv == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *xcv = nullptr;
  auto handle = std::make_unique<XcvHandle>();
  // The spooler names the port of ",XcvPort NAME", or the monitor (or
  // nothing) for ",XcvMonitor NAME".
  const std::wstring name = object != nullptr ? object : L"";
  Port port;
  if (!name.empty() && name != kPortDescription) {
    if (!ReadPort(name, port)) {
      SetLastError(ERROR_UNKNOWN_PORT);
      return FALSE;
    }
    handle->strPort = name;
  }
  *xcv = handle.release();
  return TRUE;
}

DWORD GetConfigInfo(const XcvHandle &xcv, const BYTE *input, DWORD inputSize, BYTE *output, DWORD outputSize,
                    DWORD *needed) {
  if (input == nullptr || inputSize < sizeof(ConfigInfoData1)) return ERROR_INVALID_DATA;
  ConfigInfoData1 request;
  std::memcpy(&request, input, sizeof request);
  if (request.dwVersion != 1) return ERROR_INVALID_LEVEL;
  if (xcv.strPort.empty()) return ERROR_INVALID_PARAMETER;
  *needed = sizeof(PortData1);
  if (output == nullptr || outputSize < sizeof(PortData1)) return ERROR_INSUFFICIENT_BUFFER;
  Port port;
  if (!ReadPort(xcv.strPort, port)) return ERROR_UNKNOWN_PORT;  // removed since it was opened
  const PortData1 data = ConfigOf(port);
  std::memcpy(output, &data, sizeof data);
  return ERROR_SUCCESS;
}

DWORD MonitorUi(BYTE *output, DWORD outputSize, DWORD *needed) {
  *needed = static_cast<DWORD>(TextBytes(kMonitorUiDll));
  if (output == nullptr || outputSize < *needed) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(output, kMonitorUiDll, *needed);
  return ERROR_SUCCESS;
}

DWORD WINAPI XcvDataPort(HANDLE xcv, LPCWSTR command, PBYTE input, DWORD inputSize, PBYTE output,
                         DWORD outputSize, PDWORD needed) {
  if (xcv == nullptr || command == nullptr || needed == nullptr) return ERROR_INVALID_PARAMETER;
  *needed = 0;
  const auto &handle = *static_cast<const XcvHandle *>(xcv);
  if (wcscmp(command, L"GetConfigInfo") == 0)
    return GetConfigInfo(handle, input, inputSize, output, outputSize, needed);
  if (wcscmp(command, L"MonitorUI") == 0) return MonitorUi(output, outputSize, needed);
  return ERROR_INVALID_PARAMETER;
}

BOOL WINAPI XcvClosePort(HANDLE xcv) {
  std::unique_ptr<XcvHandle> closed(static_cast<XcvHandle *>(xcv));
  return TRUE;
}

VOID WINAPI Shutdown(HANDLE) {}

MONITOR2 MonitorTable() {
  MONITOR2 table{};
  table.cbSize = sizeof(MONITOR2);
  table.pfnEnumPorts = EnumPorts;
  table.pfnXcvOpenPort = XcvOpenPort;
  table.pfnXcvDataPort = XcvDataPort;
  table.pfnXcvClosePort = XcvClosePort;
  table.pfnShutdown = Shutdown;
  return table;
}

}  // namespace

// The spooler's entry point: the monitor's function table, which lives as
// long as the DLL. The monitor keeps no state of its own, so its handle is
// the table.
extern "C" __declspec(dllexport) LPMONITOR2 WINAPI
    InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  static MONITOR2 table = MonitorTable();
  if (init == nullptr || monitor == nullptr || init->cbSize < sizeof(MONITORINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *monitor = &table;
  return &table;
}
