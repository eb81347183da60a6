#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "support/sanitizer.h"
#include "support/shm_object.h"

namespace hc::platform {
namespace {

constexpr std::size_t kPage = 4096;

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(SharedMemory, GuardedCopiesOfAShrunkObjectFailOnlyWhereItsPagesAreGone) {
  test::ShmObject object;
  const std::vector<std::uint8_t> bytes = pattern(4 * kPage);
  ASSERT_TRUE(object.create(bytes));
  std::optional<BlockView> view = map_named_block_readonly(object.name());
  ASSERT_TRUE(view);
  ASSERT_EQ(view->size, bytes.size());
  ASSERT_TRUE(object.resize(kPage + 100));  // pages 0 and 1 remain

  struct Case {
    const char* what;
    std::size_t from;
    std::size_t size;
    bool copied;
  };
  const Case cases[] = {
      {"within the first page", 10, 500, true},
      {"up to the end of the last page left", 0, 2 * kPage, true},
      {"one byte into a page that is gone", 0, 2 * kPage + 1, false},
      {"wholly past the new end", 3 * kPage, 64, false},
      {"nothing at all past the end", 3 * kPage, 0, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(c.size + 1, 0);
    EXPECT_EQ(copy_from_block(out.data(), view->data + c.from, c.size), c.copied) << c.what;
    if (c.copied && c.from + c.size <= kPage + 100) {
      EXPECT_EQ(std::memcmp(out.data(), bytes.data() + c.from, c.size), 0) << c.what;
    }
  }

  // Each thread has its own guard.
  bool copied_elsewhere = true;
  std::thread other([&] {
    std::uint8_t out[16];
    copied_elsewhere = copy_from_block(out, view->data + 3 * kPage, sizeof out);
  });
  other.join();
  EXPECT_FALSE(copied_elsewhere);
  unmap_block(*view);
}

using test::sanitized;

// How the process ends on a fault that no guarded read made: killed by SIGBUS, or, in the
// sanitizer build, by the sanitizer's handler that was in place before ours, which reports
// the fault and exits.
bool ended_by_the_fault(int status) {
  if (sanitized()) return WIFEXITED(status) && WEXITSTATUS(status) != 0;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

TEST(SharedMemory, AFaultOutsideAGuardedReadEndsTheProcessAsBefore) {
  test::ShmObject object;
  ASSERT_TRUE(object.create(pattern(2 * kPage)));
  std::optional<BlockView> view = map_named_block_readonly(object.name());
  ASSERT_TRUE(view);
  ASSERT_TRUE(object.resize(0));
  std::uint8_t out = 0;
  ASSERT_FALSE(copy_from_block(&out, view->data, 1));  // the guard is in place from here on
  EXPECT_EXIT(
      {
        volatile const std::uint8_t* at = view->data + kPage;
        out = *at;
      },
      ended_by_the_fault, sanitized() ? "BUS" : "");
  unmap_block(*view);
}

TEST(SharedMemory, NamedBlockSizeFollowsTheObjectTheNameNames) {
  struct Case {
    const char* what;
    enum { unchanged, resized, removed, replaced } change;
    std::optional<std::size_t> size;
  };
  const Case cases[] = {
      {"unchanged", Case::unchanged, 2 * kPage},
      {"shrunk", Case::resized, 100},
      {"removed", Case::removed, std::nullopt},
      {"removed and created again", Case::replaced, std::nullopt},
  };
  for (const Case& c : cases) {
    test::ShmObject object;
    ASSERT_TRUE(object.create(pattern(2 * kPage)));
    std::optional<BlockView> view = map_named_block_readonly(object.name());
    ASSERT_TRUE(view);
    switch (c.change) {
      case Case::unchanged:
        break;
      case Case::resized:
        ASSERT_TRUE(object.resize(100));
        break;
      case Case::removed:
        object.remove();
        break;
      case Case::replaced:
        object.remove();
        ASSERT_TRUE(object.create(pattern(2 * kPage)));
        break;
    }
    EXPECT_EQ(named_block_size(object.name(), *view), c.size) << c.what;
    unmap_block(*view);
  }
}

TEST(SharedMemory, MappingGivesNothingForAMissingOrEmptyObject) {
  test::ShmObject object;
  EXPECT_FALSE(map_named_block_readonly(object.name())) << "missing";
  ASSERT_TRUE(object.create({}));
  EXPECT_FALSE(map_named_block_readonly(object.name())) << "empty";
  EXPECT_EQ(test::mappings_of(object.name()), 0);
}

}  // namespace
}  // namespace hc::platform
