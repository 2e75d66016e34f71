// A private Avahi daemon inside one namespace of a bed: its own system bus
// (dbus-daemon with a socket in the test's folder and an allow-all
// policy), then avahi-daemon on that bus with a /run of its own (a tmpfs
// mounted in its private mount namespace, so daemons of several
// namespaces never collide) and a host name of its own, IPv4 on eth0 only.
// Services are announced with avahi-publish on that bus. Nothing ever
// talks to the host's bus or daemon.
#pragma once

#include "netns/support/testbed.h"

#include <memory>
#include <string>
#include <vector>

namespace netns {

class AvahiDaemon {
 public:
  // Whether dbus-daemon, avahi-daemon and avahi-publish are installed;
  // otherwise why not, for GTEST_SKIP.
  static bool Available(std::string &why);

  // Starts the bus and the daemon in namespace ns of bed (which must have
  // eth0), with their files under dir, the daemon named hostName (.local
  // is added). Waits until the daemon has started; check Ok().
  AvahiDaemon(TestBed &bed, const std::string &ns, const std::string &hostName, const std::string &dir);
  AvahiDaemon(const AvahiDaemon &) = delete;
  AvahiDaemon &operator=(const AvahiDaemon &) = delete;

  bool Ok() const { return m_strError.empty(); }
  const std::string &Error() const { return m_strError; }

  // The bus, as DBUS_SYSTEM_BUS_ADDRESS gives it to a client.
  const std::string &BusAddress() const { return m_strBusAddress; }

  // Announces a service (avahi-publish -s NAME TYPE PORT TXT...) until the
  // daemon stops; waits until it is established. False with Error().
  bool Publish(const std::string &name, const std::string &type, int port,
               const std::vector<std::string> &txt);

  // Stops the daemon and its announcements; the bus stays, so a client
  // finds the bus without a daemon on it.
  void StopDaemon();

 private:
  bool WaitForLine(const std::string &log, const std::string &text, std::chrono::milliseconds wait);

  TestBed &m_bed;
  std::string m_strNs;
  std::string m_strDir;
  std::string m_strBusAddress;
  std::string m_strError;
  std::shared_ptr<BackgroundProcess> m_spBus;
  std::shared_ptr<BackgroundProcess> m_spDaemon;
  std::vector<std::shared_ptr<BackgroundProcess>> m_vPublishers;
};

}  // namespace netns
