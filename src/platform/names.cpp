/*
 * Looks the overrides up in the environment again on each call, and falls back to the built-in
 * value when one is unset, empty or, for the port, not a usable number.
 */
#include "platform/names.h"

#include <charconv>
#include <cstdlib>

namespace hc::platform {

namespace {
std::string_view env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string_view(value) : std::string_view();
}
}  // namespace

std::string simulator_block_name() {
  std::string_view override_name = env(kSimulatorBlockNameEnv);
  return std::string(override_name.empty() ? kSimulatorBlockName : override_name);
}

bool is_shared_memory_name(std::string_view name) {
  return name.size() >= 2 && name.size() <= 250 && name[0] == '/' && name.find('/', 1) == std::string_view::npos;
}

std::uint16_t stream_port() {
  std::string_view text = env(kStreamPortEnv);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number from 1 to 65535: "80x" stops short of the end and "70000" is
  // too large, so both give kStreamPort.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return kStreamPort;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace hc::platform
