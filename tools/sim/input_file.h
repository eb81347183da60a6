// Reading the files the stand-in serves: whole, bounded, with a clear error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "irsdk/block_layout.h"
#include "platform/result.h"

namespace hc::sim {

// The whole file, or why it gives none (cannot open, read error, larger than `max_size`).
platform::Result<std::vector<std::uint8_t>> read_input_file(const std::string& path, std::size_t max_size);

// A 32-bit little-endian word at `offset`; the caller has checked the bounds.
std::int32_t read_word(std::span<const std::uint8_t> bytes, std::size_t offset);

// The tick rate the stand-in paces a file's rows by: the header's, which must be 1..1000.
inline constexpr std::int32_t kMaxTickRate = 1000;

// Checks what the stand-in relies on in a header read from a file of `file_size` bytes:
// the tick rate, 1..4 buffers, a positive row length, and every part the header names
// (session area, variable records, the buffers in use) inside the file. A failure says the
// first thing that is not sound.
platform::Result<> check_file_header(const irsdk::Header& header, std::size_t file_size, bool check_buffers);

}  // namespace hc::sim
