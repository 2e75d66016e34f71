// The one table of system error numbers: errno values to the Winsock and
// Windows numbers, resolver codes, the message texts, and what an unknown
// value becomes.
#include <platform/errno_map.h>

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <climits>

namespace {

TEST(ErrorMapTest, SocketErrnosMapToTheirWinsockNumbers) {
  struct Case {
    int err;
    uint32_t datagram;
    uint32_t stream;
  };
  const Case kCases[] = {
      {ECONNREFUSED, platform::kWsaEconnreset, platform::kWsaEconnrefused},  // UDP: port unreachable
      {EAFNOSUPPORT, platform::kWsaEafnosupport, platform::kWsaEafnosupport},
      {EMSGSIZE, platform::kWsaEmsgsize, platform::kWsaEmsgsize},
      {EWOULDBLOCK, platform::kWsaEwouldblock, platform::kWsaEwouldblock},
      {EMFILE, platform::kWsaEmfile, platform::kWsaEmfile},
      {ENETUNREACH, platform::kWsaEnetunreach, platform::kWsaEnetunreach},
      {EHOSTUNREACH, platform::kWsaEhostunreach, platform::kWsaEhostunreach},
      {ETIMEDOUT, platform::kWsaEtimedout, platform::kWsaEtimedout},
      {ENOTSOCK, platform::kWsaEnotsock, platform::kWsaEnotsock},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(platform::WinsockErrorFromErrno(c.err, platform::SocketKind::Datagram), c.datagram) << c.err;
    EXPECT_EQ(platform::WinsockErrorFromErrno(c.err, platform::SocketKind::Stream), c.stream) << c.err;
  }
}

TEST(ErrorMapTest, UnknownValuesBecomeTheInvalidArgumentNumbers) {
  // Values no table lists: no errno at all, negative and huge numbers, and
  // errnos that no socket or file call of the library is expected to give.
  for (const int err : {-1, INT_MIN, INT_MAX, 4095, EXDEV, ECHILD}) {
    EXPECT_EQ(platform::WinsockErrorFromErrno(err), platform::kWsaEinval) << err;
    EXPECT_EQ(platform::WinsockErrorFromErrno(err, platform::SocketKind::Stream), platform::kWsaEinval)
        << err;
    EXPECT_EQ(platform::WindowsErrorFromErrno(err), platform::kErrorInvalidParameter) << err;
  }
  // No errno: a socket call that fails always sets one, so 0 is no known
  // socket error; for files it is the success number.
  EXPECT_EQ(platform::WinsockErrorFromErrno(0), platform::kWsaEinval);
  EXPECT_EQ(platform::WindowsErrorFromErrno(0), platform::kErrorSuccess);
  for (const int gai : {-12345, 12345, INT_MIN}) {
    EXPECT_EQ(platform::WinsockErrorFromGai(gai), platform::kWsaEinval) << gai;
  }
  EXPECT_EQ(platform::WinsockErrorFromGai(0), 0u);
  EXPECT_EQ(platform::WinsockErrorFromGai(EAI_NONAME), platform::kWsaHostNotFound);
  EXPECT_EQ(platform::WinsockErrorFromGai(EAI_AGAIN), platform::kWsaTryAgain);
  // A number without a text gives the empty text, not a made-up one.
  for (const uint32_t code : {1u, 99999u, 0xFFFFFFFFu, 10000u}) {
    EXPECT_EQ(platform::SystemMessageText(code), "") << code;
  }
}

TEST(ErrorMapTest, EveryWinsockNumberTheLibraryReportsHasAText) {
  const uint32_t kReported[] = {
      platform::kWsaEintr,           platform::kWsaEbadf,          platform::kWsaEacces,
      platform::kWsaEfault,          platform::kWsaEinval,         platform::kWsaEmfile,
      platform::kWsaEwouldblock,     platform::kWsaEinprogress,    platform::kWsaEalready,
      platform::kWsaEnotsock,        platform::kWsaEdestaddrreq,   platform::kWsaEmsgsize,
      platform::kWsaEprototype,      platform::kWsaEnoprotoopt,    platform::kWsaEprotonosupport,
      platform::kWsaEsocktnosupport, platform::kWsaEopnotsupp,     platform::kWsaEpfnosupport,
      platform::kWsaEafnosupport,    platform::kWsaEaddrinuse,     platform::kWsaEaddrnotavail,
      platform::kWsaEnetdown,        platform::kWsaEnetunreach,    platform::kWsaEnetreset,
      platform::kWsaEconnaborted,    platform::kWsaEconnreset,     platform::kWsaEnobufs,
      platform::kWsaEisconn,         platform::kWsaEnotconn,       platform::kWsaEshutdown,
      platform::kWsaEtimedout,       platform::kWsaEconnrefused,   platform::kWsaEhostdown,
      platform::kWsaEhostunreach,    platform::kWsaNotInitialised, platform::kWsaHostNotFound,
      platform::kWsaTryAgain,        platform::kWsaNoRecovery,     platform::kWsaNoData,
  };
  for (const uint32_t code : kReported) {
    const std::string text = platform::SystemMessageText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find('\n'), std::string::npos) << code;
  }
}

}  // namespace
