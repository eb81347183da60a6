// halcyra-stream-harness: the livestream side of the program without the desktop shell,
// for end-to-end tests. Creates the StreamState, binds the listener on the stream port
// (HALCYRA_STREAM_PORT), serves the program's compiled-in front end, runs the telemetry
// loop (the block named by HALCYRA_SHM_NAME) with its frames to the stream only, and prints
// "listening PORT" when ready. Each line "settings <json text>" on standard input stores
// that text as the settings record (CR and LF become blanks), as the page command does.
// Ends when standard input closes.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "irsdk/telemetry_loop.h"
#include "main/front_end.h"
#include "main/process_names.h"
#include "platform/open_files.h"
#include "stream/server.h"
#include "stream/stream_state.h"

int main() {
  hc::platform::raise_open_file_limit();  // as the program does at start
  auto state = std::make_shared<hc::stream::StreamState>();
  const std::uint16_t port = hc::main::stream_port();
  hc::platform::Result<hc::stream::Listener> listener = hc::stream::bind_stream_listener(port);
  if (!listener) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", port, listener.error().c_str());
    return 1;
  }
  auto lookup = std::make_shared<const hc::assets::AssetLookup>(
      [](std::string_view path) { return hc::main::lookup_asset(path); });
  const std::uint16_t bound_port = listener->port;
  std::thread(hc::stream::stream_accept_loop, std::move(*listener), state, lookup).detach();

  hc::irsdk::LoopOutput output;
  output.emit = [](const hc::text::json::Value&) {};  // no pages here
  output.publish = [state](std::string frame) { hc::stream::publish_frame(*state, std::move(frame)); };
  std::thread(hc::irsdk::telemetry_loop, std::move(output), hc::main::simulator_block_name()).detach();

  std::printf("listening %u\n", bound_port);
  std::fflush(stdout);

  const std::string prefix = "settings ";
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string text = line.substr(prefix.size());
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    hc::stream::store_settings(*state, std::move(text));
  }
  return 0;
}
