// Socket writes, as the livestream server and the single-instance service make them.
#pragma once

#include <string_view>

namespace hc::platform {

// Writes all of `bytes` to the socket `fd`: partial writes and interruptions are resumed,
// and a peer that is gone never raises SIGPIPE. False when a write failed.
bool write_all(int fd, std::string_view bytes);

}  // namespace hc::platform
