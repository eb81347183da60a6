/*
 * Runs the real accept loop inside the test process and talks to it over plain TCP sockets.
 * start_test_server binds first and hands the listener to a background thread, so the port is
 * known when it returns. Client does the bounded waiting: read is the base, while read_until and
 * round_trip differ only in when they let it stop.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "bundles/hc_bundle_test_fixtures.h"
#include "platform/sockets.h"

namespace hc::test {

std::shared_ptr<const assets::AssetLookup> fixture_lookup() {
  return std::make_shared<const assets::AssetLookup>(
      [](std::string_view path) { return assets::lookup_asset_in(bundles::hc_bundle_test_fixtures(), path); });
}

RunningServer start_test_server(stream::ConnectionTimings timings) {
  platform::Result<stream::Listener> listener = stream::bind_stream_listener(0);
  if (!listener) throw std::runtime_error("bind failed: " + listener.error());
  RunningServer server{std::make_shared<stream::StreamState>(), listener->port};
  // The port was copied out above, before the listener is moved away. The thread holds its own
  // shared_ptr to the state, so the state outlives the returned RunningServer.
  std::thread(stream::stream_accept_loop_with, std::move(*listener), server.state, fixture_lookup(), timings).detach();
  return server;
}

Client::Client(std::uint16_t port, int receive_buffer) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd && receive_buffer > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd.reset();
}

bool Client::send(std::string_view bytes) { return platform::send_all(fd.get(), bytes); }

bool Client::read(std::string& out, std::size_t want, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char chunk[65536];
  while (out.size() < want) {
    // Worked out again on every pass, so a peer that sends a trickle of small pieces cannot
    // stretch the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left rounds down to 0 and counts as expired. This also keeps a
    // negative timeout from poll, which would wait forever.
    if (left.count() <= 0) return false;
    pollfd p{fd.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = ::recv(fd.get(), chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 is an orderly close and a negative result an error such as a reset; both count as closed.
    if (got <= 0) return true;
    // A chunk is appended whole, so `out` can end up longer than `want`.
    out.append(chunk, static_cast<std::size_t>(got));
  }
  // Enough bytes and a passed limit both give false; a caller tells them apart by the size of
  // `out`.
  return false;
}

bool Client::read_until(std::string& out, std::string_view needle, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Searches the whole text again each time, so a needle split across two receives is still found.
  while (out.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Asking for one byte more than is there makes read return as soon as anything arrives.
    if (read(out, out.size() + 1, left)) return out.find(needle) != std::string::npos;
  }
  return true;
}

Exchange round_trip(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit) {
  Client client(port);
  Exchange result;
  if (!client.fd) return result;
  client.send(request);
  // SIZE_MAX is never reached, so only a close or the limit ends the read.
  result.closed = client.read(result.bytes, SIZE_MAX, limit);
  return result;
}

std::string http_response(std::string_view status, std::string_view type, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
  out.append(body);
  return out;
}

}  // namespace hc::test
