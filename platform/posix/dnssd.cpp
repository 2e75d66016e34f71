// DNS-SD browsing through the Avahi daemon: one client on Avahi's simple
// poll, run on the calling thread with a poll function of our own that
// also watches the stop event and the browse's deadline; a service browser
// per type, and a resolver per instance found.
#include <platform/dnssd.h>

#include "avahi_api.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Only libavahi-client makes these objects, so it is loaded when they end.
struct SimplePollFree {
  void operator()(AvahiSimplePoll *poll) const { Avahi().simple_poll_free(poll); }
};
struct ClientFree {
  void operator()(AvahiClient *client) const { Avahi().client_free(client); }
};
struct BrowserFree {
  void operator()(AvahiServiceBrowser *browser) const { Avahi().service_browser_free(browser); }
};
struct ResolverFree {
  void operator()(AvahiServiceResolver *resolver) const { Avahi().service_resolver_free(resolver); }
};
using UniqueSimplePoll = std::unique_ptr<AvahiSimplePoll, SimplePollFree>;
using UniqueClient = std::unique_ptr<AvahiClient, ClientFree>;
using UniqueBrowser = std::unique_ptr<AvahiServiceBrowser, BrowserFree>;
using UniqueResolver = std::unique_ptr<AvahiServiceResolver, ResolverFree>;

// An instance the browsers found, waiting for a resolution slot.
struct Instance {
  AvahiIfIndex nInterface;
  AvahiProtocol nProtocol;
  std::string strName;
  std::string strType;
  std::string strDomain;
};

std::string Bounded(const char *text) {
  if (text == nullptr) return std::string();
  return std::string(text, strnlen(text, kMaxDnssdTextBytes));
}

// Why a client could not be made, in words.
std::string ClientError(const AvahiApi &api, int error) {
  // libavahi-client says this also when the bus itself cannot be reached.
  if (error == AVAHI_ERR_NO_DAEMON)
    return "no Avahi daemon answers on the system bus (is avahi-daemon running?)";
  const char *text = api.strerror(error);
  return std::string("cannot reach the Avahi daemon over the system bus: ") +
         (text != nullptr ? text : "unknown error");
}

// The simple poll, a client on it and the browse's state. Everything runs
// on the thread that calls Run.
class AvahiBrowse {
 public:
  AvahiBrowse(const AvahiApi &api, const Event &stop, const std::function<void(const DnssdService &)> &found)
      : m_api(api), m_stop(stop), m_found(found) {}

  // The client on a simple poll of our own; false with why when there is
  // no bus or no daemon.
  bool Connect(std::string &why) {
    m_upPoll.reset(m_api.simple_poll_new());
    if (!m_upPoll) {
      why = "cannot make Avahi's simple poll (out of memory)";
      return false;
    }
    m_api.simple_poll_set_func(m_upPoll.get(), &AvahiBrowse::Poll, this);
    int error = 0;
    // No AVAHI_CLIENT_NO_FAIL: without a daemon this fails at once instead
    // of waiting for one to appear.
    m_upClient.reset(m_api.client_new(m_api.simple_poll_get(m_upPoll.get()), static_cast<AvahiClientFlags>(0),
                                      &AvahiBrowse::OnClient, this, &error));
    if (!m_upClient) {
      why = ClientError(m_api, error);
      return false;
    }
    return true;
  }

  DnssdOutcome Run(const std::vector<std::string> &types, std::chrono::milliseconds duration,
                   std::string &why) {
    for (const std::string &type : types) {
      AvahiServiceBrowser *browser =
          m_api.service_browser_new(m_upClient.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.c_str(),
                                    nullptr, static_cast<AvahiLookupFlags>(0), &AvahiBrowse::OnBrowse, this);
      if (browser == nullptr) {
        why = "cannot browse " + type + ": " + Text(m_api.client_errno(m_upClient.get()));
        return DnssdOutcome::Failed;
      }
      m_vBrowsers.emplace_back(browser);
    }
    const Clock::time_point browseEnd = Clock::now() + duration;
    m_deadline = browseEnd;
    for (;;) {
      if (m_stop.IsSet() || m_bStopped) return DnssdOutcome::Stopped;
      if (m_bFailed) {
        why = m_strFailure;
        return DnssdOutcome::Failed;
      }
      const Clock::time_point now = Clock::now();
      if (now >= browseEnd) {
        // The time is up: no more instances; what is being resolved gets
        // a little longer.
        if (!m_vBrowsers.empty()) {
          m_vBrowsers.clear();
          m_qWaiting.clear();
          m_deadline = browseEnd + kDnssdResolveGrace;
        }
        if (m_mapResolving.empty() || now >= m_deadline) return DnssdOutcome::Completed;
      }
      if (m_api.simple_poll_iterate(m_upPoll.get(), -1) != 0) {
        why = "Avahi's simple poll failed";
        return DnssdOutcome::Failed;
      }
    }
  }

 private:
  std::string Text(int error) const {
    const char *text = m_api.strerror(error);
    return text != nullptr ? text : "unknown error";
  }

  // Avahi's poll, with the stop event added and the wait cut at the
  // deadline.
  static int Poll(struct pollfd *fds, unsigned int count, int timeout, void *userdata) {
    AvahiBrowse &self = *static_cast<AvahiBrowse *>(userdata);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(self.m_deadline - Clock::now());
    const int leftMs = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, 60000));
    if (timeout < 0 || timeout > leftMs) timeout = leftMs;
    self.m_vPollFds.assign(fds, fds + count);
    self.m_vPollFds.push_back({self.m_stop.PollFd(), POLLIN, 0});
    const int ready = ::poll(self.m_vPollFds.data(), self.m_vPollFds.size(), timeout);
    if (ready < 0) return ready;
    for (unsigned int i = 0; i < count; ++i) fds[i].revents = self.m_vPollFds[i].revents;
    const bool stopped = self.m_vPollFds.back().revents != 0;
    if (stopped) self.m_bStopped = true;
    return ready - (stopped ? 1 : 0);
  }

  static void OnClient(AvahiClient *client, AvahiClientState state, void *userdata) {
    AvahiBrowse &self = *static_cast<AvahiBrowse *>(userdata);
    // Called first from inside client_new, before m_upClient is set: use
    // the client given.
    if (state == AVAHI_CLIENT_FAILURE) {
      self.m_bFailed = true;
      self.m_strFailure = "the Avahi daemon went away: " + self.Text(self.m_api.client_errno(client));
    }
  }

  static void OnBrowse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                       AvahiLookupResultFlags, void *userdata) {
    AvahiBrowse &self = *static_cast<AvahiBrowse *>(userdata);
    if (event == AVAHI_BROWSER_FAILURE) {
      self.m_bFailed = true;
      self.m_strFailure = "browsing failed: " + self.Text(self.m_api.client_errno(self.m_upClient.get()));
      return;
    }
    if (event != AVAHI_BROWSER_NEW || name == nullptr || type == nullptr || domain == nullptr) return;
    if (self.m_nInstances >= kMaxDnssdServices) return;
    ++self.m_nInstances;
    Instance instance{interface, protocol, Bounded(name), Bounded(type), Bounded(domain)};
    if (self.m_mapResolving.size() < kMaxDnssdResolving) {
      self.Resolve(instance);
    } else {
      self.m_qWaiting.push_back(std::move(instance));
    }
  }

  void Resolve(const Instance &instance) {
    AvahiServiceResolver *resolver = m_api.service_resolver_new(
        m_upClient.get(), instance.nInterface, instance.nProtocol, instance.strName.c_str(),
        instance.strType.c_str(), instance.strDomain.c_str(), AVAHI_PROTO_INET,
        static_cast<AvahiLookupFlags>(0), &AvahiBrowse::OnResolve, this);
    // An instance that cannot be resolved (gone meanwhile) is skipped.
    if (resolver != nullptr) m_mapResolving.emplace(resolver, UniqueResolver(resolver));
  }

  static void OnResolve(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                        const char *name, const char *type, const char *, const char *hostName,
                        const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                        AvahiLookupResultFlags, void *userdata) {
    AvahiBrowse &self = *static_cast<AvahiBrowse *>(userdata);
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr && address->proto == AVAHI_PROTO_INET &&
        self.m_nReported < kMaxDnssdServices) {
      DnssdService service;
      service.strName = Bounded(name);
      service.strType = Bounded(type);
      service.strHostName = Bounded(hostName);
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &address->data.ipv4.address, text, sizeof text) != nullptr)
        service.strAddress = text;
      service.nPort = port;
      self.ReadTxt(txt, service.vTxt);
      ++self.m_nReported;
      if (!service.strAddress.empty()) self.m_found(service);
    }
    // Freed here, from its own callback, as Avahi allows; the next waiting
    // instance takes the slot while the browse lasts.
    self.m_mapResolving.erase(resolver);
    if (!self.m_qWaiting.empty() && !self.m_vBrowsers.empty()) {
      const Instance next = std::move(self.m_qWaiting.front());
      self.m_qWaiting.pop_front();
      self.Resolve(next);
    }
  }

  // The client library's list holds the strings in the record's order
  // (the first of a repeated key is the one that counts).
  void ReadTxt(AvahiStringList *list, std::vector<std::string> &strings) const {
    for (AvahiStringList *item = list; item != nullptr; item = m_api.string_list_get_next(item)) {
      if (strings.size() >= kMaxDnssdTxtStrings) break;
      const uint8_t *bytes = m_api.string_list_get_text(item);
      const size_t size = std::min(m_api.string_list_get_size(item), kMaxDnssdTextBytes);
      strings.emplace_back(bytes != nullptr ? reinterpret_cast<const char *>(bytes) : "",
                           bytes != nullptr ? size : 0);
    }
  }

  const AvahiApi &m_api;
  const Event &m_stop;
  const std::function<void(const DnssdService &)> &m_found;
  // Declared so that they end in the right order: resolvers and browsers,
  // then the client, then the poll.
  UniqueSimplePoll m_upPoll;
  UniqueClient m_upClient;
  std::vector<UniqueBrowser> m_vBrowsers;
  std::map<AvahiServiceResolver *, UniqueResolver> m_mapResolving;
  std::deque<Instance> m_qWaiting;
  std::vector<struct pollfd> m_vPollFds;
  Clock::time_point m_deadline;
  size_t m_nInstances = 0;
  size_t m_nReported = 0;
  bool m_bStopped = false;
  bool m_bFailed = false;
  std::string m_strFailure;
};

const AvahiApi *LoadedAvahi(std::string &why) {
  const AvahiApi *api = AvahiOrNull();
  if (api == nullptr) why = std::string(kAvahiLibraryName) + " cannot be loaded";
  return api;
}

}  // namespace

DnssdOutcome BrowseDnssd(const std::vector<std::string> &serviceTypes, std::chrono::milliseconds duration,
                         const Event &stop, const std::function<void(const DnssdService &)> &found,
                         std::string &why) {
  why.clear();
  const AvahiApi *api = LoadedAvahi(why);
  if (api == nullptr) return DnssdOutcome::Unavailable;
  if (stop.IsSet()) return DnssdOutcome::Stopped;
  AvahiBrowse browse(*api, stop, found);
  if (!browse.Connect(why)) return DnssdOutcome::Unavailable;
  return browse.Run(serviceTypes, duration, why);
}

bool DnssdAvailable(std::string &why) {
  why.clear();
  const AvahiApi *api = LoadedAvahi(why);
  if (api == nullptr) return false;
  const Event never;
  const std::function<void(const DnssdService &)> nothing = [](const DnssdService &) {};
  AvahiBrowse browse(*api, never, nothing);
  return browse.Connect(why);
}

}  // namespace platform
