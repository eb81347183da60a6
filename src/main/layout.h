// The layout store: where each widget window stands and whether it is shown, kept from one
// run to the next in layout.json under the per-user configuration folder.
//
// In memory it is one JSON object keyed by widget id (any string), each member a LayoutEntry:
// an object with the optional members "x", "y" (numbers, logical pixels) and "visible"
// (boolean), plus any other members, which are kept and written back. The file is read and
// written by text/pretty_json.h: numbers keep their form, not their spelling, so an integer
// of the file (no fraction, no exponent) is written back as an integer ("24"; "-0" as "0"),
// every other number is a double and is written in its shortest round-trip form with a
// fraction ("1.5e2" as "150.0", "1e16" as "1e+16"), as is a position stored by a window move
// ("24.0").
//
// The file is read once at start and written only on the three save occasions (edit mode
// switched off, set_widget_visible, the tray's Quit). A save writes a temporary file beside
// layout.json, flushes it to the disk and renames it over layout.json, so a reader only ever
// sees a complete text and a crash mid-write never loses the previous one; the temporary
// file of a save cut short is removed at the next start. A layout.json that is a symbolic
// link stays one: the file it points to is replaced. The new file keeps the permission bits
// of the one it replaces.
//
// A file that may hold a layout but gives none (too large, too deep, not UTF-8, a byte-order
// mark, not valid JSON, not readable) is never overwritten: it is put aside at start, under
// a name that says why, and one line on stderr says where it went. A file that holds no
// layout at all (empty, only white space, or a JSON value that is not an object) gives the
// empty document and is replaced at the next save.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace hc::platform {
struct App;
}

namespace hc::main {

struct Layout {
  std::mutex lock;
  nlohmann::json document = nlohmann::json::object();  // always an object
  // layout.json was refused at start and could not be put aside: this run never writes it.
  bool keep_file = false;
};

inline constexpr std::string_view kLayoutFileName = "layout.json";
// A layout file larger than this, or nested deeper than kLayoutMaxDepth, is not read.
inline constexpr std::size_t kLayoutMaxBytes = 16 * 1024 * 1024;
inline constexpr int kLayoutMaxDepth = 256;

// Why a file was not read although it may hold a layout, and the name it is put aside
// under ("layout.too-large.json"; when that is taken "layout.too-large.2.json", and so on).
enum class LayoutRefusal { none, unreadable, too_large, too_deep, not_utf8, byte_order_mark, not_json };
std::string refusal_reason(LayoutRefusal refusal);           // "larger than 16 MiB", ...
std::string_view refusal_file_stem(LayoutRefusal refusal);  // "layout.too-large", ...

// Why the bytes of a file that was read give no document although they may hold one:
// none for a standard JSON text (an object or any other value) and for a text of nothing
// but white space, which holds no layout.
LayoutRefusal text_refusal(std::string_view bytes);

// The path of layout.json: the application's per-user configuration folder (created with
// its parents; a failure to create it is ignored) joined with kLayoutFileName. Nothing when
// the folder cannot be determined.
std::optional<std::string> layout_path(platform::App& app);

// The document a file's bytes give: the parsed object, or the empty object when the bytes
// are not UTF-8, start with a byte-order mark, are nested deeper than kLayoutMaxDepth, are
// not exactly one standard JSON value (no comments, no trailing commas), or the value is
// not an object.
nlohmann::json parse_layout_text(std::string_view bytes);

// What the file at `path` gives (nothing: no path): the document parse_layout_text makes of
// its bytes, and why it was refused, if it was. A file that is missing or is not a regular
// file (a folder, a FIFO) gives the empty object at once; one that is there but cannot be
// opened or read is refused as unreadable.
struct LoadedLayout {
  nlohmann::json document = nlohmann::json::object();
  LayoutRefusal refusal = LayoutRefusal::none;
};
LoadedLayout read_layout_file(const std::optional<std::string>& path);
nlohmann::json load_layout_file(const std::optional<std::string>& path);  // the document alone

// Load, once at start: removes the temporary files that saves cut short left beside the
// file (see replace_file), then `layout` gets the document of the file at `path`. A refused
// file is renamed to the first free name of refusal_file_stem in its folder, and one line on
// stderr says so; when that fails, the line says so and the layout is kept in memory only
// (keep_file).
void load_layout(Layout& layout, const std::optional<std::string>& path);

// Copies the document under the lock and writes it to layout.json outside the lock.
// Reports nothing; a failure leaves the file as it was. A layout.json that exists and is
// not writable, or that keep_file protects, is left alone.
void save_layout(platform::App& app);

// The member for `id` as an object: a missing or non-object member becomes {} first.
nlohmann::json& ensure_entry(nlohmann::json& document, const std::string& id);

// Writes `text` to a temporary file in the folder of `path` (named after it, ".tmp-" and
// this process's id), flushes it to the disk and renames it over `path`. When `path` is a
// symbolic link (or a chain of them, at most kMaxLinkHops) the file it finally points to
// is the one replaced, and the links stay. The new file gets the permission bits of the file
// it replaces. A failure names the step and the file, with the system's reason (the
// temporary file is then removed).
inline constexpr int kMaxLinkHops = 40;
platform::Result<> replace_file(const std::string& path, std::string_view text);

// Removes the temporary files of replace_file for `path` whose process is gone.
void remove_stale_temporaries(const std::string& path);

}  // namespace hc::main
