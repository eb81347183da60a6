// The body of the telemetry thread: the one place where simulator data enters the system.
//
// Each pass: drop the view held when the name no longer names the object it maps (removed,
// or removed and created again), that object's real size is no longer the mapped size
// (shrunk or grown) or it is no longer one to trust; map the block if not held (a block
// smaller than the header is not kept; an object that is not this user's own, or that others
// can write, is not mapped, and one line says so once); read the header twice (the read
// bound from the first copy, everything else from the second); when disconnected take the
// idle step: the status bit is clear, or the newest tick count has not moved for
// kStaleTickAfter (a simulator that was killed leaves its block behind, status bit set);
// rebuild the variable map and session data when sessionInfoUpdate moved or the map is
// empty; copy the newest row; build the frame; parse it back; emit it as "telemetry" to
// every page; publish the text; sleep 16 ms. Any failure takes the idle
// step: DISCONNECTED_FRAME when more than one second has passed since the last one went
// out, then sleep 250 ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "irsdk/reader.h"
#include "irsdk/session_info.h"
#include "text/json.h"
#include "platform/shared_memory.h"

namespace hc::irsdk {

inline constexpr std::chrono::nanoseconds kPassPause{16'000'000};
inline constexpr std::chrono::nanoseconds kIdlePause{250'000'000};
inline constexpr std::chrono::seconds kIdleFrameInterval{1};
inline constexpr std::chrono::seconds kIdleHeadStart{5};
// The simulator writes 60 rows a second whenever it runs: a newest tick count that stands
// this long is a block left behind by a simulator that is gone.
inline constexpr std::chrono::seconds kStaleTickAfter{2};
inline constexpr std::int32_t kNoUpdate = std::numeric_limits<std::int32_t>::min();

// Where the frames go, handed to the loop by whoever starts it: `emit` gets each frame
// parsed back (for the pages), `publish` its text (for the livestream), `report` a line for
// the user about a block that is there but not read (for standard error).
struct LoopOutput {
  std::function<void(const text::json::Value&)> emit;
  std::function<void(std::string)> publish;
  std::function<void(const std::string&)> report;
};

// What a pass reaches outside itself; the real loop fills these from the platform, tests
// with fakes.
struct LoopIo {
  std::function<platform::BlockMapping()> map_block;
  // The real size now of the object the view maps; nothing when the name no longer names it.
  std::function<std::optional<std::size_t>(const platform::BlockView&)> block_size;
  std::function<void(const platform::BlockView&)> unmap_block;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<void(const text::json::Value&)> emit;
  std::function<void(std::string)> publish;
  std::function<void(const std::string&)> report;
};

struct LoopState {
  std::optional<platform::BlockView> view;
  VarMap vars;
  SessionData session;
  std::int32_t last_update = kNoUpdate;
  std::chrono::steady_clock::time_point last_idle;
  // The newest tick count seen while connected, and when it was first seen: nothing until a
  // connected pass of the view held.
  std::optional<std::int32_t> newest_tick;
  std::chrono::steady_clock::time_point tick_seen_at;
  // Why the object at the name was last refused, as reported; empty once a block is mapped.
  std::string refusal;
};

LoopState make_loop_state(std::chrono::steady_clock::time_point start);

// Fills map_block, block_size and unmap_block of `io` for the shared-memory object `name`.
void use_named_block(LoopIo& io, const std::string& name);

// One pass, its closing sleep included.
void telemetry_pass(LoopState& state, LoopIo& io);

// Each pass allocates and frees well over malloc's default trim threshold (the parse copy,
// the document's pool and stack, the frame and sorted texts). By default glibc may hand the
// top of the heap back to the system after a pass and fault it in again in the next one,
// which costs more system time than the pass's own work. This keeps freed heap memory
// (up to 64 MiB at the top, allocations below 4 MiB from the heap) for the process.
// False when malloc refused a setting.
bool keep_freed_heap();

// The thread body: real clock, real sleep, the shared-memory object `block_name`, the frames
// to `output`. Never returns.
[[noreturn]] void telemetry_loop(LoopOutput output, std::string block_name);

}  // namespace hc::irsdk
