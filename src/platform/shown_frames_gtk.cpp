// Benchmarks only: the frames that reach each window, counted where its view paints the
// window from the view's picture (its "draw" signal), not where a frame is handed to the page.
// When the program counts frames (AppConfig::count_frames), it writes once a second, as one
// line on its standard error stream, kShownFramesLine, the monotonic time in microseconds,
// then " <window label>=<paints>/<gaps>/<longest>" for each window that has been painted:
// paints since the window was made, how many of the gaps between two paints were longer than
// kLongGap, and the longest gap in microseconds since the previous line. After it, one line
// for each such gap since the previous line: kLongGapLine, the window label, the monotonic
// time of the paint that ended the gap and the gap, in microseconds (on the clock of the web
// process's halcyra-collection lines). Without counting, nothing here is connected.
#include "platform/host_gtk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hc::platform {

namespace gtk {

namespace {

constexpr const char* kShownFramesLine = "halcyra-shown";
constexpr const char* kLongGapLine = "halcyra-gap";
// A gap this long drops a frame at 60 frames a second (two frame times and a half).
constexpr gint64 kLongGap = 25 * 1000;  // microseconds

struct ShownFrames {
  std::uint64_t paints = 0;
  std::uint64_t long_gaps = 0;
  gint64 last_paint = 0;
  gint64 longest_gap = 0;  // since the last line written
  std::vector<std::pair<gint64, gint64>> long_gaps_unwritten;  // (end, gap)
};

std::map<std::string, ShownFrames, std::less<>> shown;  // by window label

gboolean on_view_painted(GtkWidget*, cairo_t*, gpointer data) {
  auto* frames = static_cast<ShownFrames*>(data);
  gint64 now = g_get_monotonic_time();
  if (frames->paints > 0) {
    gint64 gap = now - frames->last_paint;
    if (gap > kLongGap) {
      ++frames->long_gaps;
      frames->long_gaps_unwritten.emplace_back(now, gap);
    }
    frames->longest_gap = std::max(frames->longest_gap, gap);
  }
  frames->last_paint = now;
  ++frames->paints;
  return FALSE;
}

gboolean write_shown_frames(gpointer) {
  std::string line = std::string(kShownFramesLine) + " " + std::to_string(g_get_monotonic_time());
  for (auto& [label, frames] : shown) {
    if (frames.paints == 0) continue;
    line += " " + label + "=" + std::to_string(frames.paints) + "/" + std::to_string(frames.long_gaps) + "/" +
            std::to_string(frames.longest_gap);
    frames.longest_gap = 0;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  for (auto& [label, frames] : shown) {
    for (auto [end, gap] : frames.long_gaps_unwritten) {
      std::fprintf(stderr, "%s %s %" G_GINT64_FORMAT " %" G_GINT64_FORMAT "\n", kLongGapLine, label.c_str(), end, gap);
    }
    frames.long_gaps_unwritten.clear();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void count_shown_frames(App& app, GtkWindowState& window) {
  if (!app.config.count_frames) return;
  if (shown.empty()) g_timeout_add_seconds(1, write_shown_frames, nullptr);
  ShownFrames& frames = shown[window.label];
  g_signal_connect_after(window.view, "draw", G_CALLBACK(on_view_painted), &frames);
}

}  // namespace gtk

}  // namespace hc::platform
