// The window permission set of the application's pages (from config/app.json): one
// capability for fifteen window labels, on the application's own local pages only, granting
// 96 host operations named "area:operation" (for example "window:set-size",
// "event:listen", "opener:open-url"). Nothing else is granted: creating, closing, moving,
// showing, hiding or focusing windows, click-through, and the start-with-the-system and
// global-shortcut services are refused to every page. The program's own commands
// (push_settings, set_autostart, set_edit_mode, set_widget_visible) are outside this set.
//
// The host enforces it; these are pure functions over compiled-in data.
#pragma once

#include <span>
#include <string_view>

namespace hc::main {

// Where the page that asks was loaded from: the application's embedded pages, or anything
// else (an address the page navigated to).
enum class PageOrigin { local, remote };

// May the page in window `label`, loaded from `origin`, call host operation `operation`?
bool may_invoke(std::string_view label, PageOrigin origin, std::string_view operation);

// Local when `url` lies under the app scheme's origin ("halcyra://localhost" itself or
// followed by "/"); anything else is remote.
PageOrigin page_origin(std::string_view url);

// The host's gate (platform::PermissionGate): may the page of window `label`, loaded from `url`,
// do `operation`; for "opener:open-url" `target` is the address and must be in the scope.
bool window_may(std::string_view label, std::string_view url, std::string_view operation,
                std::string_view target);

// May the URL opener open `url`? Exactly the patterns "mailto:*", "tel:*", "http://*" and
// "https://*" ("*" matches any text, case matters); nothing else ("file:" is refused).
bool opener_allows(std::string_view url);

// The data itself, for the host and for tests.
std::span<const std::string_view> permitted_window_labels();
std::span<const std::string_view> permitted_operations();  // sorted
std::span<const std::string_view> opener_scope();

}  // namespace hc::main
