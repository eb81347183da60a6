// The single-instance protocol: a second start's message read as a whole within one
// deadline and one size bound, and the peer's user as the kernel tells it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/single_instance.h"

namespace hc::platform {
namespace {

using namespace std::chrono_literals;

// What the peer does on its end of the connection.
struct Peer {
  std::string sends;                          // all at once
  enum Then { closes, stays_open, trickles } then = closes;
  // trickles: after `sends`, one more byte every 50 ms for as long as the reader listens
};

// Runs `peer` on one end of a connected pair while the other end is read.
std::optional<SecondStart> read_from(const Peer& peer, std::chrono::milliseconds deadline) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    ADD_FAILURE() << "no socket pair";
    return std::nullopt;
  }
  std::thread writer([&peer, fd = ends[1]] {
    (void)::send(fd, peer.sends.data(), peer.sends.size(), MSG_NOSIGNAL);
    if (peer.then == Peer::stays_open) {
      char byte;
      while (::recv(fd, &byte, 1, 0) > 0) {
      }  // until the reader closes its end
    } else if (peer.then == Peer::trickles) {
      while (::send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(50ms);
    }
    ::close(fd);
  });
  std::optional<SecondStart> start = read_second_start(ends[0], deadline);
  ::close(ends[0]);
  writer.join();
  return start;
}

TEST(SecondStartMessage, IsReadWholeWithinOneDeadlineAndOneBound) {
  using std::string_literals::operator""s;
  struct Case {
    const char* name;
    Peer peer;
    std::chrono::milliseconds deadline;
    std::optional<std::string> cwd;  // nothing: no message
    std::vector<std::string> args;
  };
  const std::string at_bound = "/" + std::string(kSecondStartMaxBytes - 2, 'a') + '\0';
  const Case cases[] = {
      {"working directory and arguments", {second_start_message("/home/u", {"halcyra", "--x", ""})}, kSecondStartDeadline,
       "/home/u", {"halcyra", "--x", ""}},
      {"nothing sent", {""}, kSecondStartDeadline, "", {}},
      {"bytes after the last NUL are dropped", {"/tmp\0hal"s}, kSecondStartDeadline, "/tmp", {}},
      {"exactly at the size bound", {at_bound}, kSecondStartDeadline, at_bound.substr(0, at_bound.size() - 1), {}},
      {"past the size bound", {at_bound + "b"}, kSecondStartDeadline, std::nullopt, {}},
      {"never ended by the peer", {"/\0"s, Peer::stays_open}, 300ms, std::nullopt, {}},
      // Each byte comes well within the deadline; the message as a whole never does.
      {"a byte at a time for ever", {"/\0"s, Peer::trickles}, 300ms, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    std::optional<SecondStart> start = read_from(c.peer, c.deadline);
    ASSERT_EQ(start.has_value(), c.cwd.has_value()) << c.name;
    if (!start) continue;
    EXPECT_EQ(start->cwd, *c.cwd) << c.name;
    EXPECT_EQ(start->args, c.args) << c.name;
  }
}

TEST(SecondStartPeer, IsTheUserOfTheProcessAtTheOtherEnd) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  EXPECT_EQ(peer_user(ends[0]), ::geteuid());
  ::close(ends[0]);
  ::close(ends[1]);

  if (::geteuid() != 0) GTEST_SKIP() << "another user's process needs root to make";
  // A listening socket of this process; a child that becomes another user connects to it.
  constexpr uid_t kOtherUser = 65534;
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string name = "halcyra-peer-test-" + std::to_string(::getpid());
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) ::_exit(3);
    std::optional<uid_t> server = peer_user(fd);
    ::_exit(server == 0u ? 0 : 4);  // and it sees the listener's user
  }
  int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(client, 0);
  EXPECT_EQ(peer_user(client), kOtherUser);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's view of the listener";
  ::close(client);
  ::close(listener);
}

}  // namespace
}  // namespace hc::platform
