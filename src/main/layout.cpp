#include "main/layout.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <climits>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "main/identity.h"
#include "platform/host.h"
#include "platform/result.h"
#include "platform/unique_fd.h"
#include "platform/user_dirs.h"
#include "text/utf8.h"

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

// number_value below: a number's own value, or its text.
nlohmann::json number_value(std::string_view text);

// One JSON text (RFC 8259) into a document, each number kept as its text until
// number_value decides its form: neither JSON library of the program can hold a number
// beyond the range of a double. The text is UTF-8 already; strings may not hold control
// characters or lone surrogates. Recursive: the caller bounds the nesting first
// (kLayoutMaxDepth), and with it the stack.
struct TextReader {
  std::string_view text;
  std::size_t at = 0;

  bool done() const { return at >= text.size(); }
  char peek() const { return done() ? '\0' : text[at]; }
  bool take(char c) {
    if (done() || text[at] != c) return false;
    ++at;
    return true;
  }
  void skip_space() {
    while (!done() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  }
  bool digits() {
    std::size_t start = at;
    while (!done() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start;
  }

  bool hex4(unsigned& out) {
    if (text.size() - at < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[at++];
      unsigned digit = c >= '0' && c <= '9' ? unsigned(c - '0')
                       : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                              : 16u;
      if (digit == 16u) return false;
      out = out * 16 + digit;
    }
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      if (done()) return false;
      char c = text[at++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (done()) return false;
      switch (text[at++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned unit = 0;
          if (!hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          text::append_utf8(out, static_cast<char32_t>(unit));
          break;
        }
        default: return false;
      }
    }
  }

  bool number(nlohmann::json& out) {
    std::size_t start = at;
    (void)take('-');
    if (!take('0') && !digits()) return false;
    if (take('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++at;
      if (!take('+')) (void)take('-');
      if (!digits()) return false;
    }
    out = number_value(text.substr(start, at - start));
    return true;
  }

  bool literal(std::string_view word, nlohmann::json value, nlohmann::json& out) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    out = std::move(value);
    return true;
  }

  bool value(nlohmann::json& out) {
    skip_space();
    switch (peek()) {
      case '{': {
        ++at;
        out = nlohmann::json::object();
        skip_space();
        if (take('}')) return true;
        for (;;) {
          skip_space();
          std::string key;
          nlohmann::json member;
          if (!string(key)) return false;
          skip_space();
          if (!take(':') || !value(member)) return false;
          out[key] = std::move(member);  // a key given twice keeps its last value
          skip_space();
          if (take('}')) return true;
          if (!take(',')) return false;
        }
      }
      case '[': {
        ++at;
        out = nlohmann::json::array();
        skip_space();
        if (take(']')) return true;
        for (;;) {
          nlohmann::json item;
          if (!value(item)) return false;
          out.push_back(std::move(item));
          skip_space();
          if (take(']')) return true;
          if (!take(',')) return false;
        }
      }
      case '"': {
        std::string text_value;
        if (!string(text_value)) return false;
        out = std::move(text_value);
        return true;
      }
      case 't': return literal("true", true, out);
      case 'f': return literal("false", false, out);
      case 'n': return literal("null", nullptr, out);
      default: return number(out);
    }
  }
};

// One standard JSON value and nothing but white space around it; nothing otherwise.
std::optional<nlohmann::json> parse_document(std::string_view bytes) {
  TextReader reader{bytes};
  nlohmann::json value;
  if (!reader.value(value)) return std::nullopt;
  reader.skip_space();
  if (!reader.done()) return std::nullopt;
  return value;
}

std::string_view number_text_of(const nlohmann::json& value) {
  const auto& bytes = value.get_binary();
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool is_number_text(const nlohmann::json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kNumberTextSubtype;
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
    case Kind::binary:
      if (is_number_text(value)) {
        out += number_text_of(value);
        return;
      }
      out += "null";
      return;
    case Kind::null:
    case Kind::discarded: out += "null"; return;
  }
}

// A number's value in the document's forms: a text with no fraction and no exponent is an
// integer ("-0" is the integer 0), any other a double, written in the layout's double form
// ("1.5e2" is 150.0). A number that neither form can hold keeps its text: an integer beyond
// 64 bits (its digits are already its plain decimal form) and a double beyond the range of a
// double ("1E400", "1e-400").
nlohmann::json number_value(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text.front() == '-') {
      std::int64_t value = 0;
      auto [at, ec] = std::from_chars(begin, end, value);
      if (ec == std::errc() && at == end) return value;
    } else {
      std::uint64_t value = 0;
      auto [at, ec] = std::from_chars(begin, end, value);
      if (ec == std::errc() && at == end) return value;
    }
  } else {
    double value = 0;
    auto [at, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc() && at == end) return value;
  }
  return number_text(text);
}

enum class ReadResult { read, absent, unreadable, too_large };

// The whole file, bounded. Opening never waits (a FIFO without a writer would block), and
// only a regular file is read: anything else, like a missing file, holds no layout.
ReadResult read_whole_file(const std::string& path, std::string& out) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return errno == ENOENT || errno == ENOTDIR ? ReadResult::absent : ReadResult::unreadable;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return ReadResult::unreadable;
  if (!S_ISREG(info.st_mode)) return ReadResult::absent;
  if (static_cast<std::uint64_t>(info.st_size) > kLayoutMaxBytes) return ReadResult::too_large;
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::unreadable;
    if (out.size() + static_cast<std::size_t>(got) > kLayoutMaxBytes) return ReadResult::too_large;  // it grew since fstat
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return ReadResult::read;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that `path` finally names: each symbolic link followed (a relative target is
// taken from the link's folder), at most kMaxLinkHops of them. `path` itself when it is no
// link or cannot be looked at; nothing for a longer chain.
std::optional<std::string> link_target(std::string path) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (hop == kMaxLinkHops) break;
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    std::string next(target.data(), static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : folder_of(path) + next;
  }
  return std::nullopt;
}

std::string temporary_prefix(const std::string& target) { return target + ".tmp-"; }

// Why `bytes` give no document (see text_refusal), and in `document` the one they give: the
// parsed object, or the empty object.
LayoutRefusal read_layout_text(std::string_view bytes, nlohmann::json& document) {
  document = nlohmann::json::object();
  if (bytes.find_first_not_of(" \t\n\r") == std::string_view::npos) return LayoutRefusal::none;
  if (!text::is_utf8(bytes)) return LayoutRefusal::not_utf8;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return LayoutRefusal::byte_order_mark;  // not JSON text
  if (nesting_depth(bytes) > kLayoutMaxDepth) return LayoutRefusal::too_deep;
  std::optional<nlohmann::json> value = parse_document(bytes);
  if (!value) return LayoutRefusal::not_json;
  if (value->is_object()) document = std::move(*value);
  return LayoutRefusal::none;
}

// Renames the file at `path` to the first free name "<stem>.json", "<stem>.2.json", ... in
// its folder, never over an existing file. The new path, or why it could not be renamed.
platform::Result<std::string> put_aside(const std::string& path, std::string_view stem) {
  std::string folder = folder_of(path);
  constexpr int kNames = 1000;
  for (int n = 1; n <= kNames; ++n) {
    std::string target = folder + std::string(stem) + (n == 1 ? "" : "." + std::to_string(n)) + ".json";
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno != EEXIST) return platform::Failure{std::strerror(errno)};
  }
  return platform::Failure{"every name for it is taken"};
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;  // no progress and no reason given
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

std::string refusal_reason(LayoutRefusal refusal) {
  switch (refusal) {
    case LayoutRefusal::unreadable: return "not readable";
    case LayoutRefusal::not_utf8: return "not UTF-8 text";
    case LayoutRefusal::byte_order_mark: return "begins with a byte-order mark";
    case LayoutRefusal::not_json: return "not valid JSON";
    case LayoutRefusal::too_large: return "larger than " + std::to_string(kLayoutMaxBytes >> 20) + " MiB";
    case LayoutRefusal::too_deep: return "nested deeper than " + std::to_string(kLayoutMaxDepth) + " levels";
    case LayoutRefusal::none: break;
  }
  return {};
}

std::string_view refusal_file_stem(LayoutRefusal refusal) {
  switch (refusal) {
    case LayoutRefusal::unreadable: return "layout.unreadable";
    case LayoutRefusal::not_utf8: return "layout.not-utf8";
    case LayoutRefusal::byte_order_mark: return "layout.byte-order-mark";
    case LayoutRefusal::not_json: return "layout.not-json";
    case LayoutRefusal::too_large: return "layout.too-large";
    case LayoutRefusal::too_deep: return "layout.too-deep";
    case LayoutRefusal::none: break;
  }
  return {};
}

nlohmann::json number_text(std::string_view text) {
  return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kNumberTextSubtype);
}

std::optional<double> layout_number(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (!is_number_text(value)) return std::nullopt;
  std::string_view text = number_text_of(value);
  double number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

nlohmann::json parse_layout_text(std::string_view bytes) {
  nlohmann::json document;
  (void)read_layout_text(bytes, document);
  return document;
}

LayoutRefusal text_refusal(std::string_view bytes) {
  nlohmann::json document;
  return read_layout_text(bytes, document);
}

LoadedLayout read_layout_file(const std::optional<std::string>& path) {
  LoadedLayout loaded;
  if (!path) return loaded;
  std::string bytes;
  switch (read_whole_file(*path, bytes)) {
    case ReadResult::absent: return loaded;
    case ReadResult::unreadable: loaded.refusal = LayoutRefusal::unreadable; return loaded;
    case ReadResult::too_large: loaded.refusal = LayoutRefusal::too_large; return loaded;
    case ReadResult::read: break;
  }
  loaded.refusal = read_layout_text(bytes, loaded.document);
  return loaded;
}

nlohmann::json load_layout_file(const std::optional<std::string>& path) { return read_layout_file(path).document; }

void load_layout(Layout& layout, const std::optional<std::string>& path) {
  if (path) remove_stale_temporaries(*path);
  LoadedLayout loaded = read_layout_file(path);
  std::lock_guard guard(layout.lock);
  layout.document = std::move(loaded.document);
  if (loaded.refusal == LayoutRefusal::none) return;
  std::string line = std::string(kProductName) + ": " + std::string(kLayoutFileName) + " was not read (" +
                     refusal_reason(loaded.refusal) + ") and ";
  if (platform::Result<std::string> kept = put_aside(*path, refusal_file_stem(loaded.refusal))) {
    line += "is kept as " + *kept;
  } else {
    line += "cannot be put aside (" + kept.error() + "): the layout is not saved in this run";
    layout.keep_file = true;
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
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

platform::Result<> replace_file(const std::string& path, std::string_view text) {
  std::optional<std::string> target = link_target(path);
  if (!target) return platform::Failure{"cannot follow the symbolic links of " + path};
  struct stat replaced {};
  bool keep_mode = ::stat(target->c_str(), &replaced) == 0;
  std::string temp = temporary_prefix(*target) + std::to_string(::getpid());
  platform::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return platform::Failure{"cannot create " + temp + ": " + std::strerror(errno)};
  // The reason is taken before the temporary file is removed, which may change errno.
  auto failed = [&temp](const std::string& what) {
    platform::Failure failure{"cannot " + what + ": " + std::strerror(errno)};
    ::unlink(temp.c_str());
    return failure;
  };
  if (keep_mode && ::fchmod(fd.get(), replaced.st_mode & 07777) != 0) return failed("set the permissions of " + temp);
  if (!write_all(fd.get(), text) || ::fsync(fd.get()) != 0) return failed("write " + temp);
  if (::close(fd.release()) != 0) return failed("write " + temp);  // a failed close can be a failed write
  if (::rename(temp.c_str(), target->c_str()) != 0) return failed("replace " + *target);
  std::string dir = folder_of(*target);
  if (platform::UniqueFd dir_fd{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) {
    (void)::fsync(dir_fd.get());
  }
  return {};
}

void remove_stale_temporaries(const std::string& path) {
  std::optional<std::string> target = link_target(path);
  if (!target) return;
  std::string folder = folder_of(*target);
  std::string prefix = temporary_prefix(target->substr(folder.size()));
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view digits = name.substr(prefix.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
    // A save still running in a process that lives keeps its file; kill(pid, 0) tells
    // ESRCH only when there is no such process.
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) stale.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) (void)::unlink((folder + name).c_str());
}

void save_layout(platform::App& app) {
  std::shared_ptr<Layout> layout = platform::managed<Layout>(app);
  nlohmann::json copy;
  {
    std::lock_guard guard(layout->lock);
    if (layout->keep_file) return;
    copy = layout->document;
  }
  std::optional<std::string> path = layout_path(app);
  if (!path) return;
  // A layout.json the user made read-only keeps its text, as a write in place would.
  if (::access(path->c_str(), F_OK) == 0 && ::access(path->c_str(), W_OK) != 0) return;
  (void)replace_file(*path, render_layout(copy));
}

}  // namespace hc::main
