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
#include "platform/unique_fd.h"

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
// An abstract socket name begins with a NUL byte, which is not part of the name.
constexpr std::size_t kAbstractNameStart = 1;
// Said when the kernel does not tell who holds the socket.
constexpr uid_t kUnknownUser = static_cast<uid_t>(-1);
// Every failure to make the socket begins with this.
constexpr std::string_view kFailurePrefix = "single instance: ";

std::atomic<int> messages_being_read{0};

sockaddr_un instance_address(const AppConfig& config, socklen_t& length) {
  std::string name = config.identifier + "." + std::to_string(::getuid());
  if (!config.instance_key.empty()) name += "." + config.instance_key;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof addr.sun_path - kAbstractNameStart);
  std::memcpy(addr.sun_path + kAbstractNameStart, name.data(), n);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + kAbstractNameStart + n);
  return addr;
}

bool same_user(int fd) {
  std::optional<uid_t> peer = peer_user(fd);
  return peer && *peer == ::geteuid();
}

enum class HandOver { handed_over, no_copy, other_user };

HandOver hand_over_to_running_copy(const sockaddr_un& addr, socklen_t length, const std::vector<std::string>& args,
                                   uid_t& holder) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return HandOver::no_copy;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) return HandOver::no_copy;
  std::optional<uid_t> peer = peer_user(fd.get());
  if (!peer || *peer != ::geteuid()) {
    holder = peer.value_or(kUnknownUser);
    return HandOver::other_user;
  }
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &kHandOverSendTimeout, sizeof kHandOverSendTimeout);
  char cwd[PATH_MAX];
  (void)send_all(fd.get(), second_start_message(::getcwd(cwd, sizeof cwd) ? cwd : "", args));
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
  UniqueFd client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
  if (!client) return G_SOURCE_CONTINUE;
  if (!same_user(client.get()) || messages_being_read.load() >= kMaxMessagesRead) return G_SOURCE_CONTINUE;
  ++messages_being_read;
  App* app_ptr = &app;
  // The reading thread's body holds the connection (shared, as the body must be copyable):
  // the thread closes it once read; a body that never runs closes it as it goes.
  auto connection = std::make_shared<UniqueFd>(std::move(client));
  Result<> reading = spawn_detached(app, [app_ptr, connection] {
    std::optional<SecondStart> start;
    {
      UniqueFd read_from = std::move(*connection);
      start = read_second_start(read_from.get(), kSecondStartDeadline);
    }
    --messages_being_read;
    if (start) g_idle_add(run_second_instance, new ReceivedStart{app_ptr, std::move(*start)});
  });
  if (!reading) --messages_being_read;
  return G_SOURCE_CONTINUE;
}

void start_without_service(App& app, const std::string& why) {
  std::fprintf(stderr, "%s: %s; starting without it\n", app.config.product_name.c_str(), why.c_str());
  std::fflush(stderr);
}

}  // namespace

Result<InstanceStart> start_single_instance(App& app) {
  socklen_t length = 0;
  sockaddr_un addr = instance_address(app.config, length);
  for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
    uid_t holder = 0;
    switch (hand_over_to_running_copy(addr, length, app.args, holder)) {
      case HandOver::handed_over: return InstanceStart::handed_over;
      case HandOver::other_user:
        start_without_service(app, "the single-instance socket is held by another user (uid " +
                                       std::to_string(static_cast<long long>(holder)) + ")");
        return InstanceStart::alone;
      case HandOver::no_copy: break;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Failure{std::string(kFailurePrefix) + std::strerror(errno)};
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) == 0 &&
        ::listen(fd.get(), kListenBacklog) == 0) {
      g_unix_fd_add(fd.get(), G_IO_IN, on_second_start, &app);
      app.instance_fd = std::move(fd);
      return InstanceStart::listening;
    }
    int error = errno;
    fd.reset();
    if (error != EADDRINUSE) return Failure{std::string(kFailurePrefix) + std::strerror(error)};
    g_usleep(kHandOverRetryMicroseconds);  // the other copy is between bind and listen
  }
  // Held, but nobody answers on it: no working copy of this user's holds it.
  start_without_service(app, "the single-instance socket is taken and does not answer");
  return InstanceStart::alone;
}

}  // namespace gtk

}  // namespace hc::platform
