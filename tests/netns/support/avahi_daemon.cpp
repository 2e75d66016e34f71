// A private system bus and Avahi daemon in a namespace, and announcements.
#include "netns/support/avahi_daemon.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace netns {

namespace {

using Clock = std::chrono::steady_clock;

// EXTERNAL authenticates a client by the Unix credentials of its socket, and the open policy lets
// the Avahi daemon own its bus name without a policy file installed on the machine. The path goes
// into the XML unescaped, so it must hold no markup characters.
std::string BusConfig(const std::string &socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>system</type>\n"
         "  <listen>unix:path=" +
         socket +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow user=\"*\"/>\n"
         "    <allow own=\"*\"/>\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow receive_sender=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// IPv4 on the bed's link only, no wide-area look-ups, nothing announced
// but what the tests publish (and the host's address record, which
// resolution needs).
std::string DaemonConfig(const std::string &hostName) {
  // The daemon is held to eth0, so the namespace needs that interface before the daemon starts.
  // The rate limit admits 1000 packets in 1000000 microseconds, that is, per second.
  return "[server]\n"
         "host-name=" +
         hostName +
         "\n"
         "use-ipv4=yes\n"
         "use-ipv6=no\n"
         "allow-interfaces=eth0\n"
         "ratelimit-interval-usec=1000000\n"
         "ratelimit-burst=1000\n"
         "[wide-area]\n"
         "enable-wide-area=no\n"
         "[publish]\n"
         "publish-workstation=no\n"
         "publish-hinfo=no\n"
         "publish-addresses=yes\n"
         "[reflector]\n"
         "[rlimits]\n";
}

}  // namespace

// Tries PATH first, then /usr/sbin, which an ordinary user's PATH may leave out. The first missing
// program ends the search, so why names that one; it is left as it was when all three are found.
bool AvahiDaemon::Available(std::string &why) {
  for (const char *program : {"dbus-daemon", "avahi-daemon", "avahi-publish"}) {
    if (Run({"sh", "-c", std::string("command -v ") + program + " || test -x /usr/sbin/" + program}).status !=
        0) {
      why =
          std::string(program) + " is not installed (Debian packages dbus-daemon, avahi-daemon, avahi-utils)";
      return false;
    }
  }
  return true;
}

// The order matters: the configuration files come first, then the multicast route, then the bus,
// and last the daemon, which must find the bus listening. A failed step leaves its reason in
// m_strError and the object still exists.
AvahiDaemon::AvahiDaemon(TestBed &bed, const std::string &ns, const std::string &hostName,
                         const std::string &dir)
    : m_bed(bed), m_strNs(ns), m_strDir(dir) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const std::string socket = dir + "/system_bus_socket";
  m_strBusAddress = "unix:path=" + socket;
  std::ofstream(dir + "/bus.conf") << BusConfig(socket);
  std::ofstream(dir + "/avahi.conf") << DaemonConfig(hostName);
  // The daemon sends its multicast out of eth0: the namespace has no
  // default route.
  (void)bed.Ip(ns, {"route", "replace", "224.0.0.0/4", "dev", "eth0"});

  // With --nofork the process started here stays the bus itself instead of a parent that exits.
  m_spBus =
      bed.Start(ns, {"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork"}, dir + "/bus.log");
  // The socket file is the sign that the bus listens, which relies on dir holding none from an
  // earlier bus. A null m_spBus ends the wait at once.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (m_spBus && !std::filesystem::exists(socket) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!m_spBus || !std::filesystem::exists(socket)) {
    m_strError = "the private system bus of " + ns + " did not start (" + dir + "/bus.log)";
    return;
  }
  // The shell receives the configuration path as $0, so it needs no quoting inside the script, and
  // exec puts the daemon in the shell's place.
  m_spDaemon = bed.Start(ns,
                         {"sh", "-c", "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-rlimits -f \"$0\"",
                          dir + "/avahi.conf"},
                         dir + "/avahi.log", {{"DBUS_SYSTEM_BUS_ADDRESS", m_strBusAddress}});
  if (!m_spDaemon || !WaitForLine(dir + "/avahi.log", "Server startup complete", std::chrono::seconds(15))) {
    m_strError = "the Avahi daemon of " + ns + " did not start (" + dir + "/avahi.log)";
  }
}

// The log is numbered by the publishers held so far. A failure adds none, so the next call takes
// the same number, and it also turns Ok() false for good, since nothing clears m_strError.
bool AvahiDaemon::Publish(const std::string &name, const std::string &type, int port,
                          const std::vector<std::string> &txt) {
  const std::string log = m_strDir + "/publish-" + std::to_string(m_vPublishers.size()) + ".log";
  std::vector<std::string> argv = {"avahi-publish", "-s", name, type, std::to_string(port)};
  argv.insert(argv.end(), txt.begin(), txt.end());
  auto publisher = m_bed.Start(m_strNs, argv, log, {{"DBUS_SYSTEM_BUS_ADDRESS", m_strBusAddress}});
  if (!publisher || !WaitForLine(log, "Established under name", std::chrono::seconds(15))) {
    m_strError = "avahi-publish of " + name + " in " + m_strNs + " did not establish (" + log + ")";
    return false;
  }
  // avahi-publish keeps a service registered only while it runs, so the process is held here until
  // StopDaemon.
  m_vPublishers.push_back(publisher);
  return true;
}

// The publishers stop first, while the daemon is still there to withdraw their services.
// m_spDaemon is null when the bus never came up.
void AvahiDaemon::StopDaemon() {
  for (const auto &publisher : m_vPublishers) publisher->Stop();
  m_vPublishers.clear();
  if (m_spDaemon) m_spDaemon->Stop();
}

// Searches the whole log afresh every 50 ms, so text that was half written in one round is found
// in a later one. A log that does not exist yet reads as empty, and a wait of zero returns false
// without looking.
bool AvahiDaemon::WaitForLine(const std::string &log, const std::string &text,
                              std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    std::ifstream in(log);
    std::stringstream content;
    content << in.rdbuf();
    if (content.str().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace netns
