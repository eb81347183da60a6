// Test helpers for the livestream server: a server on a free loopback port over the fixture
// bundle, and raw-socket clients with bounded waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "stream/server.h"

namespace hc::test {

// How long a test waits for what the server does at once, or at a deadline far shorter: only
// a server that does not do it makes the test wait this long, so no slow machine misses it.
inline constexpr std::chrono::milliseconds kPatience{30'000};
// A head deadline that no test reaches: a connection closed under it was closed for another
// reason than the deadline.
inline constexpr std::chrono::milliseconds kUnreachedDeadline{3'600'000};

struct RunningServer {
  std::shared_ptr<stream::StreamState> state;
  std::uint16_t port = 0;
};

// Binds 127.0.0.1 on a free port and runs the accept loop on a detached thread for the rest
// of the process, serving the fixture bundle.
RunningServer start_test_server(stream::ConnectionTimings timings = {});

// The lookup over the fixture bundle, as the program hands its own to the server.
std::shared_ptr<const assets::AssetLookup> fixture_lookup();

// A connected client socket; it holds none when connecting failed.
struct Client {
  platform::UniqueFd fd;
  // `receive_buffer` bytes for the socket's receive queue when not 0 (set before connecting,
  // as a client that means to hold little would).
  explicit Client(std::uint16_t port, int receive_buffer = 0);
  explicit Client(platform::UniqueFd connected) : fd(std::move(connected)) {}  // one end of a socket pair
  bool send(std::string_view bytes);
  // Appends what arrives to `out` until `want` bytes are there in total, the peer closes, or
  // `limit` passes. Returns true when the peer closed (or reset) the connection.
  bool read(std::string& out, std::size_t want, std::chrono::milliseconds limit);
  // Reads until `needle` appears in `out` (true) or the limit passes or the peer closes.
  bool read_until(std::string& out, std::string_view needle, std::chrono::milliseconds limit);
};

// Sends `request` and reads everything until the server closes (bounded by `limit`).
struct Exchange {
  std::string bytes;
  bool closed = false;  // the server closed the connection within the limit
};
Exchange round_trip(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit = kPatience);

// The exact bytes of a complete response.
std::string http_response(std::string_view status, std::string_view type, std::string_view body);

}  // namespace hc::test
