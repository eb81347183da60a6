/*
 * Moves the widget layout between its JSON file and the shared Layout object. At start load_layout
 * clears leftovers, reads the file through size, encoding, depth and syntax checks, and puts a
 * refused file aside; if that fails it sets keep_file, which stops each later save_layout. A save
 * copies the document under the lock, then replace_file writes a temporary file and renames it
 * into place. Loading and saving share link_target and temporary_prefix, so the cleanup looks in
 * the folder, and for the names, that a save uses.
 */
#include "main/layout.h"

#include <cerrno>
#include <charconv>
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
#include "text/pretty_json.h"
#include "text/utf8.h"

namespace hc::main {

namespace {

// absent leads to an empty layout without complaint, while unreadable and too_large become
// refusals, so the file is put aside rather than overwritten.
enum class ReadResult { read, absent, unreadable, too_large };

// The whole file, bounded. Opening never waits (a FIFO without a writer would block), and
// only a regular file is read: anything else, like a missing file, holds no layout.
ReadResult read_whole_file(const std::string& path, std::string& out) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // ENOTDIR means that a parent in the path is not a folder, so no layout file can exist there.
  if (!fd) return errno == ENOENT || errno == ENOTDIR ? ReadResult::absent : ReadResult::unreadable;
  struct stat info {};
  // The open descriptor is examined, not the path, so the checks apply to the very file that is
  // read even if the name is changed meanwhile.
  if (::fstat(fd.get(), &info) != 0) return ReadResult::unreadable;
  if (!S_ISREG(info.st_mode)) return ReadResult::absent;
  if (static_cast<std::uint64_t>(info.st_size) > kLayoutMaxBytes) return ReadResult::too_large;
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::unreadable;
    // Tested before the append, so `out` never exceeds the limit; a file of exactly 16777216 bytes
    // is still accepted.
    if (out.size() + static_cast<std::size_t>(got) > kLayoutMaxBytes) return ReadResult::too_large;  // it grew since fstat
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return ReadResult::read;
}

// Keeps the trailing slash so that a name can be appended directly: "/a/b.json" gives "/a/". A
// bare name gives the empty string, for which callers open "." instead.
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
    // With a limit of 40, hops 0 to 39 each follow a link; one still found at hop 40 ends the
    // search, which also stops a cycle.
    if (hop == kMaxLinkHops) break;
    // Some file systems report size 0 for a link, hence the PATH_MAX fallback. The extra byte
    // reveals truncation: a link of 11 bytes gets a buffer of 12, and if readlink fills all 12 the
    // link has changed and is refused.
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
  // Set first, so that each refusal below, and a value that is not an object, leaves the caller an
  // empty object.
  document = nlohmann::json::object();
  if (bytes.find_first_not_of(" \t\n\r") == std::string_view::npos) return LayoutRefusal::none;
  if (!text::is_utf8(bytes)) return LayoutRefusal::not_utf8;
  // The mark is itself valid UTF-8, so it needs its own test.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return LayoutRefusal::byte_order_mark;  // not JSON text
  // Measured before parsing, so read_exact is not given text nested deeper than the limit.
  if (text::json::nesting_depth(bytes) > kLayoutMaxDepth) return LayoutRefusal::too_deep;
  std::optional<nlohmann::json> value = text::json::read_exact(bytes);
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
    // RENAME_NOREPLACE makes the test for a free name and the rename one step, so a file that
    // appears in between is not lost. EEXIST tries the next name, "layout.not-json.json" then
    // "layout.not-json.2.json"; another error would not go away with a new name.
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
    // A write may take only part of the text; the loop goes on with the rest.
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
    // The shift by 20 turns bytes into MiB: 16777216 becomes 16.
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
  // Having no path is not a refusal; load_layout relies on this when it uses *path after one.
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
  // The lock is held to the end because keep_file is set below, and save_layout reads it under the
  // same lock.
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

// The reference points into `document`, so for a shared layout it may be used only while the lock
// is held. An unknown id is inserted as a side effect.
nlohmann::json& ensure_entry(nlohmann::json& document, const std::string& id) {
  if (!document.is_object()) document = nlohmann::json::object();
  nlohmann::json& entry = document[id];
  if (!entry.is_object()) entry = nlohmann::json::object();
  return entry;
}

platform::Result<> replace_file(const std::string& path, std::string_view text) {
  // rename would replace a symbolic link itself, so the work is done on the file it leads to.
  std::optional<std::string> target = link_target(path);
  if (!target) return platform::Failure{"cannot follow the symbolic links of " + path};
  struct stat replaced {};
  bool keep_mode = ::stat(target->c_str(), &replaced) == 0;
  // The temporary file sits beside the target because rename cannot cross file systems. Its name
  // ends in the process id, as in "layout.json.tmp-4711", which lets a later start see whether the
  // writer is still alive.
  std::string temp = temporary_prefix(*target) + std::to_string(::getpid());
  platform::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return platform::Failure{"cannot create " + temp + ": " + std::strerror(errno)};
  // The reason is taken before the temporary file is removed, which may change errno.
  auto failed = [&temp](const std::string& what) {
    platform::Failure failure{"cannot " + what + ": " + std::strerror(errno)};
    ::unlink(temp.c_str());
    return failure;
  };
  // The mask 07777 drops the file-type bits of st_mode and keeps the permission bits. Without a
  // file to replace, the mode stays 0666 less the umask.
  if (keep_mode && ::fchmod(fd.get(), replaced.st_mode & 07777) != 0) return failed("set the permissions of " + temp);
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (!write_all(fd.get(), text) || ::fsync(fd.get()) != 0) return failed("write " + temp);
  // release gives up ownership first, so the destructor does not close the same descriptor number
  // again.
  if (::close(fd.release()) != 0) return failed("write " + temp);  // a failed close can be a failed write
  if (::rename(temp.c_str(), target->c_str()) != 0) return failed("replace " + *target);
  std::string dir = folder_of(*target);
  // Syncing the folder makes the rename itself last through a crash. Its result is ignored because
  // the new file is already in place.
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
  // Names are collected first and removed after the folder is closed, so the listing does not
  // change while it is being read.
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view digits = name.substr(prefix.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The whole rest of the name must be a positive process id, so "layout.json.tmp-12a" is left
    // alone. Zero and negative values must not reach kill, where they stand for groups of
    // processes.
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
    // Only the copy is made under the lock, so other users of the layout do not wait for the disk.
    std::lock_guard guard(layout->lock);
    if (layout->keep_file) return;
    copy = layout->document;
  }
  std::optional<std::string> path = layout_path(app);
  if (!path) return;
  // A layout.json the user made read-only keeps its text, as a write in place would.
  if (::access(path->c_str(), F_OK) == 0 && ::access(path->c_str(), W_OK) != 0) return;
  (void)replace_file(*path, text::json::write_pretty(copy));
}

}  // namespace hc::main
