// UniqueFd: the one holder of a file descriptor: it closes what it holds
// on destruction and reset, hands it over on move, and gives it up on
// release.
#include <platform/native_handle.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <type_traits>
#include <utility>

namespace {

using platform::UniqueFd;

static_assert(!std::is_copy_constructible_v<UniqueFd> && !std::is_copy_assignable_v<UniqueFd>);
static_assert(std::is_nothrow_move_constructible_v<UniqueFd> && std::is_nothrow_move_assignable_v<UniqueFd>);

int OpenNull() {
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool IsOpenDescriptor(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFdTest, ClosesWhatItHoldsWhenDestroyed) {
  int raw = -1;
  {
    const UniqueFd fd(OpenNull());
    raw = fd.Get();
    ASSERT_TRUE(fd.IsValid());
    EXPECT_TRUE(IsOpenDescriptor(raw));
  }
  EXPECT_FALSE(IsOpenDescriptor(raw));
  EXPECT_FALSE(UniqueFd().IsValid());
  EXPECT_EQ(UniqueFd().Get(), platform::kInvalidNativeHandle);
}

TEST(UniqueFdTest, ResetClosesTheOldDescriptorAndTakesTheNewOne) {
  UniqueFd fd(OpenNull());
  const int first = fd.Get();
  const int second = OpenNull();
  ASSERT_GE(second, 0);
  EXPECT_EQ(fd.Reset(second), 0);
  EXPECT_FALSE(IsOpenDescriptor(first));
  EXPECT_EQ(fd.Get(), second);
  EXPECT_TRUE(IsOpenDescriptor(second));
  EXPECT_EQ(fd.Reset(), 0);
  EXPECT_FALSE(fd.IsValid());
  EXPECT_FALSE(IsOpenDescriptor(second));
  // A descriptor that is not open: the close's error is told, the holder
  // is empty after it.
  EXPECT_EQ(UniqueFd(second).Reset(), EBADF);
}

TEST(UniqueFdTest, MoveHandsTheDescriptorOverAndReleaseGivesItUp) {
  UniqueFd source(OpenNull());
  const int raw = source.Get();
  UniqueFd target(std::move(source));
  EXPECT_FALSE(source.IsValid());
  EXPECT_EQ(target.Get(), raw);

  // Move assignment closes what the target held before.
  UniqueFd other(OpenNull());
  const int replaced = other.Get();
  other = std::move(target);
  EXPECT_FALSE(IsOpenDescriptor(replaced));
  EXPECT_EQ(other.Get(), raw);
  EXPECT_TRUE(IsOpenDescriptor(raw));

  const int released = other.Release();
  EXPECT_EQ(released, raw);
  EXPECT_FALSE(other.IsValid());
  other.Reset();
  EXPECT_TRUE(IsOpenDescriptor(raw));  // released, so not closed by the holder
  close(released);
}

}  // namespace
