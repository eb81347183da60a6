// The descriptor owner: each descriptor is closed exactly once, by whoever holds it last.
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace hc::platform {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Two fresh descriptors (the ends of a pipe).
struct Pair {
  int a = -1, b = -1;
  Pair() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    a = ends[0];
    b = ends[1];
  }
};

TEST(UniqueFd, ClosesWhatItHoldsWhenItGoesOrIsReset) {
  Pair p;
  {
    UniqueFd held(p.a);
    EXPECT_TRUE(held);
    EXPECT_EQ(held.get(), p.a);
    held.reset(p.b);
    EXPECT_FALSE(is_open(p.a));
    EXPECT_TRUE(is_open(p.b));
  }
  EXPECT_FALSE(is_open(p.b));

  UniqueFd none;
  EXPECT_FALSE(none);
  none.reset();  // holding nothing, nothing to close
  EXPECT_FALSE(UniqueFd(-1));
}

TEST(UniqueFd, AMoveHandsTheDescriptorOnAndTheOneMovedFromClosesNothing) {
  Pair p;
  UniqueFd target(p.b);
  {
    UniqueFd first(p.a);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), p.a);
    target = std::move(second);  // closes what the target held
    EXPECT_FALSE(is_open(p.b));
    EXPECT_FALSE(second);
  }
  EXPECT_TRUE(is_open(p.a));  // neither moved-from owner closed it
  EXPECT_EQ(target.get(), p.a);

  UniqueFd& same = target;
  target = std::move(same);
  EXPECT_TRUE(is_open(p.a));
  EXPECT_EQ(target.get(), p.a);
  target.reset();
  EXPECT_FALSE(is_open(p.a));
}

TEST(UniqueFd, ReleaseGivesTheDescriptorUpWithoutClosingIt) {
  Pair p;
  {
    UniqueFd held(p.a);
    EXPECT_EQ(held.release(), p.a);
    EXPECT_FALSE(held);
  }
  EXPECT_TRUE(is_open(p.a));
  ::close(p.a);
  ::close(p.b);
}

}  // namespace
}  // namespace hc::platform
