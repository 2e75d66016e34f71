// Where the stand-in Standard TCP/IP Port monitor (fake_tcpmon.cpp) finds
// its ports: one key per port under the monitor's own key in HKLM, holding
// the values the Windows monitor keeps there. The port tests write these
// keys; the monitor reads them on every call, so a test decides which
// ports exist.
#pragma once

namespace fake_tcpmon {

// The monitor's key: its name, as Windows registers the Standard TCP/IP
// Port monitor, and Driver = tcpmon.dll.
inline constexpr wchar_t kMonitorKey[] =
    L"System\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port";
// The ports, one subkey each named as the port.
inline constexpr wchar_t kPortsKey[] =
    L"System\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

// The values of a port's key.
inline constexpr wchar_t kProtocol[] = L"Protocol";             // REG_DWORD: 1 raw, 2 LPR
inline constexpr wchar_t kVersion[] = L"Version";               // REG_DWORD: 1
inline constexpr wchar_t kHostName[] = L"HostName";             // REG_SZ, empty when given by address
inline constexpr wchar_t kIpAddress[] = L"IPAddress";           // REG_SZ, empty when given by name
inline constexpr wchar_t kPortNumber[] = L"PortNumber";         // REG_DWORD, raw ports (9100)
inline constexpr wchar_t kQueue[] = L"Queue";                   // REG_SZ, LPR ports
inline constexpr wchar_t kSnmpCommunity[] = L"SNMP Community";  // REG_SZ
inline constexpr wchar_t kSnmpEnabled[] = L"SNMP Enabled";      // REG_DWORD
inline constexpr wchar_t kSnmpIndex[] = L"SNMP Index";          // REG_DWORD
inline constexpr wchar_t kDoubleSpool[] = L"Double Spool";      // REG_DWORD

inline constexpr unsigned long kProtocolRaw = 1;  // PROTOCOL_RAWTCP_TYPE
inline constexpr unsigned long kProtocolLpr = 2;  // PROTOCOL_LPR_TYPE

}  // namespace fake_tcpmon
