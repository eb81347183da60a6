/*
 * Reads settings from environment variables, with environment_value as the one place that calls
 * getenv, so the other functions treat an empty variable like an unset one too.
 */
#include "platform/environment.h"

#include <charconv>
#include <cstdlib>

namespace hc::platform {

std::optional<std::string> environment_value(std::string_view name) {
  // The copy supplies the closing NUL that getenv needs and a string_view may lack.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string environment_or(std::string_view name, std::string_view fallback) {
  return environment_value(name).value_or(std::string(fallback));
}

std::uint16_t port_from_environment(std::string_view name, std::uint16_t fallback) {
  std::string text = environment_value(name).value_or(std::string());
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "8080" passes, while "80a", "0" and "70000" give the
  // fallback.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return fallback;
  }
  return static_cast<std::uint16_t>(value);
}

bool environment_switch(std::string_view name) { return environment_value(name) == "1"; }

}  // namespace hc::platform
