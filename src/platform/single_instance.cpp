/*
 * Packs a later start's working directory and arguments into one NUL-separated message, and
 * unpacks it on the receiving side. The reader gathers bytes until the peer closes, under one
 * deadline and a size limit, and only then splits them. A separate query gives the peer's user id,
 * which callers compare themselves.
 */
#include "platform/single_instance.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace hc::platform {

namespace {
// A second start's message is read in pieces of at most this many bytes.
constexpr std::size_t kReadPieceBytes = 4096;
}  // namespace

std::string second_start_message(std::string_view cwd, const std::vector<std::string>& args) {
  std::string message(cwd);
  message += '\0';
  for (const std::string& arg : args) {
    message += arg;
    message += '\0';
  }
  return message;
}

std::optional<SecondStart> read_second_start(int fd, std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + deadline;
  std::string message;
  char buf[kReadPieceBytes];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // Less than a millisecond left rounds to 0 and ends the wait; a negative timeout would make
    // poll wait for ever.
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    // Readiness can prove false, and a blocking recv would then outlast the deadline.
    ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    message.append(buf, static_cast<std::size_t>(got));
    if (message.size() > kSecondStartMaxBytes) return std::nullopt;
  }
  // "/tmp", "-x" and "", each ended by NUL, give cwd "/tmp" and args {"-x", ""}; an empty message
  // gives an empty SecondStart.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\0') {
      parts.push_back(message.substr(start, i - start));
      start = i + 1;
    }
  }
  SecondStart second;
  if (!parts.empty()) {
    second.cwd = std::move(parts.front());
    second.args.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
  }
  return second;
}

std::optional<uid_t> peer_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

}  // namespace hc::platform
