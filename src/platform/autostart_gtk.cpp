// Start with the system: the XDG autostart entry of the program.
#include "platform/host_gtk.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>

#include "platform/program_files.h"
#include "platform/user_dirs.h"

namespace hc::platform {

namespace gtk {

namespace {

// The whole argument is quoted, so a path with spaces stays one argument. A percent sign starts a
// field code in an Exec line and is therefore doubled: /opt/100%/app becomes "/opt/100%%/app".
std::string desktop_entry_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::optional<std::string> autostart_file(App& app) {
  auto base = platform::user_config_home();
  if (!base) return std::nullopt;
  return *base + "/autostart/" + app.config.identifier + ".desktop";
}

}  // namespace

}  // namespace gtk

using namespace gtk;

Result<> set_autostart(App& app, bool enabled) {
  std::optional<std::string> file = autostart_file(app);
  if (!file) return Failure{"no per-user configuration folder for the autostart entry"};
  if (!enabled) {
    // An entry that is already gone counts as success, so switching off twice does no harm.
    if (::unlink(file->c_str()) == 0 || errno == ENOENT) return {};
    return Failure{"cannot remove " + *file + ": " + std::strerror(errno)};
  }
  // The configured executable wins; the running program's own path is looked up only when none is
  // configured.
  std::string exe = app.config.executable;
  if (exe.empty()) {
    Result<std::string> own = own_executable();
    if (!own) return own.failure();
    exe = std::move(*own);
  }
  std::string exec = desktop_entry_quote(exe);
  for (const std::string& arg : app.builder.autostart_args) exec += " " + desktop_entry_quote(arg);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + app.config.product_name + "\nExec=" + exec +
                     "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  // The path always has a slash, since autostart_file puts "/autostart/" into it. A new user
  // profile may lack this folder.
  std::string dir = file->substr(0, file->rfind('/'));
  if (Result<> made = platform::make_dirs(dir); !made) return made;
  GError* error = nullptr;
  // GLib writes a temporary file and renames it over the target, so an existing entry is replaced
  // as a whole.
  if (!g_file_set_contents(file->c_str(), text.c_str(), static_cast<gssize>(text.size()), &error)) {
    return gtk::taken_failure(error);
  }
  return {};
}

}  // namespace hc::platform
