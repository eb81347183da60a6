// The parts of the host interface that both implementations share: the builder, settling
// page commands and the typed arguments with their error texts, and reading the requests
// that pages post through the bridge.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/host.h"
#include "platform/user_dirs.h"
#include "text/json_string.h"

namespace hc::platform {

// Page text enters through handle_page_message, which parses it, serves the two kinds without an
// answer on the spot and passes the rest to handle_page_request with a reply bound to the
// request's id. A command becomes a CommandCall there, and its settled flag lets the first resolve
// or reject win. Window and opener operations pass the permission gate before functions supplied
// by the host implementation carry them out. The builder functions just record services and
// handlers for build to read later. Managed state is a map keyed by type, read and written under
// its own lock.
void add_single_instance(Builder& builder, SecondInstanceHandler on_second_instance) {
  builder.services.push_back(ServiceKind::SingleInstance);
  builder.on_second_instance = std::move(on_second_instance);
}

void add_global_shortcut(Builder& builder, ShortcutHandler on_shortcut) {
  builder.services.push_back(ServiceKind::GlobalShortcut);
  builder.on_shortcut = std::move(on_shortcut);
}

// Calling it twice lists the service twice, but the later arguments replace the earlier ones.
void add_autostart(Builder& builder, std::vector<std::string> launch_args) {
  builder.services.push_back(ServiceKind::Autostart);
  builder.autostart_args = std::move(launch_args);
}

void add_url_opener(Builder& builder) { builder.services.push_back(ServiceKind::UrlOpener); }

void resolve(CommandCall& call, const nlohmann::json& value) {
  if (call.settled) return;
  // Set before settle runs, so a settle that throws or comes back to this call still leaves it
  // settled and cannot answer twice.
  call.settled = true;
  if (call.settle) call.settle(true, value);
}

void reject(CommandCall& call, std::string_view message) {
  if (call.settled) return;
  call.settled = true;
  if (call.settle) call.settle(false, nlohmann::json(std::string(message)));
}

// For command "save", name "path" and expected "a string" the text is: invalid args `path` for
// command `save`: expected a string.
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
// Arguments that are no object count as having no members. The pointer leads into call.args, so it
// holds only while those stay unchanged; a member that is JSON null gives a pointer, not nullptr,
// and is left to the caller's type check.
const nlohmann::json* member(const CommandCall& call, std::string_view name) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(std::string(name));
  return it == call.args.end() ? nullptr : &*it;
}
}  // namespace

Result<std::string> arg_string(const CommandCall& call, std::string_view name) {
  const nlohmann::json* value = member(call, name);
  if (!value || !value->is_string()) return Failure{invalid_args_text(call.command, name, "a string")};
  return value->get<std::string>();
}

Result<bool> arg_bool(const CommandCall& call, std::string_view name) {
  const nlohmann::json* value = member(call, name);
  // Nothing is converted: the number 1 or the text "true" fails just like a missing member.
  if (!value || !value->is_boolean()) return Failure{invalid_args_text(call.command, name, "a boolean")};
  return value->get<bool>();
}

std::string invalid_field_text(std::string_view kind, std::string_view name, std::string_view expected) {
  std::string text = "invalid `";
  text += name;
  text += "` for ";
  text += kind;
  text += ": expected ";
  text += expected;
  return text;
}

namespace {

// The JSON text with every escaped surrogate that has no pair written as "\ufffd" (a
// backslash outside a string makes no valid JSON, so escapes are found without tracking
// strings; an escaped backslash is skipped whole).
std::string with_lone_surrogates_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A backslash that ends the text has no partner to read, so it is copied alone and the JSON
    // parser refuses the text afterwards.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    std::optional<text::json::EscapedCharacter> escaped = text::json::read_u_escape(text, i);
    if (!escaped) {  // another escape: both characters as they are
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    out.append(escaped->lone_surrogate ? std::string_view("\\ufffd") : text.substr(i, escaped->length));
    i += escaped->length;
  }
  return out;
}

const nlohmann::json* field(const nlohmann::json& message, std::string_view name) {
  auto it = message.find(std::string(name));
  return it == message.end() ? nullptr : &*it;
}

// Points at the text inside message without copying it, so message must outlive the result. A
// missing field and one of another type both give nullptr.
const std::string* string_field(const nlohmann::json& message, std::string_view name) {
  const nlohmann::json* value = field(message, name);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A window size from the page: a number from 1 to kMaxPageSize.
std::optional<int> size_field(const nlohmann::json& message, std::string_view name) {
  const nlohmann::json* value = field(message, name);
  if (!value || !value->is_number()) return std::nullopt;
  double number = value->get<double>();
  // Checked before the cast, which therefore never meets a number an int cannot hold. The fraction
  // is then cut off: 640.9 gives 640, while 0.5 is refused and not rounded up to 1.
  if (!(number >= 1 && number <= kMaxPageSize)) return std::nullopt;
  return static_cast<int>(number);
}

// Without a gate the answer is no. The page address is looked up anew for each question, and the
// gate sees it as a view of a temporary that ends with the call, so a gate must copy whatever it
// keeps.
bool page_may(App& app, std::string_view label, std::string_view operation, std::string_view target = {}) {
  const AppConfig& config = app_config(app);
  return config.permits && config.permits(label, page_address(app, label), operation, target);
}

// The request of a page with its id: carries it out and answers it.
void handle_page_request(App& app, std::string_view label, const nlohmann::json& message, const std::string& kind,
                         const std::function<void(bool ok, const nlohmann::json& value)>& reply) {
  if (kind == "invoke") {
    const std::string* command = string_field(message, "cmd");
    if (!command) return reply(false, invalid_field_text(kind, "cmd", "a string"));
    CommandCall call;
    call.command = *command;
    const nlohmann::json* args = field(message, "args");
    // Absent arguments become an empty object; a value of another type is passed on as it is, and
    // the typed argument readers treat it as holding nothing.
    call.args = args ? *args : nlohmann::json::object();
    call.label = std::string(label);
    call.settle = reply;
    const CommandHandler& handler = command_handler(app);
    bool known = handler && handler(app, call);
    // The order of these two calls carries the rule: reject marks an unknown command as settled,
    // which turns the resolve after it into a no-op. A known command left open gets null from
    // resolve, and one already settled by its handler is touched by neither.
    if (!known) reject(call, command_not_found_text(call.command));
    resolve(call, nullptr);
    return;
  }
  if (kind == "startDragging") {
    if (!page_may(app, label, "window:start-dragging")) return reply(false, "not allowed");
    start_page_dragging(app, label);
    return reply(true, nullptr);
  }
  if (kind == "setSize") {
    // The gate comes before the fields, so a refused page hears "not allowed" even when its width
    // is wrong too.
    if (!page_may(app, label, "window:set-size")) return reply(false, "not allowed");
    std::string expected = "a number from 1 to " + std::to_string(static_cast<int>(kMaxPageSize));
    std::optional<int> width = size_field(message, "width");
    if (!width) return reply(false, invalid_field_text(kind, "width", expected));
    std::optional<int> height = size_field(message, "height");
    if (!height) return reply(false, invalid_field_text(kind, "height", expected));
    set_page_size(app, label, *width, *height);
    return reply(true, nullptr);
  }
  if (kind == "openUrl") {
    // Read ahead of the gate, unlike the sizes above, because the gate judges the address itself
    // as its target.
    const std::string* url = string_field(message, "url");
    if (!url) return reply(false, invalid_field_text(kind, "url", "a string"));
    if (!page_may(app, label, "opener:open-url", *url)) return reply(false, "not allowed");
    if (Result<> opened = open_url(app, *url); !opened) return reply(false, opened.error());
    return reply(true, nullptr);
  }
  reply(false, "unknown request");
}

}  // namespace

void handle_page_message(App& app, std::string_view label, std::string_view message_text, const PageAnswer& answer) {
  // Parsing with exceptions off turns broken JSON into a discarded value, which is no object and
  // so is dropped on the next line without an answer.
  nlohmann::json message = nlohmann::json::parse(with_lone_surrogates_replaced(message_text), nullptr, false);
  if (!message.is_object()) return;
  const std::string* kind = string_field(message, "kind");
  // This kind and "listening" are handled before the id is read, so they stay unanswered even if
  // they carry one, and a malformed one is dropped silently.
  if (kind && *kind == "console") {
    const std::string* level = string_field(message, "level");
    const std::string* text = string_field(message, "text");
    if (level && text) page_console_line(app, label, *level, *text);
    return;
  }
  if (kind && *kind == "listening") {
    const std::string* event = string_field(message, "event");
    const nlohmann::json* on = field(message, "on");
    if (event && on && on->is_boolean()) page_listens(app, label, *event, on->get<bool>());
    return;
  }
  const nlohmann::json* id_field = field(message, "id");
  // An id written as 7.0 parses as a floating-point number and is dropped as well.
  if (!id_field || !id_field->is_number_integer()) return;  // no promise to settle
  const std::int64_t id = id_field->get<std::int64_t>();
  // Holds answer by reference, so reply, and the copy a CommandCall keeps as settle, may be used
  // only until this function returns.
  auto reply = [&answer, id](bool ok, const nlohmann::json& value) { answer(id, ok, value); };
  if (!kind) return reply(false, invalid_field_text("a request", "kind", "a string"));
  // No exception leaves a page request: the page gets it as the rejection.
  try {
    handle_page_request(app, label, message, *kind, reply);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: the page request %s of window %.*s failed: %s\n", app_config(app).product_name.c_str(),
                 kind->c_str(), static_cast<int>(label.size()), label.data(), failure.what());
    // Goes straight to answer, past the settled flag: a handler that settles and then throws
    // causes a second answer, which the page ignores for an id it has already seen answered.
    reply(false, std::string("the request failed: ") + failure.what());
  }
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

// A replaced object lives on while others still hold it. If the map held the last reference, its
// destructor runs under the lock and must not call manage or managed, which would wait for that
// same lock.
void manage_value(App& app, std::type_index type, std::shared_ptr<void> value) {
  ManagedState& managed = managed_state(app);
  std::lock_guard guard(managed.lock);
  managed.values[type] = std::move(value);
}

std::shared_ptr<void> managed_value(App& app, std::type_index type) {
  ManagedState& managed = managed_state(app);
  std::lock_guard guard(managed.lock);
  auto it = managed.values.find(type);
  // A null pointer that was registered counts as not registered.
  if (it == managed.values.end() || !it->second) {
    std::fprintf(stderr, "managed state %s looked up before it was registered\n", type.name());
    std::abort();
  }
  // Returns a shared reference, so the object stays alive for the caller after the lock is
  // released, even if the type is registered again.
  return it->second;
}

}  // namespace hc::platform
