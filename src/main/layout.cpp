#include "main/layout.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/user_dirs.h"
#include "platform/utf8.h"

namespace hc::main {

namespace {

// The deepest nesting of arrays and objects outside strings.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

void write_string(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void write_value(std::string& out, const nlohmann::json& value, int level);

}  // namespace

// Shortest round-trip digits, then placed as layout.json wants them.
std::string format_layout_double(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string sign;
  if (!sci.empty() && sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out = sign;
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

namespace {

void write_value(std::string& out, const nlohmann::json& value, int level) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += '\n';
        write_indent(out, level + 1);
        write_string(out, it.key());
        out += ": ";
        write_value(out, it.value(), level + 1);
      }
      out += '\n';
      write_indent(out, level);
      out += '}';
      return;
    }
    case Kind::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        out += '\n';
        write_indent(out, level + 1);
        write_value(out, item, level + 1);
      }
      out += '\n';
      write_indent(out, level);
      out += ']';
      return;
    }
    case Kind::string: write_string(out, value.get_ref<const std::string&>()); return;
    case Kind::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Kind::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Kind::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Kind::number_float: out += format_layout_double(value.get<double>()); return;
    case Kind::null:
    case Kind::binary:
    case Kind::discarded: out += "null"; return;
  }
}

bool read_whole_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || out.size() + static_cast<std::size_t>(got) > kLayoutMaxBytes) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

std::optional<std::string> layout_path(platform::App& app) {
  std::optional<std::string> dir = platform::app_config_dir(app);
  if (!dir) return std::nullopt;
  (void)platform::make_dirs(*dir);
  return *dir + "/" + std::string(kLayoutFileName);
}

nlohmann::json parse_layout_text(std::string_view bytes) {
  auto empty = nlohmann::json::object();
  if (!platform::is_utf8(bytes)) return empty;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return empty;  // the parser would skip it
  if (nesting_depth(bytes) > kLayoutMaxDepth) return empty;
  nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr,
                                               /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (value.is_discarded() || !value.is_object()) return empty;
  return value;
}

nlohmann::json load_layout_file(const std::optional<std::string>& path) {
  if (!path) return nlohmann::json::object();
  std::string bytes;
  if (!read_whole_file(*path, bytes)) return nlohmann::json::object();
  return parse_layout_text(bytes);
}

std::string render_layout(const nlohmann::json& document) {
  std::string out;
  write_value(out, document, 0);
  return out;
}

nlohmann::json& ensure_entry(nlohmann::json& document, const std::string& id) {
  if (!document.is_object()) document = nlohmann::json::object();
  nlohmann::json& entry = document[id];
  if (!entry.is_object()) entry = nlohmann::json::object();
  return entry;
}

bool replace_file(const std::string& path, std::string_view text) {
  std::string temp = path + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

void save_layout(platform::App& app) {
  std::shared_ptr<Layout> layout = platform::managed<Layout>(app);
  nlohmann::json copy;
  {
    std::lock_guard guard(layout->lock);
    copy = layout->document;
  }
  std::optional<std::string> path = layout_path(app);
  if (!path) return;
  // A layout.json the user made read-only keeps its text, as a write in place would.
  if (::access(path->c_str(), F_OK) == 0 && ::access(path->c_str(), W_OK) != 0) return;
  (void)replace_file(*path, render_layout(copy));
}

}  // namespace hc::main
