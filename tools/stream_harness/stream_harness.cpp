// halcyra-stream-harness: the livestream side of the program without the desktop shell,
// for end-to-end tests. Creates the StreamState, binds the listener on the stream port
// (HALCYRA_STREAM_PORT), serves the program's compiled-in front end, runs the telemetry
// loop (the block named by HALCYRA_SHM_NAME) with its frames to the stream only, and prints
// "listening PORT" when ready. Each line "settings <json text>" on standard input stores
// that text as the settings record (CR and LF become blanks), as the page command does.
// Ends when standard input closes.
//
// With the argument --log-published it also prints a line "published MS KEY" for each frame
// right after the frame is stored for the stream: MS the wall-clock time in milliseconds
// since the Unix epoch, KEY the frame's sessionTimeOfDay and its first car's lapDistPct
// written as JavaScript writes numbers, joined by "|" (either empty when the frame has none).
// That is the moment every event-stream client's next cycle can send it, so a benchmark
// can time each page's handling of each frame from there.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "irsdk/telemetry_loop.h"
#include "main/front_end.h"
#include "main/process_names.h"
#include "platform/open_files.h"
#include "stream/server.h"
#include "stream/stream_state.h"
#include "text/json.h"

namespace {

using hc::text::json::Value;

void write_member(const Value& object, const char* name, std::string& out) {
  if (!object.IsObject()) return;
  auto member = object.FindMember(name);
  if (member != object.MemberEnd()) hc::text::json::write_sorted(member->value, out);
}

std::string frame_key(const Value& frame) {
  std::string key;
  write_member(frame, "sessionTimeOfDay", key);
  key += '|';
  if (frame.IsObject()) {
    auto cars = frame.FindMember("cars");
    if (cars != frame.MemberEnd() && cars->value.IsArray() && !cars->value.Empty()) {
      write_member(cars->value[0], "lapDistPct", key);
    }
  }
  return key;
}

double wall_clock_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(since_epoch).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool log_published = argc > 1 && std::string_view(argv[1]) == "--log-published";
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

  // The loop emits each frame's parsed value just before it publishes the frame's text, both
  // on its own thread.
  auto key = std::make_shared<std::string>();
  hc::irsdk::LoopOutput output;
  output.emit = [log_published, key](const Value& frame) {  // no pages here
    if (log_published) *key = frame_key(frame);
  };
  output.publish = [state, log_published, key](std::string frame) {
    hc::stream::publish_frame(*state, std::move(frame));
    if (!log_published) return;
    std::printf("published %.3f %s\n", wall_clock_ms(), key->c_str());
    std::fflush(stdout);
  };
  output.report = [](const std::string& line) {
    std::fprintf(stderr, "halcyra-stream-harness: %s\n", line.c_str());
    std::fflush(stderr);
  };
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
