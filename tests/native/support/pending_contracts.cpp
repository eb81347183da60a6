// Weak stand-ins for functions whose headers are on main but whose code has not landed yet,
// so the shell tests link. The shell tests never run the telemetry or accept thread bodies
// (the headless host keeps them unrun). A real definition replaces each of these.
// TEMPORARY: removed once the livestream server is merged.
// Compiled only while the livestream server's code is not in the tree.
#if !__has_include("stream/server.cpp")
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "stream/server.h"

#define HC_WEAK __attribute__((weak))

namespace hc::stream {
HC_WEAK std::optional<Listener> bind_stream_listener(std::uint16_t port, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return Listener{fd, ntohs(addr.sin_port)};
}
HC_WEAK void stream_accept_loop(Listener, std::shared_ptr<StreamState>, std::shared_ptr<const app::AssetLookup>) {
  std::abort();
}
}  // namespace hc::stream
#endif
