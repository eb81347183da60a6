/*
 * Maps shared-memory objects by name, changes or replaces them, and checks what can still be read
 * and which objects are refused. Most tests go the same way: make an object, map it, alter it
 * behind the mapping, then ask copy_from_block or named_block_size about the view and unmap it.
 * The alteration has to follow the mapping, because the view keeps the size it had when it was
 * made. The ownership tests instead prepare the object first and expect the mapping itself to be
 * refused with a reason. Those that act as another user are skipped where the process may not do
 * so.
 */
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "support/sanitizer.h"
#include "support/shm_object.h"

namespace hc::platform {
namespace {

// The offsets below count on the system's pages having this size. With 16 KiB pages, for instance,
// the four blocks of the first test would share one page, and no read there would fault.
constexpr std::size_t kPage = 4096;

// Gives 1, 8, 15 and so on, modulo 256. The values repeat only after 256 bytes, so a copy from a
// slightly wrong offset does not match.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(SharedMemory, GuardedCopiesOfAShrunkObjectFailOnlyWhereItsPagesAreGone) {
  test::ShmObject object;
  const std::vector<std::uint8_t> bytes = pattern(4 * kPage);
  ASSERT_TRUE(object.create(bytes));
  std::optional<BlockView> view = map_named_block_readonly(object.name()).view;
  ASSERT_TRUE(view);
  ASSERT_EQ(view->size, bytes.size());
  // The object now ends at byte 4196, inside page 1. The rest of that page can still be read,
  // while touching page 2 or 3 raises SIGBUS.
  ASSERT_TRUE(object.resize(kPage + 100));  // pages 0 and 1 remain

  struct Case {
    const char* what;
    std::size_t from;
    std::size_t size;
    bool copied;
  };
  // Pages 0 and 1 cover bytes 0 to 8191. A copy of 8192 bytes from the start therefore succeeds,
  // and one of 8193 touches page 2 and fails. A copy of no bytes touches no page, so it succeeds
  // even at offset 12288.
  const Case cases[] = {
      {"within the first page", 10, 500, true},
      {"up to the end of the last page left", 0, 2 * kPage, true},
      {"one byte into a page that is gone", 0, 2 * kPage + 1, false},
      {"wholly past the new end", 3 * kPage, 64, false},
      {"nothing at all past the end", 3 * kPage, 0, true},
  };
  for (const Case& c : cases) {
    // The extra byte keeps out.data() a real address when the size is 0.
    std::vector<std::uint8_t> out(c.size + 1, 0);
    EXPECT_EQ(copy_from_block(out.data(), view->data + c.from, c.size), c.copied) << c.what;
    // Contents are compared only below the new end at 4196. The 8192-byte copy succeeds too, but
    // its tail was cut off and no longer holds the pattern.
    if (c.copied && c.from + c.size <= kPage + 100) {
      EXPECT_EQ(std::memcmp(out.data(), bytes.data() + c.from, c.size), 0) << c.what;
    }
  }

  // Each thread has its own guard.
  bool copied_elsewhere = true;
  // Starts from true, so only a copy that really failed on this thread can turn it false.
  std::thread other([&] {
    std::uint8_t out[16];
    copied_elsewhere = copy_from_block(out, view->data + 3 * kPage, sizeof out);
  });
  // The join comes before both the read of the flag and the unmapping, since the thread uses both.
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
  std::optional<BlockView> view = map_named_block_readonly(object.name()).view;
  ASSERT_TRUE(view);
  // With size 0 no page is left, so a read at any offset of the view faults.
  ASSERT_TRUE(object.resize(0));
  std::uint8_t out = 0;
  ASSERT_FALSE(copy_from_block(&out, view->data, 1));  // the guard is in place from here on
  // The statement runs in a child process, so the fault ends that child and not the test program.
  // The volatile pointer keeps the compiler from dropping the load.
  EXPECT_EXIT(
      {
        volatile const std::uint8_t* at = view->data + kPage;
        out = *at;
      },
      ended_by_the_fault, sanitized() ? "BUS" : "");
  unmap_block(*view);
}

// The view is checked against whatever the name refers to now. The replaced object has the same
// size and bytes as the first and still gives nothing, so equal size is not enough.
TEST(SharedMemory, NamedBlockSizeFollowsTheObjectTheNameNames) {
  struct Case {
    const char* what;
    enum { unchanged, resized, removed, replaced, opened_to_others } change;
    std::optional<std::size_t> size;
  };
  const Case cases[] = {
      {"unchanged", Case::unchanged, 2 * kPage},
      {"shrunk", Case::resized, 100},
      {"removed", Case::removed, std::nullopt},
      {"removed and created again", Case::replaced, std::nullopt},
      {"made writable by others", Case::opened_to_others, std::nullopt},
  };
  for (const Case& c : cases) {
    test::ShmObject object;
    ASSERT_TRUE(object.create(pattern(2 * kPage)));
    std::optional<BlockView> view = map_named_block_readonly(object.name()).view;
    ASSERT_TRUE(view);
    switch (c.change) {
      case Case::unchanged:
        break;
      // The answer is the exact 100 bytes, not a size rounded up to a page.
      case Case::resized:
        ASSERT_TRUE(object.resize(100));
        break;
      case Case::removed:
        object.remove();
        break;
      case Case::replaced:
        ASSERT_TRUE(object.replace(pattern(2 * kPage)));
        break;
      // The mode changes after the mapping was accepted, so this case shows that the permissions
      // are looked at again.
      case Case::opened_to_others:
        ASSERT_TRUE(object.set_mode(0666));
        break;
    }
    EXPECT_EQ(named_block_size(object.name(), *view), c.size) << c.what;
    // The view stays mapped even when the name is gone or names another object, so each case has
    // to unmap its own.
    unmap_block(*view);
  }
}

// Another local user may make the block's name first, or make it a symbolic link: only an
// object of this user's own that nobody else can write is mapped, and the refusal names
// what is wrong.
TEST(SharedMemory, OnlyThisUsersOwnObjectThatNobodyElseCanWriteIsMapped) {
  if (!test::can_act_as_another_user()) GTEST_SKIP() << "acting as another user takes root";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    enum { object, symbolic_link, fifo } kind;
    const char* refused;  // part of the reason, or nullptr when it is mapped
  };
  const std::string nobody = "user nobody (uid " + std::to_string(test::kNobody) + ")";
  // Ownership and mode each suffice for a refusal: 0644 is fine for this user's object but not for
  // another's, and group write alone (0620) is too much.
  const Case cases[] = {
      {"this user's, mode 0600", geteuid(), 0600, Case::object, nullptr},
      {"this user's, mode 0644 (others read, none writes)", geteuid(), 0644, Case::object, nullptr},
      {"this user's, mode 0666", geteuid(), 0666, Case::object, "can be written by other users (mode 0666)"},
      {"this user's, group-writable 0620", geteuid(), 0620, Case::object, "can be written by other users (mode 0620)"},
      {"another user's, mode 0644", test::kNobody, 0644, Case::object, "belongs to user nobody"},
      {"another user's, mode 0666", test::kNobody, 0666, Case::object, "belongs to user nobody"},
      {"another user's symbolic link to this user's object", test::kNobody, 0777, Case::symbolic_link,
       "is a symbolic link, made by user nobody"},
      {"another user's FIFO (a plain open waits on it for ever)", test::kNobody, 0666, Case::fifo,
       "belongs to user nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ShmObject object;
    test::ShmObject target;  // what the link points at: a good block of this user's
    const std::string path = shared_memory_path(object.name());
    // Makes whatever the case puts under the name. It runs as the case's owner, so the object,
    // link or FIFO belongs to that user.
    auto make = [&] {
      switch (c.kind) {
        case Case::object:
          return object.create(pattern(kPage)) && object.set_mode(c.mode);
        case Case::symbolic_link:
          return ::symlink(shared_memory_path(target.name()).c_str(), path.c_str()) == 0;
        case Case::fifo:
          return ::mkfifo(path.c_str(), c.mode) == 0;
      }
      return false;
    };
    // Created outside `make`, so the link's target is this user's own and would be accepted by
    // itself. Only the link can be the cause of the refusal.
    if (c.kind == Case::symbolic_link) {
      ASSERT_TRUE(target.create(pattern(kPage)));
    }
    ASSERT_TRUE(c.owner == geteuid() ? make() : test::as_user(c.owner, make));

    BlockMapping mapping = map_named_block_readonly(object.name());
    if (c.refused == nullptr) {
      ASSERT_TRUE(mapping.view);
      EXPECT_EQ(mapping.view->size, kPage);
      EXPECT_EQ(mapping.refused, "");
      unmap_block(*mapping.view);
      continue;
    }
    EXPECT_FALSE(mapping.view);
    // rfind with position 0 matches only at the start, so the reason has to begin with the
    // object's path.
    EXPECT_EQ(mapping.refused.rfind(path + " ", 0), 0u) << mapping.refused;
    EXPECT_NE(mapping.refused.find(c.refused), std::string::npos) << mapping.refused;
    if (c.owner != geteuid()) {
      EXPECT_NE(mapping.refused.find(nobody), std::string::npos) << mapping.refused;
    }
    // A refusal must leave nothing mapped, neither the object nor the target that a link leads to.
    EXPECT_EQ(test::mappings_of(object.name()), 0);
    EXPECT_EQ(test::mappings_of(target.name()), 0);
  }
}

// A reader that is not root cannot even open another user's private object: the refusal
// still names its owner.
TEST(SharedMemory, AnObjectAReaderCannotOpenIsStillNamed) {
  if (!test::can_act_as_another_user()) GTEST_SKIP() << "acting as another user takes root";
  test::ShmObject object;
  ASSERT_TRUE(test::as_user(test::kNobody, [&] { return object.create(pattern(kPage)) && object.set_mode(0600); }));
  // Neither root nor the owner, so mode 0600 keeps this user from opening the object.
  const uid_t reader = test::kNobody - 1;
  EXPECT_TRUE(test::as_user(reader, [&] {
    BlockMapping mapping = map_named_block_readonly(object.name());
    return !mapping.view && mapping.refused == shared_memory_path(object.name()) +
                                                   " belongs to user nobody (uid 65534), not to this user";
  }));
}

TEST(SharedMemory, MappingGivesNothingForAMissingOrEmptyObject) {
  test::ShmObject object;
  EXPECT_FALSE(map_named_block_readonly(object.name()).view) << "missing";
  // An empty object exists and has a name, but there is no byte in it to map.
  ASSERT_TRUE(object.create({}));
  EXPECT_FALSE(map_named_block_readonly(object.name()).view) << "empty";
  EXPECT_EQ(test::mappings_of(object.name()), 0);
}

}  // namespace
}  // namespace hc::platform
