// The stand-in monitor's port table in HKLM, through the registry calls.
#include "winports/support/monitor_ports.h"

#include "common/win32/windows_text.h"
#include "winports/fake_tcpmon_registry.h"

#include <windows.h>

namespace winports {

namespace {

// The size is in bytes and counts the NUL: "q" is stored as (1 + 1) * 2 = 4 bytes, and an empty
// text still makes a value of 2 bytes.
LSTATUS SetText(HKEY key, const wchar_t *name, const std::string &text) {
  const std::wstring wide = test_support::WideFromUtf8(text);
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

LSTATUS SetNumber(HKEY key, const wchar_t *name, DWORD number) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof number);
}

// Writes one port's key; the first failing call's status.
LSTATUS WritePort(const TcpPort &port) {
  const std::wstring path =
      std::wstring(fake_tcpmon::kPortsKey) + L"\\" + test_support::WideFromUtf8(port.strName);
  HKEY key = nullptr;
  // Creates the missing parent key too, which RemoveAllPorts has just deleted. An existing key is
  // opened instead, so of two ports with one name the later one's values stay.
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  const DWORD protocol =
      port.eProtocol == TcpPort::Protocol::Raw ? fake_tcpmon::kProtocolRaw : fake_tcpmon::kProtocolLpr;
  // Every value is tried, in this order, and the results are kept for later so that the key is
  // closed whether or not a write failed.
  const LSTATUS statuses[] = {
      SetNumber(key, fake_tcpmon::kProtocol, protocol),
      SetNumber(key, fake_tcpmon::kVersion, 1),
      SetText(key, fake_tcpmon::kHostName, port.strHostName),
      SetText(key, fake_tcpmon::kIpAddress, port.strIpAddress),
      SetNumber(key, fake_tcpmon::kPortNumber, port.uPortNumber),
      SetText(key, fake_tcpmon::kQueue, port.strQueue),
      SetText(key, fake_tcpmon::kSnmpCommunity, "public"),
      SetNumber(key, fake_tcpmon::kSnmpEnabled, 1),
      SetNumber(key, fake_tcpmon::kSnmpIndex, 1),
      SetNumber(key, fake_tcpmon::kDoubleSpool, 0),
  };
  RegCloseKey(key);
  for (const LSTATUS s : statuses)
    if (s != ERROR_SUCCESS) return s;
  return ERROR_SUCCESS;
}

// Deletes the Ports key with all its subkeys but leaves the monitor's key and its Driver value.
// The status is dropped because the key may not exist yet.
void RemoveAllPorts() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, fake_tcpmon::kPortsKey);
}

}  // namespace

// Replaces the whole table, which is machine-wide: a second object made while one is alive wipes
// the first one's ports. The first failure ends the loop with m_strError set, and ports already
// written stay until the destructor runs.
MonitorPorts::MonitorPorts(const std::vector<TcpPort> &ports) {
  RemoveAllPorts();
  for (const TcpPort &port : ports) {
    const LSTATUS status = WritePort(port);
    if (status != ERROR_SUCCESS) {
      m_strError = "cannot write the port " + port.strName + " into HKLM: error " + std::to_string(status);
      return;
    }
  }
}

MonitorPorts::~MonitorPorts() {
  RemoveAllPorts();
}

// Returns an empty text when the monitor is registered and its file exists; it does not check that
// the spooler has loaded it.
std::string MonitorPorts::MonitorMissing() {
  wchar_t driver[MAX_PATH] = L"";
  DWORD size = sizeof driver;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, fake_tcpmon::kMonitorKey, L"Driver", RRF_RT_REG_SZ, nullptr, driver,
                   &size) != ERROR_SUCCESS) {
    return "no monitor \"Standard TCP/IP Port\" with a Driver value in HKLM (scripts/wine_ports.sh registers "
           "it)";
  }
  wchar_t system[MAX_PATH] = L"";
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring dll = std::wstring(system, length) + L"\\" + driver;
  if (GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES)
    return "the monitor's DLL is not in the system folder (scripts/wine_ports.sh copies tcpmon.dll there)";
  return std::string();
}

}  // namespace winports
