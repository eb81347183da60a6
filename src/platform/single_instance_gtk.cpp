// Single instance: an abstract Unix socket keyed by the identifier, the user and the
// instance key (single_instance.h has the protocol). A later start of the same user hands
// its working directory and arguments to the running copy and ends. The running copy
// accepts on the UI thread but reads each message on a thread of its own, so no peer can
// hold the UI up.
//
// The abstract namespace is shared by every user, so another user may take the name first.
// Then this start says so on stderr and starts on its own, without the service: a copy of
// another user is never handed anything, and never keeps this user from starting.
#include "platform/host_gtk.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

#include "platform/single_instance.h"
#include "platform/sockets.h"

namespace hc::platform {

namespace gtk {

namespace {

// How many later starts may be waiting to connect, and how many messages are read at
// once; a connection past that is closed at once.
constexpr int kListenBacklog = 8;
constexpr int kMaxMessagesRead = 4;
// A running copy that is between bind and listen: tried this often, this far apart.
constexpr int kHandOverAttempts = 3;
constexpr unsigned kHandOverRetryMicroseconds = 50 * 1000;
// A later start's write to the running copy gives up after this.
constexpr timeval kHandOverSendTimeout{2, 0};

std::atomic<int> messages_being_read{0};

sockaddr_un instance_address(const AppConfig& config, socklen_t& length) {
  std::string name = config.identifier + "." + std::to_string(::getuid());
  if (!config.instance_key.empty()) name += "." + config.instance_key;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);  // abstract: leading NUL
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}

bool same_user(int fd) {
  std::optional<uid_t> peer = peer_user(fd);
  return peer && *peer == ::geteuid();
}

enum class HandOver { handed_over, no_copy, other_user };

HandOver hand_over_to_running_copy(const sockaddr_un& addr, socklen_t length, const std::vector<std::string>& args,
                                   uid_t& holder) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandOver::no_copy;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    ::close(fd);
    return HandOver::no_copy;
  }
  std::optional<uid_t> peer = peer_user(fd);
  if (!peer || *peer != ::geteuid()) {
    holder = peer.value_or(static_cast<uid_t>(-1));
    ::close(fd);
    return HandOver::other_user;
  }
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kHandOverSendTimeout, sizeof kHandOverSendTimeout);
  char cwd[PATH_MAX];
  (void)write_all(fd, second_start_message(::getcwd(cwd, sizeof cwd) ? cwd : "", args));
  ::close(fd);
  return HandOver::handed_over;
}

struct ReceivedStart {
  App* app;
  SecondStart start;
};

gboolean run_second_instance(gpointer data) {
  std::unique_ptr<ReceivedStart> received(static_cast<ReceivedStart*>(data));
  App& app = *received->app;
  if (app.builder.on_second_instance) {
    app.builder.on_second_instance(app, std::move(received->start.args), std::move(received->start.cwd));
  }
  return G_SOURCE_REMOVE;
}

gboolean on_second_start(gint fd, GIOCondition, gpointer data) {
  App& app = *static_cast<App*>(data);
  int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  if (!same_user(client) || messages_being_read.load() >= kMaxMessagesRead) {
    ::close(client);
    return G_SOURCE_CONTINUE;
  }
  ++messages_being_read;
  App* app_ptr = &app;
  bool reading = spawn_detached(app, [app_ptr, client] {
    std::optional<SecondStart> start = read_second_start(client, kSecondStartDeadline);
    ::close(client);
    --messages_being_read;
    if (start) g_idle_add(run_second_instance, new ReceivedStart{app_ptr, std::move(*start)});
  });
  if (!reading) {
    ::close(client);
    --messages_being_read;
  }
  return G_SOURCE_CONTINUE;
}

void start_without_service(App& app, const std::string& why) {
  std::fprintf(stderr, "%s: %s; starting without it\n", app.config.product_name.c_str(), why.c_str());
  std::fflush(stderr);
}

}  // namespace

std::optional<std::string> start_single_instance(App& app, bool& handed_over) {
  socklen_t length = 0;
  sockaddr_un addr = instance_address(app.config, length);
  for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
    uid_t holder = 0;
    switch (hand_over_to_running_copy(addr, length, app.args, holder)) {
      case HandOver::handed_over: handed_over = true; return std::nullopt;
      case HandOver::other_user:
        start_without_service(app, "the single-instance socket is held by another user (uid " +
                                       std::to_string(static_cast<long long>(holder)) + ")");
        return std::nullopt;
      case HandOver::no_copy: break;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("single instance: ") + std::strerror(errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0 && ::listen(fd, kListenBacklog) == 0) {
      app.instance_fd = fd;
      g_unix_fd_add(fd, G_IO_IN, on_second_start, &app);
      return std::nullopt;
    }
    int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return std::string("single instance: ") + std::strerror(error);
    g_usleep(kHandOverRetryMicroseconds);  // the other copy is between bind and listen
  }
  // Held, but nobody answers on it: no working copy of this user's holds it.
  start_without_service(app, "the single-instance socket is taken and does not answer");
  return std::nullopt;
}

}  // namespace gtk

}  // namespace hc::platform
