// The environment as the program reads it: a variable that replaces a name, a port or a
// choice when it is set and not empty. The program says which variables; this reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hc::platform {

// The value of environment variable `name`, when it is set and not empty.
std::optional<std::string> environment_value(std::string_view name);

// `name`'s value when it is set and not empty, else `fallback`.
std::string environment_or(std::string_view name, std::string_view fallback);

// The TCP port `name` gives (a decimal 1..65535, nothing else), else `fallback`.
std::uint16_t port_from_environment(std::string_view name, std::uint16_t fallback);

// Whether `name` is "1": a switch of the environment.
bool environment_switch(std::string_view name);

}  // namespace hc::platform
