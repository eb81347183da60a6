// Any bytes a client may send: the connection handler reads them as a request, answers or
// closes, and never crashes or hangs. The same bytes as a path for the asset lookup.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "bundles/hc_bundle_test_fixtures.h"
#include "assets/lookup.h"
#include "platform/sockets.h"
#include "stream/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)hc::assets::lookup_asset_in(hc::bundles::hc_bundle_test_fixtures(), bytes);

  static auto state = std::make_shared<hc::stream::StreamState>();
  static auto lookup = std::make_shared<const hc::assets::AssetLookup>(
      [](std::string_view path) { return hc::assets::lookup_asset_in(hc::bundles::hc_bundle_test_fixtures(), path); });
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int buffer = 1 << 20;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  (void)hc::platform::send_all(pair[1], bytes);
  ::close(pair[1]);  // the client is gone: reads end, every write fails, the stream stops
  hc::stream::ConnectionTimings timings;
  timings.head_deadline = std::chrono::milliseconds(10);
  timings.event_cycle = std::chrono::milliseconds(0);
  hc::stream::handle_stream_client(hc::platform::UniqueFd(pair[0]), state, lookup, timings);
  return 0;
}
