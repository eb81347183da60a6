// The page commands: push_settings, set_autostart, set_edit_mode, set_widget_visible.
// Arguments are taken by name and type before anything happens; a bad one rejects the call
// with the host's invalid-arguments text and has no effect. An accepted call resolves with
// null whatever happens inside it.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"

namespace hc::main {

// The settings text as the livestream pages get it: every LF and every CR replaced by one
// blank (a CR would end a Server-Sent Events line as an LF does).
std::string settings_line(std::string_view json_text);

// The invoke handler: false for a name that is not one of the four (the host rejects it).
bool dispatch_command(platform::App& app, platform::CommandCall& call);

}  // namespace hc::main
