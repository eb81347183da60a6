/*
 * Decodes a recorded file with code of its own, straight from the byte offsets. read_raw_file
 * loads the bytes, then fills the variable table and the session text from the positions in the
 * header; the RawFile methods look up single values on demand. Reads outside the file throw
 * instead of returning made-up data.
 */
#include "support/raw_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hc::test {

namespace {

// The `size` bytes at `at`, which must lie inside the file.
const char* bytes_at(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
  // Subtracting avoids an overflow in at + size. In a 10-byte file, 4 bytes at 8 fail because only
  // 2 remain.
  if (at > bytes.size() || size > bytes.size() - at) throw std::out_of_range("read past the end of the file");
  return reinterpret_cast<const char*>(bytes.data() + at);
}

}  // namespace

std::int32_t RawFile::i32(std::size_t at) const {
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(bytes.at(at + i)) << (8 * i);
  return static_cast<std::int32_t>(u);
}

std::size_t RawFile::newest_buffer() const {
  int newest = 0;
  // The second bound keeps a header with too large a buffer count inside the descriptor array; a
  // count of 0 or 1 leaves slot 0.
  for (int slot = 1; slot < num_buf() && slot < irsdk::kMaxBuffers; ++slot) {
    // On equal ticks the higher slot wins: 5, 7, 7 picks slot 2.
    if (tick(slot) >= tick(newest)) newest = slot;
  }
  return buffer(newest);
}

double RawFile::value(std::size_t row, const std::string& name, std::uint32_t index) const {
  const RawVar& v = vars.at(name);
  std::size_t at = row + static_cast<std::size_t>(v.offset);
  switch (static_cast<irsdk::VarType>(v.type)) {
    case irsdk::VarType::Char:
    case irsdk::VarType::Bool:
      return bytes.at(at + index);
    case irsdk::VarType::Int:
    case irsdk::VarType::BitField:
      return i32(at + 4 * std::size_t{index});
    case irsdk::VarType::Float: {
      float f;
      // Copied with memcpy because a packed row gives no alignment guarantee.
      std::memcpy(&f, bytes_at(bytes, at + 4 * std::size_t{index}, 4), 4);
      return f;
    }
    case irsdk::VarType::Double: {
      double d;
      std::memcpy(&d, bytes_at(bytes, at + 8 * std::size_t{index}, 8), 8);
      return d;
    }
    default:
      throw std::invalid_argument("variable " + name + " has an unknown type");
  }
}

std::string RawFile::session_value(const std::string& key) const {
  // The leading space keeps a longer key that merely ends in `key` from matching; the first match
  // in the text wins.
  std::size_t at = session.find(" " + key + ": ");
  if (at == std::string::npos) return {};
  // Skips the key plus the space before it and the colon and space after it.
  at += key.size() + 3;
  // Without a newline the length is still huge, and substr cuts it at the end of the text.
  return session.substr(at, session.find('\n', at) - at);
}

RawFile read_raw_file(const std::string& path) {
  RawFile raw;
  std::ifstream in(path, std::ios::binary);
  raw.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A missing or short file comes back with no variables and an empty session.
  if (raw.bytes.size() < irsdk::kHeaderSize) return raw;
  const std::size_t var_offset = static_cast<std::size_t>(raw.i32(irsdk::kVarHeaderOffsetAt));
  for (std::int32_t i = 0; i < raw.num_vars(); ++i) {
    std::size_t at = var_offset + irsdk::kVarHeaderSize * static_cast<std::size_t>(i);
    const char* name = bytes_at(raw.bytes, at + irsdk::kVarNameAt, irsdk::kVarNameSize);
    // strnlen stops at 32 bytes, since a full-length name has no NUL. A repeated name overwrites
    // the earlier entry.
    raw.vars[std::string(name, strnlen(name, irsdk::kVarNameSize))] = {
        raw.i32(at + irsdk::kVarTypeAt), raw.i32(at + irsdk::kVarOffsetAt), raw.i32(at + irsdk::kVarCountAt)};
  }
  const std::size_t text_at = static_cast<std::size_t>(raw.i32(irsdk::kSessionInfoOffsetAt));
  const std::size_t text_len = static_cast<std::size_t>(raw.i32(irsdk::kSessionInfoLenAt));
  // A negative offset or length has become a huge size_t by now, so bytes_at throws.
  const char* text = bytes_at(raw.bytes, text_at, text_len);
  raw.session.assign(text, strnlen(text, text_len));
  return raw;
}

}  // namespace hc::test
