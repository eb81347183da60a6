#include "stream/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "app_config_data.h"
#include "platform/detached_thread.h"
#include "platform/open_files.h"
#include "platform/sockets.h"
#include "platform/unique_fd.h"
#include "text/utf8.h"

namespace hc::stream {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// --- Request ------------------------------------------------------------------------------

enum class Route { information, event_stream, asset, bad_request };

struct Request {
  Route route = Route::bad_request;
  std::string asset_path;  // for Route::asset: the path with every leading "/" removed
};

Request parse_request(std::string_view head) {
  // Only the first line is looked at; decoding stops at its line feed, which no ill-formed
  // sequence can swallow, so this equals decoding the whole buffer.
  std::string_view line = head.substr(0, head.find('\n'));
  std::vector<std::string> pieces;
  std::string piece;
  bool in_piece = false;
  while (!line.empty()) {
    text::DecodedCharacter decoded = text::decode_utf8_character(line);
    line.remove_prefix(decoded.length);
    char32_t c = decoded.code_point;
    if (is_white_space(c)) {
      if (in_piece) pieces.push_back(std::move(piece));
      piece.clear();
      in_piece = false;
      if (pieces.size() == 2) break;  // further pieces are never looked at
    } else {
      text::append_utf8(piece, c);
      in_piece = true;
    }
  }
  if (in_piece && pieces.size() < 2) pieces.push_back(std::move(piece));

  Request request;
  if (pieces.size() < 2 || pieces[0] != "GET") return request;
  std::string_view path = pieces[1];
  path = path.substr(0, path.find_first_of("?#"));
  if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos) return request;
  if (path == "/") {
    request.route = Route::information;
  } else if (path == "/telemetry") {
    request.route = Route::event_stream;
  } else {
    request.route = Route::asset;
    std::size_t start = path.find_first_not_of('/');
    request.asset_path = std::string(start == std::string_view::npos ? std::string_view() : path.substr(start));
  }
  return request;
}

// Receives what has come (at most `size` bytes), waiting for more until `deadline`. What has
// come is read before the deadline is looked at, so bytes that came in time are taken even
// when this thread runs late (a busy machine); the deadline ends only a wait for more. The
// bytes received, 0 when the client closed, -1 on an error or at the deadline.
ssize_t receive_before(int fd, char* into, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    ssize_t got = ::recv(fd, into, size, MSG_DONTWAIT);
    if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    if (errno != EINTR && !platform::wait_ready(fd, POLLIN, deadline)) return -1;
  }
}

// Reads until the head is complete, all of it before `deadline`. False when the connection
// is to be closed silently.
bool read_request_head(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline) {
  buffer.reserve(kReadChunk);
  char chunk[kReadChunk];
  std::size_t searched = 0;
  while (buffer.find(kHeadEnd, searched) == std::string::npos) {
    searched = buffer.size() < kHeadEnd.size() ? 0 : buffer.size() - (kHeadEnd.size() - 1);
    ssize_t got = receive_before(fd, chunk, sizeof chunk, deadline);
    if (got <= 0) return false;
    if (buffer.size() > kRequestHeadCap) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// --- Event stream -------------------------------------------------------------------------

// Makes the coming close reset the connection: what is still queued for a client that did not
// take it is dropped at once, where a plain close leaves the kernel holding it (and trying to
// send it) for minutes after the connection is gone from here.
void reset_on_close(int fd) {
  linger abort{1, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);  // failure ignored
}

// Sends one message whole within the send deadline; a client that did not take it is reset.
bool send_message(int fd, std::string_view message, const ConnectionTimings& timings) {
  if (platform::send_all(fd, message, std::chrono::steady_clock::now() + timings.send_deadline)) return true;
  reset_on_close(fd);
  return false;
}

void run_event_stream(int fd, StreamState& state, const ConnectionTimings& timings) {
  if (!send_message(fd, kEventStreamHead, timings)) return;
  int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // failure ignored

  SlotReader settings_reader;  // both start at the largest value: the first cycle looks
  SlotReader frame_reader;
  unsigned idle = 0;
  std::string output;
  std::string text;
  for (;;) {
    output.clear();
    if (read_settings_if_changed(state, settings_reader, text) && !text.empty()) {
      output.append("event: settings\ndata: ").append(text).append("\n\n");
    }
    if (read_frame_if_changed(state, frame_reader, text) && !text.empty()) {
      output.append("data: ").append(text).append("\n\n");
    }
    ++idle;
    if (output.empty() && idle >= timings.ping_after_idle_cycles) output = kPing;
    if (!output.empty()) {
      if (!send_message(fd, output, timings)) return;
      idle = 0;
    }
    std::this_thread::sleep_for(timings.event_cycle);
  }
}

// --- Responses ----------------------------------------------------------------------------

// After a whole response: the client may still be sending (a body after its head), and a
// close with its bytes unread resets the connection, which drops the response on the
// client's side before the client has read it. So this side is ended first (the client reads
// the response, then the end of the stream), and what still comes is read and dropped until
// the client closes, `deadline` passes or kDiscardCap bytes have been dropped.
void discard_rest_of_request(int fd, std::chrono::steady_clock::time_point deadline) {
  if (::shutdown(fd, SHUT_WR) != 0) return;
  char chunk[kDiscardChunk];
  for (std::size_t dropped = 0; dropped <= kDiscardCap;) {
    ssize_t got = receive_before(fd, chunk, sizeof chunk, deadline);
    if (got <= 0) return;
    dropped += static_cast<std::size_t>(got);
  }
}

// `lookup` may be null or empty: then every asset is missing.
void serve_connection(int fd, StreamState& state, const assets::AssetLookup* lookup, const ConnectionTimings& timings) {
  int send_buffer = kSendBufferBytes;
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);  // failure ignored
  std::string buffer;
  const auto head_deadline = std::chrono::steady_clock::now() + timings.head_deadline;
  if (!read_request_head(fd, buffer, head_deadline)) return;
  Request request = parse_request(buffer);
  const auto send_deadline = std::chrono::steady_clock::now() + timings.send_deadline;  // for a response
  bool answered = false;
  switch (request.route) {
    case Route::event_stream:
      run_event_stream(fd, state, timings);
      return;
    case Route::bad_request:
      answered = write_http_response(fd, "400 Bad Request", "text/plain", "Bad request", send_deadline);
      break;
    case Route::information:
      answered = write_http_response(fd, "200 OK", "text/plain; charset=utf-8", info_text(), send_deadline);
      break;
    case Route::asset:
      if (std::optional<assets::ResolvedAsset> asset = lookup && *lookup ? (*lookup)(request.asset_path) : std::nullopt) {
        answered = write_http_response(fd, "200 OK", asset->mime, asset->bytes, send_deadline);
      } else {
        answered = write_http_response(fd, "404 Not Found", "text/plain", "Not found", send_deadline);
      }
      break;
  }
  if (answered) {
    discard_rest_of_request(fd, head_deadline);
  } else {
    reset_on_close(fd);
  }
}

bool lacks_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

std::string_view info_text() {
  // Never destroyed: connection threads run on while the process exits, and one may still be
  // sending it then.
  static const std::string& text = *new std::string(
      std::string(config::kProductName) +
      " livestream server. Add an overlay to OBS as a Browser Source, e.g. /widgets/standings.html?stream");
  return text;
}

bool write_http_response(int fd, std::string_view status, std::string_view content_type, std::string_view body,
                         std::chrono::steady_clock::time_point deadline) {
  std::string head;
  head.reserve(160 + status.size() + content_type.size());
  head.append("HTTP/1.1 ").append(status);
  head.append("\r\nContent-Type: ").append(content_type);
  head.append("\r\nContent-Length: ").append(std::to_string(body.size()));
  head.append("\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n");
  bool head_ok = platform::send_all(fd, head, deadline);
  bool body_ok = platform::send_all(fd, body, deadline);  // attempted even when the head failed
  return head_ok && body_ok;
}

void handle_stream_client(platform::UniqueFd connection, std::shared_ptr<StreamState> state,
                          std::shared_ptr<const assets::AssetLookup> lookup, ConnectionTimings timings) {
  try {
    if (state) serve_connection(connection.get(), *state, lookup.get(), timings);
  } catch (...) {
    // Out of memory while building a response: this connection ends, the server goes on.
  }
}

platform::Result<Listener> bind_stream_listener(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return platform::Failure{std::strerror(errno)};
  int on = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, std::string(config::kStreamAddress).c_str(), &address.sin_addr);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), kListenBacklog) != 0) {
    return platform::Failure{std::strerror(errno)};
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return platform::Failure{std::strerror(errno)};
  }
  return Listener{std::move(fd), ntohs(bound.sin_port)};
}

std::size_t connection_limit(std::size_t wanted, std::uint64_t open_file_limit) {
  std::uint64_t share = open_file_limit / kOpenFileShare;
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, share)));
}

void stream_accept_loop_with(Listener listener, std::shared_ptr<StreamState> state,
                             std::shared_ptr<const assets::AssetLookup> lookup, ConnectionTimings timings) {
  const std::size_t limit = connection_limit(timings.max_connections, platform::open_file_limit());
  // Connections accepted and not yet closed; each connection's thread counts itself out.
  auto open = std::make_shared<std::atomic<std::size_t>>(0);
  for (;;) {
    platform::UniqueFd connection(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      // Dropped; a lack of descriptors or memory would fail again at once, so wait a moment.
      if (lacks_resources(errno)) std::this_thread::sleep_for(kAcceptBackoff);
      continue;
    }
    if (open->load() >= limit) continue;  // over the limit: closed at once
    open->fetch_add(1);
    try {
      // Created detached (see detached_thread.h: a connection can end before a detach made after
      // its start). A thread that cannot be started destroys its body, which closes the
      // connection, and the server goes on.
      platform::Result<> started = platform::start_detached_thread(
          [connection = std::move(connection), state, lookup, timings, open]() mutable {
            handle_stream_client(std::move(connection), state, lookup, timings);
            open->fetch_sub(1);
          });
      if (!started) open->fetch_sub(1);
    } catch (...) {
      open->fetch_sub(1);  // no memory for its body: this connection is closed, the server goes on
    }
  }
}

void stream_accept_loop(Listener listener, std::shared_ptr<StreamState> state,
                        std::shared_ptr<const assets::AssetLookup> lookup) {
  stream_accept_loop_with(std::move(listener), std::move(state), std::move(lookup), ConnectionTimings{});
}

}  // namespace hc::stream
