/*
 * Turns one square image of an ICO file into top-down RGBA pixels. decode_icon_image checks the
 * directory, takes the first entry of the requested size and accepts only an uncompressed 32-bit
 * bitmap. It then flips the rows, takes alpha from the mask if the colour data has none, and swaps
 * blue with red. A failed check, or no entry of that size, gives nullopt.
 */
#include "main/window_icon.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace hc::main {

namespace {

// Little-endian; the caller must have checked that at + 1 lies inside d. Going through unsigned
// char keeps bytes from 0x80 up from sign-extending into the higher bits.
std::uint32_t u16(std::string_view d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8;
}
std::uint32_t u32(std::string_view d, std::size_t at) { return u16(d, at) | u16(d, at + 2) << 16; }

constexpr std::size_t kDirHeader = 6;
constexpr std::size_t kDirEntry = 16;
constexpr std::size_t kInfoHeader = 40;

}  // namespace

std::optional<RgbaImage> decode_icon_image(std::string_view ico, int size) {
  if (size < 1 || size > 256 || ico.size() < kDirHeader) return std::nullopt;
  if (u16(ico, 0) != 0 || u16(ico, 2) != 1) return std::nullopt;
  const std::size_t count = u16(ico, 4);
  if (ico.size() < kDirHeader + count * kDirEntry) return std::nullopt;

  const auto side = static_cast<std::size_t>(size);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kDirHeader + i * kDirEntry;
    std::size_t width = static_cast<unsigned char>(ico[entry]);
    std::size_t height = static_cast<unsigned char>(ico[entry + 1]);
    // The directory holds each side in one byte, so 256 is stored as 0.
    if (width == 0) width = 256;
    if (height == 0) height = 256;
    if (width != side || height != side) continue;

    const std::size_t length = u32(ico, entry + 8);
    const std::size_t offset = u32(ico, entry + 12);
    // Comparing length with what is left after offset avoids a sum that could wrap where size_t
    // has 32 bits.
    if (offset > ico.size() || length > ico.size() - offset) return std::nullopt;
    std::string_view image = ico.substr(offset, length);
    if (image.size() < kInfoHeader) return std::nullopt;
    const std::size_t header_size = u32(image, 0);
    const auto bmp_width = static_cast<std::int32_t>(u32(image, 4));
    const auto bmp_height = static_cast<std::int32_t>(u32(image, 8));
    const std::uint32_t bit_count = u16(image, 14);
    const std::uint32_t compression = u32(image, 16);
    if (header_size < kInfoHeader || header_size > image.size()) return std::nullopt;
    // The header may count colour and mask rows together, 64 for a 32-pixel icon, or the colour
    // rows alone. A negative height, which marks top-down rows, fails both tests.
    if (bmp_width != size || (bmp_height != 2 * size && bmp_height != size)) return std::nullopt;
    if (bit_count != 32 || compression != 0) return std::nullopt;

    const std::size_t row_bytes = side * 4;
    std::string_view colour = image.substr(header_size);
    if (colour.size() < row_bytes * side) return std::nullopt;  // fewer rows than the height
    std::string_view mask = colour.substr(row_bytes * side);
    // One bit per pixel, each row padded to four bytes: a side of 48 gives (48 + 31) / 32 * 4 = 8.
    const std::size_t mask_stride = (side + 31) / 32 * 4;

    RgbaImage out;
    out.width = size;
    out.height = size;
    out.pixels.resize(side * side * 4);
    bool any_alpha = false;
    for (std::size_t y = 0; y < side; ++y) {
      const std::size_t source = (side - 1 - y) * row_bytes;  // bottom-up rows
      for (std::size_t b = 0; b < row_bytes; ++b) {
        out.pixels[y * row_bytes + b] = static_cast<std::uint8_t>(colour[source + b]);
      }
      for (std::size_t x = 0; x < side; ++x) any_alpha = any_alpha || out.pixels[y * row_bytes + x * 4 + 3] != 0;
    }
    // Alpha of zero throughout would leave the icon invisible, so the mask decides instead. Rows a
    // short mask does not reach keep alpha 0.
    if (!any_alpha) {
      const std::size_t mask_rows = std::min(side, mask.size() / mask_stride);
      for (std::size_t r = 0; r < mask_rows; ++r) {
        const std::size_t y = side - 1 - r;  // mask rows are bottom-up too
        for (std::size_t x = 0; x < side; ++x) {
          const auto bits = static_cast<unsigned char>(mask[r * mask_stride + x / 8]);
          const bool transparent = (bits >> (7 - x % 8)) & 1;
          out.pixels[y * row_bytes + x * 4 + 3] = transparent ? 0 : 255;
        }
      }
    }
    for (std::size_t p = 0; p < side * side; ++p) std::swap(out.pixels[p * 4], out.pixels[p * 4 + 2]);
    return out;
  }
  return std::nullopt;
}

}  // namespace hc::main
