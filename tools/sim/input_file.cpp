/*
 * Loads a whole binary file into memory under a size limit and checks that a block header taken
 * from a file describes areas that lie inside it. The checks use the file's size alone, so they do
 * not look at the contents of those areas. Failures come back as results with a readable message,
 * and the first one found ends the work.
 */
#include "input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace hc::sim {

namespace {
// Lets unique_ptr close the file on every return path; it is not called for a null pointer, so a
// failed fopen closes nothing.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The sum is made in 64 bits, where offsets and lengths from 32-bit fields cannot overflow. Ending
// exactly at the size is allowed: 100 + 50 fits 150.
bool fits(std::int64_t offset, std::int64_t length, std::size_t size) {
  return offset >= 0 && length >= 0 && offset + length <= static_cast<std::int64_t>(size);
}
}  // namespace

platform::Result<std::vector<std::uint8_t>> read_input_file(const std::string& path, std::size_t max_size) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return platform::Failure{"cannot open " + path + ": " + std::strerror(errno)};
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    if (got > 0) {
      // Tested before the insert, so the vector never grows past the limit; a file of exactly
      // max_size passes.
      if (bytes.size() + got > max_size) {
        return platform::Failure{path + " is larger than " + std::to_string(max_size) + " bytes"};
      }
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // A short read means the end or an error, which ferror tells apart below.
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return platform::Failure{"cannot read " + path};
  return bytes;
}

// The caller must ensure that four bytes exist at the offset, which need not be aligned.
std::int32_t read_word(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

platform::Result<> check_file_header(const irsdk::Header& header, std::size_t file_size, bool check_buffers) {
  if (header.tickRate < 1 || header.tickRate > kMaxTickRate) {
    return platform::Failure{"tick rate " + std::to_string(header.tickRate) + " is outside 1.." +
                             std::to_string(kMaxTickRate)};
  }
  // Must come before the buffer loop, which uses numBuf as its bound into the descriptor array.
  if (header.numBuf < 1 || header.numBuf > irsdk::kMaxBuffers) {
    return platform::Failure{"buffer count " + std::to_string(header.numBuf) + " is outside 1.." +
                             std::to_string(irsdk::kMaxBuffers)};
  }
  if (header.bufLen <= 0) return platform::Failure{"row length " + std::to_string(header.bufLen) + " is not positive"};
  if (header.numVars <= 0) return platform::Failure{"the variable table is empty"};
  // Offset 0 is refused because the header itself lies there; an area of length 0 passes.
  if (!fits(header.sessionInfoOffset, header.sessionInfoLen, file_size) || header.sessionInfoOffset <= 0) {
    return platform::Failure{"the session-information area lies outside the file"};
  }
  std::int64_t records = static_cast<std::int64_t>(irsdk::kVarHeaderSize) * header.numVars;
  if (!fits(header.varHeaderOffset, records, file_size) || header.varHeaderOffset <= 0) {
    return platform::Failure{"the variable table lies outside the file"};
  }
  if (check_buffers) {
    for (int slot = 0; slot < header.numBuf; ++slot) {
      const auto& buffer = header.buffers[static_cast<std::size_t>(slot)];
      if (!fits(buffer.bufOffset, header.bufLen, file_size) || buffer.bufOffset <= 0) {
        return platform::Failure{"data buffer " + std::to_string(slot) + " lies outside the file"};
      }
    }
  }
  return {};
}

}  // namespace hc::sim
