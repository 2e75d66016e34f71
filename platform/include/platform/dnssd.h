// DNS-SD browsing: the services that hosts announce over multicast DNS, as
// the host's Avahi daemon sees them (through libavahi-client on the system
// bus, opened on first use). Everything runs on the calling thread: no
// thread of the daemon's library is ever started.
#pragma once

#include <platform/event.h>
#include <platform/export.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// One resolved service instance on one IPv4 address. Every text is the
// announcer's bytes as they came (not checked for UTF-8), cut to the
// bounds below.
struct DnssdService {
  std::string strName;            // the instance name, e.g. "Office Printer"
  std::string strType;            // the service type browsed, e.g. "_ipp._tcp"
  std::string strHostName;        // the host's name, e.g. "office.local"
  std::string strAddress;         // dotted IPv4
  uint16_t nPort = 0;             // the service's port
  std::vector<std::string> vTxt;  // the TXT record's strings, in order
};

// Bounds of one browse. A TXT string is at most 255 bytes on the wire and
// a name 255; the counts keep a network that announces without end from
// growing memory or holding the thread.
inline constexpr size_t kMaxDnssdServices = 1024;                     // services reported by one browse
inline constexpr size_t kMaxDnssdResolving = 64;                      // resolutions in flight at once
inline constexpr size_t kMaxDnssdTxtStrings = 128;                    // strings kept of one TXT record
inline constexpr size_t kMaxDnssdTextBytes = 255;                     // bytes kept of a name or TXT string
inline constexpr std::chrono::milliseconds kDnssdResolveGrace{1000};  // see BrowseDnssd

enum class DnssdOutcome {
  Completed,    // browsed for the whole time
  Stopped,      // the stop event ended the browse
  Unavailable,  // no libavahi-client, no system bus or no Avahi daemon (why says which)
  Failed,       // the daemon failed or went away during the browse (why says what)
};

// Browses each service type (e.g. "_ipp._tcp") in the default domain over
// IPv4 for duration, resolving each instance found, and calls found once
// per resolved instance and address, on this thread, from inside the
// browse. Resolutions still in flight when the time is up get up to
// kDnssdResolveGrace more; then everything is closed. At most
// kMaxDnssdServices calls; later instances are ignored. Ends early (within
// milliseconds) when stop is set. The system bus is the one libdbus finds:
// DBUS_SYSTEM_BUS_ADDRESS, else the system's default socket. why is set
// for Unavailable and Failed. found must not throw.
V2PLATFORM_API DnssdOutcome BrowseDnssd(const std::vector<std::string> &serviceTypes,
                                        std::chrono::milliseconds duration, const Event &stop,
                                        const std::function<void(const DnssdService &)> &found,
                                        std::string &why);

// Whether a browse could start now: libavahi-client loads and the Avahi
// daemon answers on the system bus. One short exchange with the bus; why
// says what is missing when false.
V2PLATFORM_API bool DnssdAvailable(std::string &why);

}  // namespace platform
