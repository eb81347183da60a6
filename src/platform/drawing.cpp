/*
 * Decides between accelerated and software drawing. The renderer string is lowercased and searched
 * for the names of known CPU renderers, unless a forced path name settles the choice first.
 */
#include "platform/drawing.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace hc::platform {

namespace {

// What Mesa, the other open drivers and Windows call their CPU renderers.
constexpr std::array<std::string_view, 7> kSoftwareRenderers = {
    "llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "swiftshader", "microsoft basic render",
};

std::string lower(std::string_view text) {
  std::string out(text);
  // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
  // char above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string_view drawing_path_name(DrawingPath path) {
  return path == DrawingPath::Accelerated ? "accelerated" : "software";
}

bool is_software_renderer(std::string_view renderer) {
  std::string name = lower(renderer);
  // A match anywhere in the string counts, so "Mesa LLVMpipe" is found through "llvmpipe". New
  // table entries must be lowercase.
  return std::any_of(kSoftwareRenderers.begin(), kSoftwareRenderers.end(),
                     [&](std::string_view software) { return name.find(software) != std::string::npos; });
}

// Forced names must match exactly: "Software" with a capital is no choice, and the renderer then
// decides.
DrawingPath choose_drawing_path(std::optional<std::string_view> forced, std::string_view renderer) {
  if (forced == drawing_path_name(DrawingPath::Accelerated)) return DrawingPath::Accelerated;
  if (forced == drawing_path_name(DrawingPath::Software)) return DrawingPath::Software;
  if (renderer.empty() || is_software_renderer(renderer)) return DrawingPath::Software;
  return DrawingPath::Accelerated;
}

}  // namespace hc::platform
