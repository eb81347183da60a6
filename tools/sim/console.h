// How the stand-in waits between two ticks: for the next tick, a stop request or command
// bytes on standard input. A stop request is SIGINT or SIGTERM on Linux, Ctrl+C, Ctrl+Break
// or a closed console in the Windows build (under Wine, SIGINT comes as Ctrl+C). Stop
// requests arrive only while waiting, so a row is never left half written.
#pragma once

#include <cstdint>
#include <string>

namespace hc::sim {

// Takes over the stop requests; once, before the block is opened.
void catch_stop_requests();

bool stop_requested();

enum class InputWait {
  kNothing,  // the time ran out, or a stop request came
  kBytes,    // bytes were appended
  kClosed,   // standard input ended or cannot be read: no more commands
};

// Waits at most `timeout_ns` for standard input (when `read_input`) or a stop request, and
// appends the bytes that standard input gave to `bytes`.
InputWait wait_for_input(std::int64_t timeout_ns, bool read_input, std::string& bytes);

}  // namespace hc::sim
