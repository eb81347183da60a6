// The web-view host: what the program asks of the desktop (windows with web views, events
// to the pages, commands from the pages, tray, shortcut, single instance, managed state).
//
// One interface, two implementations chosen at link time: host_gtk.cpp (GTK 3 + WebKitGTK,
// the real desktop) and host_headless.cpp (records every call and lets tests raise events).
#pragma once

#include <memory>
#include <string_view>

#include "platform/json.h"

namespace hc::stream {
struct StreamState;
}

namespace hc::host {

// The running application; each implementation defines it.
struct App;

// Managed state: the one StreamState, registered by setup before any thread that looks it
// up is started. Looking it up before registration is a broken invariant: the process ends.
void manage_stream_state(App& app, std::shared_ptr<stream::StreamState> state);
std::shared_ptr<stream::StreamState> stream_state(App& app);

// Sends `event` with `payload` to every web view of the application (hidden ones too) and
// every listener of that event. The payload is written with json::write_sorted. Callable
// from any thread. False when the event could not be handed over.
bool emit_all(App& app, std::string_view event, const json::Value& payload);

}  // namespace hc::host
