// Socket writes, as the livestream server and the single-instance service make them.
#pragma once

#include <string_view>

namespace hc::platform {

// Sends all of `bytes` on the socket `fd`: partial sends and interruptions are resumed,
// and a peer that is gone never raises SIGPIPE. False when a send failed.
bool send_all(int fd, std::string_view bytes);

}  // namespace hc::platform
