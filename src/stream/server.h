// The livestream server: a minimal HTTP/1.1 server on 127.0.0.1 for browser sources. One
// GET request per connection: "/" an information text, "/telemetry" a Server-Sent Events
// stream of frames and settings from StreamState, every other path an embedded asset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "main/assets.h"
#include "stream/stream_state.h"

namespace hc::stream {

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;  // the bound port (useful when 0 was asked for)
};

// Binds 127.0.0.1:`port` and listens with a backlog of 128. On failure `error` gets the
// system's reason and the result is nothing.
std::optional<Listener> bind_stream_listener(std::uint16_t port, std::string& error);

// The accept thread's body: never returns.
[[noreturn]] void stream_accept_loop(Listener listener, std::shared_ptr<StreamState> state,
                                     std::shared_ptr<const app::AssetLookup> lookup);

}  // namespace hc::stream
