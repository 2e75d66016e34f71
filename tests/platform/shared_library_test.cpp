// Libraries opened at run time: the holder and its typed look-ups, and the
// libcurl, libcups, net-snmp, libcrypto, libusb and libavahi-client tables
// built from them,
// complete or empty, never half filled; and the wipe of secrets.
#include "platform/posix/shared_library.h"

#include "platform/posix/avahi_api.h"
#include "platform/posix/crypto_api_internal.h"
#include "platform/posix/cups_api.h"
#include "platform/posix/curl_api.h"
#include "platform/posix/netsnmp_api_internal.h"
#include "platform/posix/usb_libusb_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::AvahiApi;
using platform::CryptoApi;
using platform::CupsApi;
using platform::CurlApi;
using platform::NetSnmpApi;
using platform::SharedLibrary;
using platform::UsbApi;

// Checks the holder of a run-time library and what is built on it. SharedLibrary opens a library
// by name and Find fills a typed pointer from it; the load functions use such a holder to fill a
// whole table of function pointers. One parameterised test loads the six kinds of table from the
// installed library, from a name that does not exist and from a library without the wanted
// functions. The last tests cover the tables shared by the process, asked for by several threads
// at once, and the wiping of memory.
constexpr const char *kMissingLibrary = "libv2-no-such-library.so.7";
// A library every process has, which exports none of the functions of
// libcurl, libcups, net-snmp, libcrypto, libusb or libavahi-client.
constexpr const char *kOtherLibrary = "libm.so.6";

TEST(SharedLibraryTest, NameTheLoaderCannotFindIsRefusedWithItsMessage) {
  SharedLibrary library;
  EXPECT_FALSE(library.Open(kMissingLibrary));
  EXPECT_FALSE(library.IsOpen());
  EXPECT_NE(library.Error().find(kMissingLibrary), std::string::npos) << library.Error();
  // The system's dlopen answers a null name with a handle to the running program, so the refusal
  // has to come from Open itself.
  EXPECT_FALSE(library.Open(""));
  EXPECT_FALSE(library.Open(nullptr));
}

TEST(SharedLibraryTest, FindsFunctionsByNameWithTheCallersType) {
  SharedLibrary library;
  ASSERT_TRUE(library.Open(kOtherLibrary)) << library.Error();
  // A symbol look-up carries no type, so the declared pointer type must match the real signature
  // of the C function before it is called.
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(library.Find("cos", cosine));
  EXPECT_EQ(cosine(0.0), 1.0);

  // Starting from a valid pointer shows that a failed Find sets it to null, so a caller cannot go
  // on with an older function.
  double (*missing)(double) = cosine;
  EXPECT_FALSE(library.Find("v2_no_such_function", missing));
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(library.Error().find("v2_no_such_function"), std::string::npos) << library.Error();
}

TEST(SharedLibraryTest, FindWithNothingOpenFails) {
  SharedLibrary library;
  double (*cosine)(double) = nullptr;
  EXPECT_FALSE(library.Find("cos", cosine));
  EXPECT_EQ(cosine, nullptr);
  EXPECT_FALSE(library.Error().empty());
}

TEST(SharedLibraryTest, MoveHandsOverTheHandle) {
  SharedLibrary first;
  ASSERT_TRUE(first.Open(kOtherLibrary));
  void *const handle = first.Get();
  SharedLibrary second(std::move(first));
  // The source must give up the handle, or two holders would own it. Equal handles in source and
  // target show that it was passed on.
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(second.Get(), handle);
  SharedLibrary third;
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(third.Get(), handle);
  double (*cosine)(double) = nullptr;
  // The look-up shows that the library is still open after passing through both move construction
  // and move assignment.
  EXPECT_TRUE(third.Find("cos", cosine));
}

// How many of a table's function pointers are set (each member of the
// tables is one pointer to a function).
template <typename Api>
size_t CountSet(const Api &api, size_t &total) {
  using Pointer = void (*)();
  // The count treats the table as a plain array of pointers. On a system with 8-byte pointers a
  // table of 80 bytes holds 10; a member of another kind could make the count wrong even where
  // this check passes.
  static_assert(sizeof(Api) % sizeof(Pointer) == 0);
  total = sizeof(Api) / sizeof(Pointer);
  size_t set = 0;
  for (size_t i = 0; i < total; ++i) {
    Pointer pointer = nullptr;
    // Copying the bytes reads each member whatever its function type, without accessing it through
    // a pointer of the wrong type.
    std::memcpy(&pointer, reinterpret_cast<const unsigned char *>(&api) + i * sizeof(Pointer),
                sizeof pointer);
    if (pointer != nullptr) ++set;
  }
  return set;
}

// The table types differ while a test parameter has one type, so the parameter carries this tag
// and the test's switch turns it into the matching template call. A new kind of table needs an
// entry in both places and its rows in kLoadCases.
enum class Table { Curl, Cups, NetSnmp, Crypto, Usb, Avahi };

struct LoadCase {
  const char *label;
  Table table;
  const char *libraryName;
  bool loads;
  const char *inError;  // part of the loader's message on failure
};

// Each table has three rows. For the missing library the error must name the library; for the
// other library, which opens but lacks the functions, it must name a function that was not found.
constexpr LoadCase kLoadCases[] = {
    {"CurlInstalled", Table::Curl, platform::kCurlLibraryName, true, ""},
    {"CurlMissingLibrary", Table::Curl, kMissingLibrary, false, kMissingLibrary},
    {"CurlOtherLibrary", Table::Curl, kOtherLibrary, false, "curl_global_init"},
    {"CupsInstalled", Table::Cups, platform::kCupsLibraryName, true, ""},
    {"CupsMissingLibrary", Table::Cups, kMissingLibrary, false, kMissingLibrary},
    {"CupsOtherLibrary", Table::Cups, kOtherLibrary, false, "cupsServer"},
    {"NetSnmpInstalled", Table::NetSnmp, platform::kNetSnmpLibraryName, true, ""},
    {"NetSnmpMissingLibrary", Table::NetSnmp, kMissingLibrary, false, kMissingLibrary},
    {"NetSnmpOtherLibrary", Table::NetSnmp, kOtherLibrary, false, "init_snmp"},
    {"CryptoInstalled", Table::Crypto, platform::kCryptoLibraryName, true, ""},
    {"CryptoMissingLibrary", Table::Crypto, kMissingLibrary, false, kMissingLibrary},
    {"CryptoOtherLibrary", Table::Crypto, kOtherLibrary, false, "OpenSSL_version_num"},
    {"UsbInstalled", Table::Usb, platform::kUsbLibraryName, true, ""},
    {"UsbMissingLibrary", Table::Usb, kMissingLibrary, false, kMissingLibrary},
    {"UsbOtherLibrary", Table::Usb, kOtherLibrary, false, "libusb_init"},
    {"AvahiInstalled", Table::Avahi, platform::kAvahiLibraryName, true, ""},
    {"AvahiMissingLibrary", Table::Avahi, kMissingLibrary, false, kMissingLibrary},
    {"AvahiOtherLibrary", Table::Avahi, kOtherLibrary, false, "avahi_simple_poll_new"},
};

// What one load of a table gave: whether it loaded, and how many of the
// table's functions are set, out of how many.
struct LoadOutcome {
  bool loaded = false;
  size_t set = 0;
  size_t total = 0;
};

// Loads the table from libraryName into library, over a table first filled
// from the installed library, so that a failed load must also clear what
// was there.
template <typename Api>
void LoadOverInstalled(bool (*load)(const char *, SharedLibrary &, Api &), const char *installedName,
                       const char *libraryName, SharedLibrary &library, LoadOutcome &outcome) {
  SharedLibrary installed;
  Api api;
  // This first load must succeed, since an empty table would prove nothing about clearing. The
  // assertion returns from the function, which is why the result travels through outcome and not
  // as a return value.
  ASSERT_TRUE(load(installedName, installed, api)) << installed.Error();
  outcome.loaded = load(libraryName, library, api);
  // Just the counts leave this function: the table and the holder of the installed library both
  // end here, so the pointers must not be used later.
  outcome.set = CountSet(api, outcome.total);
}

class ApiTableTest : public testing::TestWithParam<LoadCase> {};

TEST_P(ApiTableTest, IsFilledCompletelyOrNotAtAll) {
  const LoadCase &c = GetParam();
  SharedLibrary library;
  LoadOutcome outcome;
  switch (c.table) {
    case Table::Curl:
      LoadOverInstalled(platform::LoadCurlApi, platform::kCurlLibraryName, c.libraryName, library, outcome);
      break;
    case Table::Cups:
      LoadOverInstalled(platform::LoadCupsApi, platform::kCupsLibraryName, c.libraryName, library, outcome);
      break;
    case Table::NetSnmp:
      LoadOverInstalled(platform::LoadNetSnmpApi, platform::kNetSnmpLibraryName, c.libraryName, library,
                        outcome);
      break;
    case Table::Crypto:
      LoadOverInstalled(platform::LoadCryptoApi, platform::kCryptoLibraryName, c.libraryName, library,
                        outcome);
      break;
    case Table::Usb:
      LoadOverInstalled(platform::LoadUsbApi, platform::kUsbLibraryName, c.libraryName, library, outcome);
      break;
    case Table::Avahi:
      LoadOverInstalled(platform::LoadAvahiApi, platform::kAvahiLibraryName, c.libraryName, library, outcome);
      break;
  }
  // A fatal assertion in a called function ends that function alone, so without this check the
  // test would go on to judge an outcome that was never filled in.
  if (HasFatalFailure()) return;
  EXPECT_EQ(outcome.loaded, c.loads) << library.Error();
  // A partly filled table fails in both directions: a success needs all the pointers set, a
  // failure none.
  EXPECT_EQ(outcome.set, c.loads ? outcome.total : 0u);
  if (!c.loads) {
    EXPECT_NE(library.Error().find(c.inError), std::string::npos) << library.Error();
  }
}

// The labels become part of the test names, so they must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Libraries, ApiTableTest, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase> &info) { return info.param.label; });

// The process-wide tables are built once, also when the first calls race.
TEST(ProcessApiTableTest, IsOneAndTheSameForEveryThread) {
  constexpr int kThreads = 8;
  // The vectors get their full size before the threads start, and each thread writes its own
  // element, so the writes need no lock.
  std::vector<const CurlApi *> curl(kThreads);
  std::vector<const CupsApi *> cups(kThreads);
  std::vector<const NetSnmpApi *> netSnmp(kThreads);
  std::vector<const CryptoApi *> crypto(kThreads);
  std::vector<const UsbApi *> usb(kThreads);
  std::vector<const AvahiApi *> avahi(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes i while the threads run.
    threads.emplace_back([&, i] {
      curl[i] = platform::CurlOrNull();
      cups[i] = platform::CupsOrNull();
      netSnmp[i] = platform::NetSnmpOrNull();
      crypto[i] = platform::CryptoOrNull();
      usb[i] = platform::UsbOrNull();
      avahi[i] = platform::AvahiOrNull();
    });
  }
  for (std::thread &thread : threads) thread.join();
  // Null results would also be equal to one another, so the first of each kind is checked before
  // the comparison, and before it is dereferenced below.
  ASSERT_NE(curl[0], nullptr);
  ASSERT_NE(cups[0], nullptr);
  ASSERT_NE(netSnmp[0], nullptr);
  ASSERT_NE(crypto[0], nullptr);
  ASSERT_NE(usb[0], nullptr);
  ASSERT_NE(avahi[0], nullptr);
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(curl[i], curl[0]);
    EXPECT_EQ(cups[i], cups[0]);
    EXPECT_EQ(netSnmp[i], netSnmp[0]);
    EXPECT_EQ(crypto[i], crypto[0]);
    EXPECT_EQ(usb[i], usb[0]);
    EXPECT_EQ(avahi[i], avahi[0]);
  }
  EXPECT_NE(platform::Curl().easy_init, nullptr);
  EXPECT_NE(platform::Cups().cupsServer, nullptr);
  EXPECT_NE(netSnmp[0]->snmp_open, nullptr);
  // OpenSSL keeps the major version in the top hexadecimal digit of this number, so the bound asks
  // for major version 3 or later.
  EXPECT_GE(crypto[0]->OpenSSL_version_num(), 0x30000000UL);
  EXPECT_STREQ(avahi[0]->strerror(AVAHI_OK), "OK");
}

TEST(WipeMemoryTest, ZeroesExactlyTheGivenBytes) {
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The call covers indexes 2 to 5, so the values 3 to 6 become zero while 1, 2, 7 and 8 on either
  // side stay.
  platform::WipeMemory(bytes + 2, 4);
  const unsigned char expected[8] = {1, 2, 0, 0, 0, 0, 7, 8};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  // A null pointer must be tolerated even with a length other than zero, and a zero length must
  // leave the bytes alone.
  platform::WipeMemory(nullptr, 4);
  platform::WipeMemory(bytes, 0);
  EXPECT_EQ(bytes[0], 1);
}

}  // namespace
