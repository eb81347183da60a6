// The single-instance service's socket protocol. The running copy listens on a Unix socket;
// a later start connects, sends its working directory and each argument, each ended by a
// NUL byte, and closes its end. Only the same user takes part: each end checks the other's
// credentials as the kernel gives them, and a peer of another user is neither told nor
// heard anything.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace hc::platform {

// A second start's message is read within this time as a whole, and is at most this long;
// a peer that sends slower or more is cut off and its message dropped.
inline constexpr std::chrono::milliseconds kSecondStartDeadline{2000};
inline constexpr std::size_t kSecondStartMaxBytes = 64 * 1024;

struct SecondStart {
  std::string cwd;
  std::vector<std::string> args;
};

// The message a later start sends.
std::string second_start_message(std::string_view cwd, const std::vector<std::string>& args);

// Reads one message from the connected socket `fd` until the peer closes its end. Nothing
// when that takes longer than `deadline` in all, the message grows past
// kSecondStartMaxBytes, or a read fails. Bytes after the last NUL are not part of it.
std::optional<SecondStart> read_second_start(int fd, std::chrono::milliseconds deadline);

// The user id of the process at the other end of the connected Unix socket `fd` (for a
// listening socket, the one that made it listen), when the kernel tells it.
std::optional<uid_t> peer_user(int fd);

}  // namespace hc::platform
