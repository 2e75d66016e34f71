// SelectHandles, the select of the library's callers over their socket
// handles: each set keeps only its ready handles, a closed peer makes a
// handle readable, out-of-band data alone answers the exceptional set, a
// handle that names no socket fails the call, and an idle wait ends at its
// time-out.
#include <platform/socket.h>

#include <platform/errno_map.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Handles = std::vector<intptr_t>;

// Two connected stream sockets of this process, closed at the end.
struct Connected {
  // The tests watch near and act on far as its peer. The value -1 marks an end that is not open,
  // which the destructor leaves alone.
  int near = -1;
  int far = -1;

  // A Unix socket pair, or with tcp a connection over 127.0.0.1 (which
  // carries out-of-band data).
  explicit Connected(bool tcp = false) {
    if (!tcp) {
      int fds[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
      near = fds[0];
      far = fds[1];
      return;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is zero at bind, so the system picks one; getsockname then writes it into address,
    // where connect below finds it. The chain stops at the first call that fails.
    EXPECT_TRUE(listener >= 0 && bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
                listen(listener, 1) == 0 &&
                getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    far = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can connect before it accepts, because the kernel completes the connection in the
    // listener's queue.
    EXPECT_EQ(connect(far, reinterpret_cast<sockaddr *>(&address), length), 0);
    near = accept(listener, nullptr, nullptr);
    EXPECT_GE(near, 0);
    // The accepted connection lives on without its listener.
    close(listener);
  }
  ~Connected() {
    if (near >= 0) close(near);
    if (far >= 0) close(far);
  }
  // A copy would close the same two descriptors a second time.
  Connected(const Connected &) = delete;
  Connected &operator=(const Connected &) = delete;
};

TEST(SelectHandlesTest, EachSetKeepsOnlyItsReadyHandles) {
  Connected first, second;
  Handles readable = {first.near, second.near};
  Handles writable = {first.near};
  Handles exceptional = {first.near, second.near};
  // Nothing to read yet: only the writable set answers.
  platform::SocketResult result = platform::SelectHandles(&readable, &writable, &exceptional, 1s);
  ASSERT_TRUE(result.Ok());
  // The result counts ready entries over the three sets together, here just the one in writable.
  EXPECT_EQ(result.value, 1);
  EXPECT_EQ(readable, Handles{});
  EXPECT_EQ(writable, Handles{first.near});
  EXPECT_EQ(exceptional, Handles{});

  ASSERT_EQ(write(second.far, "x", 1), 1);
  // The call cut the sets down to their ready handles, so they are filled again before the next
  // one.
  readable = {first.near, second.near};
  writable = {second.near};
  result = platform::SelectHandles(&readable, &writable, nullptr, 1s);
  ASSERT_TRUE(result.Ok());
  // The same handle is ready in both sets and counts once in each, which makes 2.
  EXPECT_EQ(result.value, 2);
  EXPECT_EQ(readable, Handles{second.near});
  EXPECT_EQ(writable, Handles{second.near});
}

TEST(SelectHandlesTest, AClosedPeerMakesTheHandleReadable) {
  Connected pair;
  close(pair.far);
  // Marked as closed, or the destructor would close the number again, and by then it might belong
  // to another descriptor.
  pair.far = -1;
  Handles readable = {pair.near};
  const platform::SocketResult result = platform::SelectHandles(&readable, nullptr, nullptr, 1s);
  ASSERT_TRUE(result.Ok());
  // End of stream counts as readable, since a read would return at once with 0 bytes.
  EXPECT_EQ(result.value, 1);
  EXPECT_EQ(readable, Handles{pair.near});
}

TEST(SelectHandlesTest, OnlyOutOfBandDataAnswersTheExceptionalSet) {
  Connected connection(true);
  ASSERT_GE(connection.near, 0);
  ASSERT_EQ(send(connection.far, "a", 1, 0), 1);
  Handles exceptional = {connection.near};
  // Ordinary data is waiting on the handle, but with only the exceptional set given it must not
  // answer: the 50 ms run out and the set comes back empty.
  platform::SocketResult result = platform::SelectHandles(nullptr, nullptr, &exceptional, 50ms);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(result.value, 0);
  EXPECT_EQ(exceptional, Handles{});

  // The plain byte sent earlier is still unread; the urgent one is what changes the answer.
  ASSERT_EQ(send(connection.far, "!", 1, MSG_OOB), 1);
  exceptional = {connection.near};
  result = platform::SelectHandles(nullptr, nullptr, &exceptional, 1s);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(result.value, 1);
  EXPECT_EQ(exceptional, Handles{connection.near});
}

TEST(SelectHandlesTest, AHandleThatNamesNoSocketFailsTheCall) {
  int closedNumber = -1;
  {
    Connected pair;
    // The number outlives the pair. Nothing opens a descriptor between the end of this block and
    // the calls below, so it then names no open one.
    closedNumber = pair.near;
  }
  // Both a number that can never be a descriptor and one that used to be valid must fail the whole
  // call, with -1 as the value and not 0, which would read as a time-out.
  for (const intptr_t handle : {intptr_t{-1}, static_cast<intptr_t>(closedNumber)}) {
    SCOPED_TRACE(handle);
    Handles readable = {handle};
    const platform::SocketResult result = platform::SelectHandles(&readable, nullptr, nullptr, 1s);
    EXPECT_EQ(result.error, platform::kWsaEnotsock);
    EXPECT_EQ(result.value, -1);
  }
}

TEST(SelectHandlesTest, AnIdleWaitEndsAtItsTimeOut) {
  Connected pair;
  Handles readable = {pair.near};
  // Taken before the call, on a clock that does not jump when the system time is set.
  const auto started = std::chrono::steady_clock::now();
  const platform::SocketResult result = platform::SelectHandles(&readable, nullptr, nullptr, 30ms);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(result.value, 0);
  EXPECT_EQ(readable, Handles{});
  // Only the lower bound is checked, so a busy machine that wakes late does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
}

}  // namespace
