// The default window icon: one square image of the program's icon file (icons/icon.ico,
// compiled in), decoded to RGBA.
//
// An icon file holds a directory of images; each image used here is a 32-bit bitmap (its
// header gives twice the height: colour rows then the AND mask, both bottom-up). Decoding:
// the colour rows become pixels top to bottom; if every pixel's alpha byte is 0, the
// alpha comes from the mask instead (mask bit clear: 255, set: 0) over as many pixels as
// the mask holds; finally blue, green, red, alpha become red, green, blue, alpha.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hc::main {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // red, green, blue, alpha; rows top to bottom
};

// This desktop has no large-icon size metric; the size such a metric gives at scale 1.
inline constexpr int kDefaultWindowIconSize = 32;

// The image of exactly `size` x `size` pixels in the icon file `ico`. Nothing when the file
// is malformed or truncated, has no such image, or the image is not an uncompressed
// 32-bit bitmap (PNG-compressed and palette images are not decoded).
std::optional<RgbaImage> decode_icon_image(std::string_view ico, int size);

}  // namespace hc::main
