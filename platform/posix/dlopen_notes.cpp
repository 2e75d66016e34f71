// The libraries the platform layer opens at run time, each recorded as a
// .note.dlopen ELF note of libv2utilZY.so. This table is the one list of
// them: the build reads its lines (cmake/V2RuntimeLibraries.cmake) to
// turn each soname into the Debian package that ships it, a Depends for
// "required" and a Recommends for "recommended". A library opened by a
// new facility gets one line here, with its header's soname constant.
#include "avahi_api.h"
#include "crypto_api_internal.h"
#include "cups_api.h"
#include "curl_api.h"
#include "dlopen_note.h"
#include "netsnmp_api_internal.h"
#include "usb_libusb_api.h"

namespace platform {
namespace {

// clang-format off
V2PLATFORM_DLOPEN_NOTE(crypto, kCryptoLibraryName, "libcrypto.so.3", required, "AES-GCM and random bytes of the data encrypter, Blowfish of the address book");
V2PLATFORM_DLOPEN_NOTE(http, kCurlLibraryName, "libcurl.so.4", required, "HTTP and HTTPS: downloads and posts, identification of devices, cloud sign-in, the address book");
V2PLATFORM_DLOPEN_NOTE(snmpv3, kNetSnmpLibraryName, "libnetsnmp.so.40", recommended, "SNMPv3 exchanges (SNMPv1 needs no library)");
V2PLATFORM_DLOPEN_NOTE(cups, kCupsLibraryName, "libcups.so.2", recommended, "The print queues and their network ports");
V2PLATFORM_DLOPEN_NOTE(usb, kUsbLibraryName, "libusb-1.0.so.0", recommended, "The status channel of USB printers");
V2PLATFORM_DLOPEN_NOTE(dnssd, kAvahiLibraryName, "libavahi-client.so.3", recommended, "DNS-SD discovery: the printers announced over multicast DNS, through the Avahi daemon");
// clang-format on

}  // namespace
}  // namespace platform
