// Finding libavahi-client's functions (and libavahi-common's through it),
// and the process's one copy of them.
#include "avahi_api.h"

namespace platform {

// Resolves the Avahi functions by name into a table of typed pointers, then shares one such table
// across the process. The look-ups are chained with &&, so the first missing name ends the chain
// and fails the load. A pointer added to AvahiApi needs its own look-up here, or it stays null
// even after a successful load.
bool LoadAvahiApi(const char *libraryName, SharedLibrary &library, AvahiApi &api) {
  return LoadApiTable(libraryName, library, api, [](SharedLibrary &l, AvahiApi &t) {
    // One function a line.
    // clang-format off
    return l.Find("avahi_simple_poll_new", t.simple_poll_new) &&
           l.Find("avahi_simple_poll_free", t.simple_poll_free) &&
           l.Find("avahi_simple_poll_get", t.simple_poll_get) &&
           l.Find("avahi_simple_poll_iterate", t.simple_poll_iterate) &&
           l.Find("avahi_simple_poll_set_func", t.simple_poll_set_func) &&
           l.Find("avahi_client_new", t.client_new) &&
           l.Find("avahi_client_free", t.client_free) &&
           l.Find("avahi_client_errno", t.client_errno) &&
           l.Find("avahi_service_browser_new", t.service_browser_new) &&
           l.Find("avahi_service_browser_free", t.service_browser_free) &&
           l.Find("avahi_service_resolver_new", t.service_resolver_new) &&
           l.Find("avahi_service_resolver_free", t.service_resolver_free) &&
           l.Find("avahi_string_list_get_next", t.string_list_get_next) &&
           l.Find("avahi_string_list_get_text", t.string_list_get_text) &&
           l.Find("avahi_string_list_get_size", t.string_list_get_size) &&
           l.Find("avahi_strerror", t.strerror);
    // clang-format on
  });
}

const AvahiApi *AvahiOrNull() {
  // Callers must test this result for null before anything uses Avahi(), which dereferences it
  // unchecked.
  return ProcessApiTable(LoadAvahiApi, kAvahiLibraryName);
}

}  // namespace platform
