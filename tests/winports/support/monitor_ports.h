// The port table of the stand-in Standard TCP/IP Port monitor (tcpmon.dll,
// fake_tcpmon.cpp), written into its registry key for the life of an
// object, so that each test decides which TCP/IP ports the spooler lists.
#pragma once

#include <string>
#include <vector>

namespace winports {

// One Standard TCP/IP port as the Windows monitor keeps it.
struct TcpPort {
  enum class Protocol { Raw, Lpr };
  std::string strName;  // the port's name (IP_10.0.0.5, office ...)
  Protocol eProtocol = Protocol::Raw;
  std::string strHostName;   // the printer by name; empty when given by address
  std::string strIpAddress;  // the printer by address; empty when given by name
  unsigned long uPortNumber = 9100;
  std::string strQueue;  // LPR ports
};

class MonitorPorts {
 public:
  // Replaces the monitor's ports with ports; Error() says what failed.
  explicit MonitorPorts(const std::vector<TcpPort> &ports);
  // Removes every port again.
  ~MonitorPorts();
  MonitorPorts(const MonitorPorts &) = delete;
  MonitorPorts &operator=(const MonitorPorts &) = delete;

  // Empty when the ports were written.
  const std::string &Error() const { return m_strError; }

  // Empty when the monitor is registered with the spooler and its DLL is
  // in the system folder, else what is missing.
  static std::string MonitorMissing();

 private:
  std::string m_strError;
};

}  // namespace winports
