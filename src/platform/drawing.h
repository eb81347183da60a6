// How the desktop windows are drawn, chosen once at start from the machine's GL renderer.
//
// A hardware GPU renderer draws with WebKit's accelerated compositing. A software GL renderer
// (llvmpipe and the like) would spend several cores on that, so there the views draw without
// acceleration. No GL at all is the software path too. The program may force either path
// by its name (AppConfig::drawing). On both, the pictures of transparent windows that WebKit hands to this
// process are kept exact by the host (picture_gtk.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hc::platform {

enum class DrawingPath { Accelerated, Software };

// The path's name: "accelerated" or "software".
std::string_view drawing_path_name(DrawingPath path);

// Whether a GL renderer string (GL_RENDERER) names a renderer that runs on the CPU.
bool is_software_renderer(std::string_view renderer);

// The path for this start: the one `forced` names ("accelerated" or "software"; any other
// value or none is no choice), else the one the renderer calls for (empty: no GL found).
DrawingPath choose_drawing_path(std::optional<std::string_view> forced, std::string_view renderer);

}  // namespace hc::platform
