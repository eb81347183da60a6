// Any bytes as an icon file: decoding gives an image of the asked size or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "main/window_icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int side : {16, 32, 256}) {
    if (auto image = hc::main::decode_icon_image(bytes, side)) {
      if (image->width != side || image->height != side ||
          image->pixels.size() != static_cast<std::size_t>(side * side * 4)) {
        std::abort();
      }
    }
  }
  return 0;
}
