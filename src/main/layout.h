// The layout store: where each widget window stands and whether it is shown, kept from one
// run to the next in layout.json under the per-user configuration folder.
//
// In memory it is one JSON object keyed by widget id (any string), each member a LayoutEntry:
// an object with the optional members "x", "y" (numbers, logical pixels) and "visible"
// (boolean), plus any other members, which are kept and written back. Numbers keep the form
// they came in: an integer from the file is written back as an integer, a position stored
// by a window move is a double and is written with a fraction ("24.0").
//
// The file is read once at start and written only on the three save occasions (edit mode
// switched off, set_widget_visible, the tray's Quit). A save writes a temporary file beside
// layout.json, flushes it to the disk and renames it over layout.json, so a reader only ever
// sees a complete text and a crash mid-write never loses the previous one.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hc::platform {
struct App;
}

namespace hc::main {

struct Layout {
  std::mutex lock;
  nlohmann::json document = nlohmann::json::object();  // always an object
};

inline constexpr std::string_view kLayoutFileName = "layout.json";
// A layout file larger than this, or nested deeper than kLayoutMaxDepth, is not read.
inline constexpr std::size_t kLayoutMaxBytes = 16 * 1024 * 1024;
inline constexpr int kLayoutMaxDepth = 256;

// The path of layout.json: the application's per-user configuration folder (created with
// its parents; a failure to create it is ignored) joined with kLayoutFileName. Nothing when
// the folder cannot be determined.
std::optional<std::string> layout_path(platform::App& app);

// The document a file's bytes give: the parsed object, or the empty object when the bytes
// are not UTF-8, start with a byte-order mark, are not exactly one standard JSON value (no
// comments, no trailing commas), or the value is not an object.
nlohmann::json parse_layout_text(std::string_view bytes);

// Reads the file at `path` (nothing: no path) and applies parse_layout_text; a file that
// is missing or cannot be read gives the empty object. Never fails, never reports.
nlohmann::json load_layout_file(const std::optional<std::string>& path);

// The pretty text of layout.json: two-space indent, LF line ends, keys in byte order,
// integers as integers, doubles in their shortest round-trip form with a fraction kept
// (24.0) and an exponent outside 1e-5..1e16 (1e+16, 2.5e-7), no line end after the last "}".
std::string render_layout(const nlohmann::json& document);
// One double as render_layout writes it ("null" when not finite).
std::string format_layout_double(double value);

// Copies the document under the lock and writes it to layout.json outside the lock.
// Reports nothing; a failure leaves the file as it was. A layout.json that exists and is
// not writable is left alone.
void save_layout(platform::App& app);

// The member for `id` as an object: a missing or non-object member becomes {} first.
nlohmann::json& ensure_entry(nlohmann::json& document, const std::string& id);

// Writes `text` to a temporary file in the folder of `path`, flushes it to the disk and
// renames it over `path`. False on any failure (the temporary file is then removed).
bool replace_file(const std::string& path, std::string_view text);

}  // namespace hc::main
