// The libavahi-client functions of DNS-SD browsing, found in
// libavahi-client.so.3 when a process first browses, so processes that
// never do load neither it nor libdbus. Internal to the POSIX backend.
#pragma once

#include "shared_library.h"

#include <platform/export.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

namespace platform {

// The soname of the libavahi-client ABI these declarations describe. The
// simple poll, the string lists and the error texts live in
// libavahi-common.so.3, which libavahi-client needs: the look-ups through
// the client's handle find them there. No fallback to the unversioned
// name, a development link.
inline constexpr const char *kAvahiLibraryName = "libavahi-client.so.3";

// One pointer per function, named after it without "avahi_", typed by
// Avahi's own declaration.
struct AvahiApi {
  decltype(&avahi_simple_poll_new) simple_poll_new = nullptr;
  decltype(&avahi_simple_poll_free) simple_poll_free = nullptr;
  decltype(&avahi_simple_poll_get) simple_poll_get = nullptr;
  decltype(&avahi_simple_poll_iterate) simple_poll_iterate = nullptr;
  decltype(&avahi_simple_poll_set_func) simple_poll_set_func = nullptr;
  decltype(&avahi_client_new) client_new = nullptr;
  decltype(&avahi_client_free) client_free = nullptr;
  decltype(&avahi_client_errno) client_errno = nullptr;
  decltype(&avahi_service_browser_new) service_browser_new = nullptr;
  decltype(&avahi_service_browser_free) service_browser_free = nullptr;
  decltype(&avahi_service_resolver_new) service_resolver_new = nullptr;
  decltype(&avahi_service_resolver_free) service_resolver_free = nullptr;
  decltype(&avahi_string_list_get_next) string_list_get_next = nullptr;
  decltype(&avahi_string_list_get_text) string_list_get_text = nullptr;
  decltype(&avahi_string_list_get_size) string_list_get_size = nullptr;
  decltype(&avahi_strerror) strerror = nullptr;
};

// Opens libraryName into library and fills api with every function above.
// False when the library cannot be opened or lacks one of them: api is then
// all null and library.Error() says what failed.
V2PLATFORM_API bool LoadAvahiApi(const char *libraryName, SharedLibrary &library, AvahiApi &api);

// The process's libavahi-client: opened on the first call, once, whichever
// threads call; it then stays loaded until the process ends. Null when it
// cannot be opened or lacks a function; every later call answers the same.
V2PLATFORM_API const AvahiApi *AvahiOrNull();

// The process's libavahi-client, for code that runs only once AvahiOrNull()
// has answered with it (the holders of objects that it made).
inline const AvahiApi &Avahi() {
  return *AvahiOrNull();
}

}  // namespace platform
