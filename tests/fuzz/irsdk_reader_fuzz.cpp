// Arbitrary bytes as a simulator block: every read stays inside the bytes, every lookup of
// every variable answers, and the frame is built.
#include <cstddef>
#include <cstdint>
#include <string>

#include "irsdk/frame.h"
#include "irsdk/reader.h"

namespace {
volatile double sink;  // keeps the lookups from being optimised away
const hc::irsdk::SessionData kEmpty{};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hc::irsdk;
  View view{data, size};
  Header header = read_header(view);
  std::uint64_t bound = read_bound(view, header);
  if (bound > size) __builtin_trap();
  VarMap vars = build_var_map(view, header, bound);
  auto row = copy_newest_row(view, bound);
  Snapshot snapshot{row ? std::move(*row) : std::vector<std::uint8_t>{}, &vars};
  double sum = 0;
  for (const auto& [name, info] : vars) {
    std::uint32_t last = info.count < 70 ? info.count : 70;
    for (std::uint32_t index = 0; index <= last; ++index) {
      if (auto value = get_var(snapshot, name, index)) sum += *value;
    }
    if (get_var(snapshot, name, info.count).has_value()) __builtin_trap();  // past the last element
  }
  sink = sum;

  static const SessionData full_field = [] {
    SessionData session;
    for (std::int32_t idx = -1; idx <= 64; ++idx) {
      DriverEntry driver;
      driver.car_idx = idx;
      driver.user_name = "Driver";
      session.drivers.push_back(driver);
    }
    session.sessions.push_back({0, "Race", 3600.0, 10});
    return session;
  }();
  for (const SessionData* session : {&kEmpty, &full_field}) {
    std::string frame = build_frame_json(snapshot, *session);
    if (frame.size() < 2 || frame.front() != '{' || frame.back() != '}') __builtin_trap();
    if (frame.find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
