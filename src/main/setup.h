// Setup and windows: the setup hook that brings the system up once the event loop starts,
// the window-event hook, and the table of the fourteen widget windows.
#pragma once

#include <array>
#include <string_view>

#include "platform/host.h"

namespace hc::main {

struct WidgetWindow {
  std::string_view label;  // window label, widget id, layout key, page widgets/<label>.html
  double x;                // default left edge, logical pixels
  double y;                // default top edge
  double width;            // inner size, logical pixels
  double height;
};

// In creation order.
inline constexpr std::array<WidgetWindow, 14> WIDGET_WINDOWS{{
    {"standings", 24, 24, 440, 560},
    {"relative", 1530, 640, 370, 300},
    {"telemetry", 756, 880, 420, 190},
    {"radar", 770, 500, 380, 270},
    {"fuel", 1580, 24, 310, 200},
    {"wind", 1180, 900, 110, 110},
    {"inputs", 760, 800, 330, 80},
    {"inputgraph", 760, 700, 330, 100},
    {"tyres", 24, 640, 280, 220},
    {"flags", 810, 120, 310, 70},
    {"pitstop", 1580, 260, 300, 260},
    {"session", 1600, 380, 280, 300},
    {"rivals", 520, 24, 880, 60},
    {"h2h", 650, 960, 630, 90},
}};

// The overlay manager window.
inline constexpr std::string_view kSettingsLabel = "settings";

inline constexpr std::string_view kLivestreamFailurePrefix = "Halcyra: livestream server not started: ";
inline constexpr std::string_view kThreadSpawnFailure = "failed to spawn thread";

// The window descriptions setup uses, given what the layout holds for a widget: "x" and "y"
// are numbers of any form inside the range of a window coordinate, or absent (the row's
// default); "visible" false hides the window.
platform::WindowOptions settings_window_options();
platform::WindowOptions widget_window_options(const WidgetWindow& row, const nlohmann::json* entry);

// The setup hook, in order: layout, stream state, asset lookup, livestream server (a failed
// bind writes one line to stderr and setup goes on), the overlay manager window, the widget
// windows (each click-through), Ctrl+Shift+G, the tray, the telemetry thread. The first
// fatal step's failure is returned. A thread that cannot be started ends the process.
platform::Result<> app_setup(platform::App& app);

// Moved (not of "settings"): the position in logical pixels goes into the layout in memory.
// CloseRequested of "settings": prevented, the window hidden. Everything else: default.
void handle_window_event(platform::App& app, std::string_view label, platform::WindowEvent& event);

}  // namespace hc::main
