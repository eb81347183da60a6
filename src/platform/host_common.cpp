// The parts of the host interface that both implementations share: the builder, settling
// page commands and the typed arguments with their error texts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/user_dirs.h"

namespace hc::platform {

void add_single_instance(Builder& builder, SecondInstanceHandler on_second_instance) {
  builder.services.push_back(ServiceKind::SingleInstance);
  builder.on_second_instance = std::move(on_second_instance);
}

void add_global_shortcut(Builder& builder, ShortcutHandler on_shortcut) {
  builder.services.push_back(ServiceKind::GlobalShortcut);
  builder.on_shortcut = std::move(on_shortcut);
}

void add_autostart(Builder& builder, std::vector<std::string> launch_args) {
  builder.services.push_back(ServiceKind::Autostart);
  builder.autostart_args = std::move(launch_args);
}

void add_url_opener(Builder& builder) { builder.services.push_back(ServiceKind::UrlOpener); }

void resolve(CommandCall& call, const nlohmann::json& value) {
  if (call.settled) return;
  call.settled = true;
  if (call.settle) call.settle(true, value);
}

void reject(CommandCall& call, std::string_view message) {
  if (call.settled) return;
  call.settled = true;
  if (call.settle) call.settle(false, nlohmann::json(std::string(message)));
}

std::string invalid_args_text(std::string_view command, std::string_view name, std::string_view expected) {
  std::string text = "invalid args `";
  text += name;
  text += "` for command `";
  text += command;
  text += "`: expected ";
  text += expected;
  return text;
}

std::string command_not_found_text(std::string_view command) {
  std::string text = "command ";
  text += command;
  text += " not found";
  return text;
}

namespace {
const nlohmann::json* member(const CommandCall& call, std::string_view name) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(std::string(name));
  return it == call.args.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> arg_string(const CommandCall& call, std::string_view name, std::string& error) {
  const nlohmann::json* value = member(call, name);
  if (!value || !value->is_string()) {
    error = invalid_args_text(call.command, name, "a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<bool> arg_bool(const CommandCall& call, std::string_view name, std::string& error) {
  const nlohmann::json* value = member(call, name);
  if (!value || !value->is_boolean()) {
    error = invalid_args_text(call.command, name, "a boolean");
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<assets::ResolvedAsset> resolve_asset(App& app, std::string_view path) {
  const AppConfig& config = app_config(app);
  if (!config.assets) return std::nullopt;
  return config.assets(path);
}

std::optional<Image> default_icon(App& app) { return app_config(app).icon; }

std::optional<std::string> app_config_dir(App& app) {
  auto base = platform::user_config_home();
  if (!base) return std::nullopt;
  return *base + "/" + app_config(app).identifier;
}

void manage_value(App& app, std::type_index type, std::shared_ptr<void> value) {
  ManagedState& managed = managed_state(app);
  std::lock_guard guard(managed.lock);
  managed.values[type] = std::move(value);
}

std::shared_ptr<void> managed_value(App& app, std::type_index type) {
  ManagedState& managed = managed_state(app);
  std::lock_guard guard(managed.lock);
  auto it = managed.values.find(type);
  if (it == managed.values.end() || !it->second) {
    std::fprintf(stderr, "managed state %s looked up before it was registered\n", type.name());
    std::abort();
  }
  return it->second;
}

}  // namespace hc::platform
