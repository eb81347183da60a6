// Socket writes, as the livestream server and the single-instance service make them, and the
// wait for a socket to be ready.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace hc::platform {

// Sends all of `bytes` on the socket `fd`: partial sends and interruptions are resumed, and a
// peer that is gone never raises SIGPIPE. With a `deadline`, a socket that has not taken all
// of it by then fails the send; without one, the socket's own send time-out (if any) does.
// False when a send failed.
bool send_all(int fd, std::string_view bytes,
              std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or `deadline` passes. False at the
// deadline or on an error.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace hc::platform
