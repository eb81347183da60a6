// Single instance: an abstract Unix socket keyed by the identifier, the user and the
// instance key. A later start hands its working directory and arguments to the running
// copy and ends.
#include "platform/host_gtk.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

#include "platform/names.h"
#include "platform/sockets.h"

namespace hc::platform {

namespace gtk {

namespace {

constexpr std::size_t kSecondStartMaxBytes = 64 * 1024;


sockaddr_un instance_address(const std::string& identifier, socklen_t& length) {
  const char* key = std::getenv(std::string(platform::kInstanceKeyEnv).c_str());
  std::string name = identifier + "." + std::to_string(::getuid());
  if (key && *key) name += std::string(".") + key;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);  // abstract: leading NUL
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}

// The message: the working directory and each argument, each ended by a NUL byte.
bool hand_over_to_running_copy(const sockaddr_un& addr, socklen_t length, const std::vector<std::string>& args) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    ::close(fd);
    return false;
  }
  std::string message;
  char cwd[PATH_MAX];
  message += ::getcwd(cwd, sizeof cwd) ? cwd : "";
  message += '\0';
  for (const std::string& arg : args) {
    message += arg;
    message += '\0';
  }
  (void)write_all(fd, message);
  ::close(fd);
  return true;
}

gboolean on_second_start(gint fd, GIOCondition, gpointer data) {
  App& app = *static_cast<App*>(data);
  int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  timeval timeout{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string message;
  char buf[4096];
  for (;;) {
    ssize_t got = ::recv(client, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    message.append(buf, static_cast<std::size_t>(got));
    if (message.size() > kSecondStartMaxBytes) break;
  }
  ::close(client);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\0') {
      parts.push_back(message.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string cwd = parts.empty() ? std::string() : parts.front();
  if (!parts.empty()) parts.erase(parts.begin());
  if (app.builder.on_second_instance) app.builder.on_second_instance(app, std::move(parts), std::move(cwd));
  return G_SOURCE_CONTINUE;
}

// Nothing: this copy is the first and listens. true in `handed_over` when another copy got

}  // namespace

std::optional<std::string> start_single_instance(App& app, bool& handed_over) {
  socklen_t length = 0;
  sockaddr_un addr = instance_address(app.config.identifier, length);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (hand_over_to_running_copy(addr, length, app.args)) {
      handed_over = true;
      return std::nullopt;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("single instance: ") + std::strerror(errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0 && ::listen(fd, 8) == 0) {
      app.instance_fd = fd;
      g_unix_fd_add(fd, G_IO_IN, on_second_start, &app);
      return std::nullopt;
    }
    int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return std::string("single instance: ") + std::strerror(error);
    g_usleep(50 * 1000);  // the other copy is between bind and listen
  }
  return std::string("single instance: the running copy does not answer");
}

}  // namespace gtk

}  // namespace hc::platform
