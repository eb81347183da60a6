#include "irsdk/telemetry_loop.h"

#include <malloc.h>

#include <thread>
#include <utility>

#include "irsdk/frame.h"

namespace hc::irsdk {

namespace {

// Strictly more than one second since the last DISCONNECTED_FRAME.
bool idle_frame_due(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last) {
  return now - last > kIdleFrameInterval;
}

void idle_step(LoopState& state, LoopIo& io) {
  auto now = io.now();
  if (idle_frame_due(now, state.last_idle)) {
    text::json::Document value;
    if (text::json::parse(kDisconnectedFrame, value)) io.emit(value);
    io.publish(disconnected_frame());
    state.last_idle = now;
  }
  io.sleep(kIdlePause);
}

}  // namespace

LoopState make_loop_state(std::chrono::steady_clock::time_point start) {
  LoopState state;
  state.last_idle = start - kIdleHeadStart;
  return state;
}

void telemetry_pass(LoopState& state, LoopIo& io) {
  // The view held must still show the object the name names, all of it and no more: an
  // object removed, created again, shrunk or grown is mapped anew.
  if (state.view) {
    std::optional<std::size_t> size = io.block_size(*state.view);
    if (!size || *size != state.view->size) {
      io.unmap_block(*state.view);
      state.view.reset();
    }
  }

  // No view held: the block is mapped, or the pass idles until it can be.
  if (!state.view) {
    auto view = io.map_block();
    state.last_update = kNoUpdate;
    if (!view) return idle_step(state, io);
    if (view->size < kHeaderSize) {
      io.unmap_block(*view);
      return idle_step(state, io);
    }
    state.view = view;
  }
  View view = state.view->bytes();

  // The header: the bound comes from the first read; the second read is the one used for
  // everything else from here on. A simulator that is not connected idles the pass.
  std::uint64_t bound = read_bound(view, read_header(view));
  Header header = read_header(view);
  if ((header.status & kStatusConnected) == 0) return idle_step(state, io);

  // The variable map and the session information are built again when the session
  // information moved, or nothing is known yet.
  if (header.sessionInfoUpdate != state.last_update || state.vars.empty()) {
    state.last_update = header.sessionInfoUpdate;
    state.vars = build_var_map(view, header, bound);
    state.session = parse_session_info(extract_session_text(view, header, bound));
  }

  // The newest row, copied out of the block while the simulator writes the next.
  auto row = copy_newest_row(view, bound);
  if (!row) return idle_step(state, io);

  // The row becomes a JSON frame, which is parsed back into the value handed to the pages
  // (a frame that does not parse goes nowhere) and published as text to the livestream.
  Snapshot snapshot{std::move(*row), &state.vars};
  std::string frame = build_frame_json(snapshot, state.session);
  text::json::Document value;
  if (!text::json::parse(frame, value)) return idle_step(state, io);
  io.emit(value);
  io.publish(std::move(frame));

  // A pause before the next pass, which reads the next row.
  io.sleep(kPassPause);
}

bool keep_freed_heap() {
  bool trim = mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;
  bool mmap = mallopt(M_MMAP_THRESHOLD, 4 << 20) == 1;
  return trim && mmap;
}

void use_named_block(LoopIo& io, const std::string& name) {
  io.map_block = [name] { return platform::map_named_block_readonly(name); };
  io.block_size = [name](const platform::BlockView& view) { return platform::named_block_size(name, view); };
  io.unmap_block = [](const platform::BlockView& view) { platform::unmap_block(view); };
}

void telemetry_loop(LoopOutput output, std::string block_name) {
  (void)keep_freed_heap();
  LoopIo io;
  io.emit = std::move(output.emit);
  io.publish = std::move(output.publish);
  use_named_block(io, block_name);
  io.now = [] { return std::chrono::steady_clock::now(); };
  io.sleep = [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); };
  LoopState state = make_loop_state(io.now());
  for (;;) telemetry_pass(state, io);
}

}  // namespace hc::irsdk
