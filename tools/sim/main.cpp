// halcyra-sim: plays the simulator on this machine by writing its shared-memory block.
//
// Output on standard output, one line each, flushed:
//   "ready NAME SIZE"      the block is laid out, holds a first row and is connected
//   "ok COMMAND"           a command from standard input was applied
// Everything else (errors, rejected commands) goes to standard error.

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "block_writer.h"
#include "platform/names.h"
#include "race_mode.h"
#include "raw_block_mode.h"
#include "recording_mode.h"

namespace {

using namespace hc::sim;

constexpr const char* kUsage =
    "usage: halcyra-sim [--shm-name NAME] [MODE] [OPTIONS]\n"
    "       halcyra-sim [--shm-name NAME] --unlink\n"
    "\n"
    "Writes the simulator's shared-memory block (a POSIX shared-memory object of 2 MiB,\n"
    "mode 0644, never shrunk or removed while serving) and keeps it live at the tick rate.\n"
    "\n"
    "  --shm-name NAME     the object's name (default: $HALCYRA_SHM_NAME, else /IRSDKMemMapFileName)\n"
    "  --unlink            remove the object and exit\n"
    "  --help              this text\n"
    "\n"
    "modes (one of):\n"
    "  --race              a generated race (the default)\n"
    "  --block FILE        serve a raw copy of a live block, its newest row with rising ticks\n"
    "  --ibt FILE          replay a telemetry recording at its tick rate, in a loop\n"
    "\n"
    "generated race:\n"
    "  --cars N            cars in the field, 1..64 (default 22), plus the pace car\n"
    "  --classes K         car classes, 1..4 (default 1)\n"
    "  --session S         current session: practice, qualifying or race (default race)\n"
    "  --seed S            the field and everything in it follow from S (default 7369)\n"
    "  --player-idx I      the player's car index (default: the car starting mid-grid)\n"
    "\n"
    "commands, one per line on standard input:\n"
    "  disconnect | connect          clear or set the connected bit\n"
    "  session practice|qualifying|race   switch the current session (generated race)\n"
    "  publish-session               publish the session text again\n"
    "  flags VALUE | flags auto      session flags VALUE (decimal, or hexadecimal after 0x) in\n"
    "                                place of the generated ones, or the generated ones again\n"
    "                                (generated race)\n"
    "  tow                           tow the player's car to its pit box: it is serviced there and\n"
    "                                drives out along the pit lane (generated race)\n"
    "  quit                          leave the block disconnected and exit\n"
    "\n"
    "prints \"ready NAME SIZE\" when the block is live and \"ok COMMAND\" for each command done.\n"
    "SIGINT and SIGTERM leave the block disconnected and exit 0.\n";

using Source = std::variant<RawBlockSource, RecordingSource, RaceSource>;

struct Options {
  std::string shm_name;
  bool unlink = false;
  bool help = false;
  std::optional<std::string> block_file;
  std::optional<std::string> ibt_file;
  bool race = false;
  bool race_option = false;  // any of the race's own options given
  RaceOptions race_options;
};

void fail_line(const std::string& message) { std::fprintf(stderr, "halcyra-sim: %s\n", message.c_str()); }

void out_line(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Session flags as a command gives them: decimal, or hexadecimal after "0x", 32 bits.
std::optional<std::uint32_t> parse_flags(std::string_view text) {
  std::uint32_t value = 0;
  if (text.size() > 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
    text.remove_prefix(2);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  if (!parse_number(text, value)) return std::nullopt;
  return value;
}

std::optional<Options> parse_args(int argc, char** argv, std::string& error) {
  Options o;
  o.shm_name = hc::platform::simulator_block_name();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t k = 0; k < args.size(); ++k) {
    std::string_view arg = args[k];
    auto value = [&](std::string_view& out) {
      if (k + 1 >= args.size()) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      out = args[++k];
      return true;
    };
    auto number = [&](auto& out) {
      std::string_view text;
      if (!value(text)) return false;
      if (!parse_number(text, out)) {
        error = std::string(arg) + " takes a whole number, not \"" + std::string(text) + "\"";
        return false;
      }
      o.race_option = true;
      return true;
    };
    std::string_view text;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--unlink") {
      o.unlink = true;
    } else if (arg == "--shm-name") {
      if (!value(text)) return std::nullopt;
      o.shm_name = std::string(text);
    } else if (arg == "--race") {
      o.race = true;
    } else if (arg == "--block") {
      if (!value(text)) return std::nullopt;
      o.block_file = std::string(text);
    } else if (arg == "--ibt") {
      if (!value(text)) return std::nullopt;
      o.ibt_file = std::string(text);
    } else if (arg == "--cars") {
      if (!number(o.race_options.cars)) return std::nullopt;
    } else if (arg == "--classes") {
      if (!number(o.race_options.classes)) return std::nullopt;
    } else if (arg == "--seed") {
      if (!number(o.race_options.seed)) return std::nullopt;
    } else if (arg == "--player-idx") {
      int idx = 0;
      if (!number(idx)) return std::nullopt;
      o.race_options.player_idx = idx;
    } else if (arg == "--session") {
      if (!value(text)) return std::nullopt;
      auto kind = session_kind_from_name(text);
      if (!kind) {
        error = "--session takes practice, qualifying or race, not \"" + std::string(text) + "\"";
        return std::nullopt;
      }
      o.race_options.session = *kind;
      o.race_option = true;
    } else {
      error = "unknown argument \"" + std::string(arg) + "\" (see --help)";
      return std::nullopt;
    }
  }
  if (o.shm_name.size() < 2 || o.shm_name[0] != '/' || o.shm_name.find('/', 1) != std::string::npos ||
      o.shm_name.size() > 250) {
    error = "the shared-memory name must be \"/\" and a name without \"/\", not \"" + o.shm_name + "\"";
    return std::nullopt;
  }
  int modes = (o.race ? 1 : 0) + (o.block_file ? 1 : 0) + (o.ibt_file ? 1 : 0);
  if (modes > 1) {
    error = "give one mode of --race, --block and --ibt";
    return std::nullopt;
  }
  if (o.race_option && (o.block_file || o.ibt_file)) {
    error = "--cars, --classes, --session, --seed and --player-idx belong to the generated race";
    return std::nullopt;
  }
  if (o.unlink && (modes > 0 || o.race_option)) {
    error = "--unlink takes no mode";
    return std::nullopt;
  }
  return o;
}

std::optional<Source> load_source(const Options& o, std::string& error) {
  if (o.block_file) {
    auto source = load_raw_block(*o.block_file, error);
    if (source) return Source(std::move(*source));
  } else if (o.ibt_file) {
    auto source = load_recording(*o.ibt_file, error);
    if (source) return Source(std::move(*source));
  } else {
    auto source = make_race(o.race_options, error);
    if (source) return Source(std::move(*source));
  }
  return std::nullopt;
}

// The mode-specific steps, by overload.
void lay_out(SharedBlock& block, RawBlockSource& s) { lay_out_raw_block(block, s); }
void lay_out(SharedBlock& block, RecordingSource& s) { lay_out_recording(block, s); }
void lay_out(SharedBlock& block, RaceSource& s) { lay_out_race(block, s); }
void advance(SharedBlock& block, RawBlockSource& s) { advance_raw_block(block, s); }
void advance(SharedBlock& block, RecordingSource& s) { advance_recording(block, s); }
void advance(SharedBlock& block, RaceSource& s) { advance_race(block, s); }
std::int32_t tick_rate(const RawBlockSource& s) { return s.header.tickRate; }
std::int32_t tick_rate(const RecordingSource& s) { return s.header.tickRate; }
std::int32_t tick_rate(const RaceSource&) { return kRaceTickRate; }
std::int32_t first_update(const RawBlockSource& s) { return s.header.sessionInfoUpdate > 0 ? s.header.sessionInfoUpdate : 1; }
std::int32_t first_update(const RecordingSource&) { return 1; }
std::int32_t first_update(const RaceSource&) { return 1; }

volatile sig_atomic_t g_stop_signal = 0;
void on_stop_signal(int) { g_stop_signal = 1; }

constexpr std::size_t kMaxCommandLine = 65536;

struct Control {
  bool stdin_open = true;
  std::string pending;  // a partial line
  bool quit = false;
};

// The generated race that `command` works on, or nothing (said on standard error) in the
// other modes.
RaceSource* generated_race(Source& source, const char* command) {
  auto* race = std::get_if<RaceSource>(&source);
  if (!race) fail_line(std::string("\"") + command + "\" needs the generated race");
  return race;
}

void handle_command(std::string_view line, SharedBlock& block, Source& source, Control& control) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return;
  if (line == "disconnect") {
    set_connected(block, false);
  } else if (line == "connect") {
    set_connected(block, true);
  } else if (line == "quit") {
    control.quit = true;
    return;
  } else if (line == "publish-session") {
    if (auto* race = std::get_if<RaceSource>(&source)) {
      publish_race_session(block, *race);
    } else {
      raise_session_info_update(block);  // the file's text stays as it is
    }
  } else if (line.substr(0, 6) == "flags ") {
    auto* race = generated_race(source, "flags");
    if (!race) return;
    std::string_view value = line.substr(6);
    if (value == "auto") {
      set_race_flags(*race, std::nullopt);
    } else {
      auto flags = parse_flags(value);
      if (!flags) {
        fail_line("\"flags\" takes auto or a number 0..4294967295 (decimal, or hexadecimal after 0x)");
        return;
      }
      set_race_flags(*race, flags);
    }
  } else if (line == "tow") {
    auto* race = generated_race(source, "tow");
    if (!race) return;
    tow_player_to_pits(*race);
  } else if (line.substr(0, 8) == "session ") {
    auto* race = generated_race(source, "session");
    if (!race) return;
    auto kind = session_kind_from_name(line.substr(8));
    if (!kind) {
      fail_line("\"session\" takes practice, qualifying or race");
      return;
    }
    switch_race_session(block, *race, *kind);
  } else {
    fail_line("unknown command \"" + std::string(line) + "\"");
    return;
  }
  out_line("ok " + std::string(line));
}

void read_commands(SharedBlock& block, Source& source, Control& control) {
  char buffer[4096];
  ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {  // end of input or an unusable descriptor: serve on without commands
    control.stdin_open = false;
    return;
  }
  control.pending.append(buffer, static_cast<std::size_t>(got));
  std::size_t end;
  while (!control.quit && (end = control.pending.find('\n')) != std::string::npos) {
    std::string line = control.pending.substr(0, end);
    control.pending.erase(0, end + 1);
    handle_command(line, block, source, control);
  }
  if (control.pending.size() > kMaxCommandLine) {
    // No command is that long: this is not a command stream. Stop reading it rather than
    // spin over it, and keep serving.
    fail_line("a line of standard input over 64 KiB: commands are no longer read");
    control.pending.clear();
    control.stdin_open = false;
  }
}

// A stop signal that is blocked outside ppoll stays pending when ppoll returns because
// standard input is ready (the kernel delivers it only on EINTR): look for it then.
bool stop_signal_pending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Writes a row each tick and reads commands in between, until a signal or "quit".
void serve(SharedBlock& block, Source& source, const sigset_t& wait_mask) {
  const std::int64_t period = 1000000000 / std::visit([](auto& s) { return tick_rate(s); }, source);
  Control control;
  std::int64_t deadline = now_ns() + period;
  while (!g_stop_signal && !control.quit) {
    std::int64_t now = now_ns();
    if (now >= deadline) {
      std::visit([&](auto& s) { advance(block, s); }, source);
      deadline += period;
      if (deadline < now) deadline = now + period;  // after a stall: no burst of rows
      continue;
    }
    std::int64_t wait = deadline - now;
    timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = ppoll(&input, control.stdin_open ? 1 : 0, &timeout, &wait_mask);
    if (ready > 0) {
      if (input.revents & POLLNVAL) {
        control.stdin_open = false;
      } else if (input.revents & (POLLIN | POLLHUP | POLLERR)) {
        read_commands(block, source, control);
      }
      if (stop_signal_pending()) g_stop_signal = 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = parse_args(argc, argv, error);
  if (!options) {
    fail_line(error);
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options->unlink) {
    std::string problem = unlink_shared_block(options->shm_name);
    if (!problem.empty()) {
      fail_line(problem);
      return 1;
    }
    return 0;
  }
  auto source = load_source(*options, error);
  if (!source) {
    fail_line(error);
    return 1;
  }

  // Signals only arrive while waiting, so a row is never left half written.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals, wait_mask;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  OpenResult opened = open_shared_block(options->shm_name);
  if (!opened.block) {
    fail_line(opened.error);
    return 1;
  }
  SharedBlock& block = *opened.block;

  // A reader that holds the view across a restart must see a new change counter, or it
  // keeps the variable map of the last run.
  std::int32_t previous_update = session_info_update(block);
  set_connected(block, false);
  std::visit([&](auto& s) { lay_out(block, s); }, *source);
  std::int32_t update = std::visit([](auto& s) { return first_update(s); }, *source);
  if (previous_update != 0) update = static_cast<std::int32_t>(static_cast<std::uint32_t>(previous_update) + 1u);
  set_session_info_update(block, update);
  std::visit([&](auto& s) { advance(block, s); }, *source);
  set_connected(block, true);
  out_line("ready " + block.name + " " + std::to_string(block.size));

  serve(block, *source, wait_mask);

  set_connected(block, false);
  return 0;
}
