// The drawing path chosen at start: from the GL renderer's name, unless the environment
// forces one.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/drawing.h"

namespace hc::platform {
namespace {

struct Choice {
  std::optional<std::string_view> forced;
  std::string_view renderer;
  DrawingPath path;
};

TEST(DrawingPath, ChosenFromTheRendererUnlessForced) {
  const Choice cases[] = {
      // Mesa's CPU renderers, as GL_RENDERER names them, and Windows' own.
      {std::nullopt, "llvmpipe (LLVM 15.0.6, 256 bits)", DrawingPath::Software},
      {std::nullopt, "softpipe", DrawingPath::Software},
      {std::nullopt, "Software Rasterizer", DrawingPath::Software},
      {std::nullopt, "Mesa X11 swrast", DrawingPath::Software},
      {std::nullopt, "Google SwiftShader", DrawingPath::Software},
      {std::nullopt, "Microsoft Basic Render Driver", DrawingPath::Software},
      {std::nullopt, "LLVMPIPE (LLVM 17.0.0, 128 bits)", DrawingPath::Software},  // case does not matter
      // Hardware renderers.
      {std::nullopt, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
       DrawingPath::Accelerated},
      {std::nullopt, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", DrawingPath::Accelerated},
      {std::nullopt, "NVIDIA GeForce RTX 3060/PCIe/SSE2", DrawingPath::Accelerated},
      // No GL at all.
      {std::nullopt, "", DrawingPath::Software},
      // Forced either way, whatever the renderer.
      {"accelerated", "llvmpipe (LLVM 15.0.6, 256 bits)", DrawingPath::Accelerated},
      {"accelerated", "", DrawingPath::Accelerated},
      {"software", "NVIDIA GeForce RTX 3060/PCIe/SSE2", DrawingPath::Software},
      // A value that names no path forces nothing.
      {"", "NVIDIA GeForce RTX 3060/PCIe/SSE2", DrawingPath::Accelerated},
      {"Accelerated", "llvmpipe (LLVM 15.0.6, 256 bits)", DrawingPath::Software},
      {"gpu", "llvmpipe (LLVM 15.0.6, 256 bits)", DrawingPath::Software},
  };
  for (const Choice& c : cases) {
    EXPECT_EQ(choose_drawing_path(c.forced, c.renderer), c.path)
        << "forced " << (c.forced ? *c.forced : "(none)") << ", renderer \"" << c.renderer << "\"";
  }
}

TEST(DrawingPath, NamesAreTheValuesTheEnvironmentTakes) {
  for (DrawingPath path : {DrawingPath::Accelerated, DrawingPath::Software}) {
    EXPECT_EQ(choose_drawing_path(drawing_path_name(path), "Mesa X11 swrast"), path);
    EXPECT_EQ(choose_drawing_path(drawing_path_name(path), "NVIDIA GeForce RTX 3060/PCIe/SSE2"), path);
  }
}

}  // namespace
}  // namespace hc::platform
