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

// Whether the newest tick count has stood for kStaleTickAfter; a tick that moved is noted.
bool tick_stands(LoopState& state, const Header& header, std::chrono::steady_clock::time_point now) {
  std::int32_t tick = header.buffers[static_cast<std::size_t>(newest_slot(header))].tickCount;
  if (state.newest_tick != tick) {
    state.newest_tick = tick;
    state.tick_seen_at = now;
    return false;
  }
  return now - state.tick_seen_at >= kStaleTickAfter;
}

// One line for each refusal that differs from the last one reported, not one a pass.
void report_refusal(LoopState& state, LoopIo& io, const platform::BlockMapping& mapping) {
  if (mapping.view) {
    state.refusal.clear();
  } else if (!mapping.refused.empty() && mapping.refused != state.refusal) {
    state.refusal = mapping.refused;
    io.report("not reading the simulator's block: " + mapping.refused);
  }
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
  // object removed, created again, shrunk or grown is mapped anew (or, when it is no longer
  // one to trust, refused).
  if (state.view) {
    std::optional<std::size_t> size = io.block_size(*state.view);
    if (!size || *size != state.view->size) {
      io.unmap_block(*state.view);
      state.view.reset();
    }
  }

  // No view held: the block is mapped, or the pass idles until it can be.
  if (!state.view) {
    platform::BlockMapping mapping = io.map_block();
    report_refusal(state, io, mapping);
    std::optional<platform::BlockView>& view = mapping.view;
    state.last_update = kNoUpdate;
    state.newest_tick.reset();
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
  if ((header.status & kStatusConnected) == 0) {
    state.newest_tick.reset();
    return idle_step(state, io);
  }
  if (tick_stands(state, header, io.now())) return idle_step(state, io);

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
  text::json::Document value(nullptr, text::json::kFrameParseStack);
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
  io.report = std::move(output.report);
  use_named_block(io, block_name);
  io.now = [] { return std::chrono::steady_clock::now(); };
  io.sleep = [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); };
  LoopState state = make_loop_state(io.now());
  for (;;) telemetry_pass(state, io);
}

}  // namespace hc::irsdk
