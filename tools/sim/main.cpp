// halcyra-sim: plays the simulator on this machine by writing its shared-memory block.
//
// Output on standard output, one line each, flushed:
//   "ready NAME SIZE"      the block is laid out, holds a first row and is connected
//   "ok COMMAND"           a command from standard input was applied
// Everything else (errors, rejected commands) goes to standard error.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "block_writer.h"
#include "console.h"
#include "race_mode.h"
#include "raw_block_mode.h"
#include "recording_mode.h"

namespace {

using namespace hc::sim;
namespace platform = hc::platform;

constexpr const char* kUsage =
    "usage: halcyra-sim [--shm-name NAME] [MODE] [OPTIONS]\n"
    "       halcyra-sim [--shm-name NAME] --unlink\n"
    "\n"
    "Writes the simulator's shared-memory block (2 MiB, never shrunk or removed while serving:\n"
    "a POSIX shared-memory object of mode 0600, or in halcyra-sim.exe the simulator's named file\n"
    "mapping) and keeps it live at the tick rate. A name that is a symbolic link or another\n"
    "user's object is refused.\n"
    "\n"
    "  --shm-name NAME     the object's name (default: $HALCYRA_SHM_NAME, else /IRSDKMemMapFileName;\n"
    "                      halcyra-sim.exe: Local\\IRSDKMemMapFileName)\n"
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
    "  --time-scale K      K steps of 1/60 s per tick, so the race runs K times as fast, 1..20 (default 1)\n"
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
    "SIGINT and SIGTERM (Ctrl+C in halcyra-sim.exe) leave the block disconnected and exit 0.\n";

using Source = std::variant<RawBlockSource, RecordingSource, RaceSource>;

// The result of parse_args, read by main and load_source. Leaving both file options empty selects
// the generated race whether or not --race was given, so `race` serves just to detect conflicting
// modes.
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

// Flushes after the line because standard output to a pipe is normally block-buffered, and a
// program waiting for "ready" or "ok" would otherwise not see it in time.
void out_line(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Succeeds when the whole text is one number that fits the type. "22x" fails because parsing stops
// before the end, and so does a leading space or plus sign. `value` may already have changed when
// this returns false, so callers must drop it on failure.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Session flags as a command gives them: decimal, or hexadecimal after "0x", 32 bits.
std::optional<std::uint32_t> parse_flags(std::string_view text) {
  std::uint32_t value = 0;
  // A bare "0x" is too short for this branch and falls through to the decimal parse, which stops
  // at the x and fails. "0x10" gives 16. The prefix has to be removed first, as from_chars does
  // not accept it even in base 16.
  if (text.size() > 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
    text.remove_prefix(2);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  if (!parse_number(text, value)) return std::nullopt;
  return value;
}

// Walks the arguments once and returns the first failure. Rules about combinations are checked
// after the loop, so the order in which options are given does not matter.
platform::Result<Options> parse_args(int argc, char** argv) {
  Options o;
  o.shm_name = default_block_name();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t k = 0; k < args.size(); ++k) {
    std::string_view arg = args[k];
    // Takes the argument after the current option and moves the loop's own index past it, so the
    // value is not read as an option later. It takes whatever comes next: "--block --race" names a
    // file called "--race".
    auto value = [&]() -> platform::Result<std::string_view> {
      if (k + 1 >= args.size()) return platform::Failure{std::string(arg) + " needs a value"};
      return args[++k];
    };
    // Used by the numeric options, which belong to the generated race. Marking race_option here
    // lets the check after the loop refuse them beside a file mode or --unlink. Ranges are left to
    // make_race.
    auto number = [&](auto& out) -> platform::Result<> {
      platform::Result<std::string_view> text = value();
      if (!text) return text.failure();
      if (!parse_number(*text, out)) {
        return platform::Failure{std::string(arg) + " takes a whole number, not \"" + std::string(*text) + "\""};
      }
      o.race_option = true;
      return {};
    };
    auto text = [&](auto& out) -> platform::Result<> {
      platform::Result<std::string_view> given = value();
      if (!given) return given.failure();
      out = std::string(*given);
      return {};
    };
    platform::Result<> taken;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--unlink") {
      o.unlink = true;
    } else if (arg == "--shm-name") {
      taken = text(o.shm_name);
    } else if (arg == "--race") {
      o.race = true;
    } else if (arg == "--block") {
      taken = text(o.block_file);
    } else if (arg == "--ibt") {
      taken = text(o.ibt_file);
    } else if (arg == "--cars") {
      taken = number(o.race_options.cars);
    } else if (arg == "--classes") {
      taken = number(o.race_options.classes);
    } else if (arg == "--seed") {
      taken = number(o.race_options.seed);
    } else if (arg == "--player-idx") {
      // Parsed into a plain int first so that the optional is filled on success alone. An empty
      // player_idx is what tells make_race to choose the mid-grid car.
      int idx = 0;
      taken = number(idx);
      if (taken) o.race_options.player_idx = idx;
    } else if (arg == "--time-scale") {
      taken = number(o.race_options.time_scale);
    } else if (arg == "--session") {
      platform::Result<std::string_view> name = value();
      if (!name) return name.failure();
      auto kind = session_kind_from_name(*name);
      if (!kind) {
        return platform::Failure{"--session takes practice, qualifying or race, not \"" + std::string(*name) + "\""};
      }
      o.race_options.session = *kind;
      o.race_option = true;
    } else {
      return platform::Failure{"unknown argument \"" + std::string(arg) + "\" (see --help)"};
    }
    if (!taken) return taken.failure();
  }
  // Runs before main looks at the help or unlink flags, so a bad name, including one that came
  // from the default, fails with exit code 2 in those cases too.
  if (std::string problem = block_name_problem(o.shm_name); !problem.empty()) return platform::Failure{problem};
  // An optional file counts as chosen once it holds a value. No mode at all is accepted and means
  // the generated race.
  int modes = (o.race ? 1 : 0) + (o.block_file ? 1 : 0) + (o.ibt_file ? 1 : 0);
  if (modes > 1) return platform::Failure{"give one mode of --race, --block and --ibt"};
  if (o.race_option && (o.block_file || o.ibt_file)) {
    return platform::Failure{
        "--cars, --classes, --session, --seed, --player-idx and --time-scale belong to the generated race"};
  }
  if (o.unlink && (modes > 0 || o.race_option)) return platform::Failure{"--unlink takes no mode"};
  return o;
}

platform::Result<Source> load_source(const Options& o) {
  // The three loaders return results of different types. This passes a failure on unchanged, or
  // moves the loaded value into the variant, so that main can treat the modes alike through
  // std::visit.
  auto as_source = [](auto loaded) -> platform::Result<Source> {
    if (!loaded) return loaded.failure();
    return Source(std::move(*loaded));
  };
  if (o.block_file) return as_source(load_raw_block(*o.block_file));
  if (o.ibt_file) return as_source(load_recording(*o.ibt_file));
  return as_source(make_race(o.race_options));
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
// A raw copy starts from the counter stored in its own header when that is positive, else from 1.
// Main uses this value when the opened block's counter is 0; otherwise it counts on from the
// block's.
std::int32_t first_update(const RawBlockSource& s) { return s.header.sessionInfoUpdate > 0 ? s.header.sessionInfoUpdate : 1; }
std::int32_t first_update(const RecordingSource&) { return 1; }
std::int32_t first_update(const RaceSource&) { return 1; }

constexpr std::size_t kMaxCommandLine = 65536;

// What serve keeps between two waits for input. `quit` ends its loop at the next check, while
// clearing `stdin_open` stops command reading and leaves the rows running.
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
  // A blank line is ignored without an answer. The trimming above also means "flags" or "session"
  // with nothing but spaces behind it loses its separator and ends up as an unknown command.
  if (line.empty()) return;
  if (line == "disconnect") {
    set_connected(block, false);
  } else if (line == "connect") {
    set_connected(block, true);
  } else if (line == "quit") {
    // Sets the flag and returns. take_commands then leaves any further lines unapplied, and serve
    // leaves its loop, after which main clears the connected bit.
    control.quit = true;
    return;
  } else if (line == "publish-session") {
    if (auto* race = std::get_if<RaceSource>(&source)) {
      publish_race_session(block, *race);
    } else {
      raise_session_info_update(block);  // the file's text stays as it is
    }
  } else if (line.substr(0, 6) == "flags ") {
    // generated_race has already reported the problem when it returns null, so this and the other
    // race commands just return, without an "ok" line.
    auto* race = generated_race(source, "flags");
    if (!race) return;
    std::string_view value = line.substr(6);
    if (value == "auto") {
      // No value hands the flags back to session_flags, which computes them afresh for the rows
      // that follow.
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
  // Reached by applied commands alone, since the rejecting branches return earlier. The echo is
  // the trimmed line, so "  tow " is answered with "ok tow".
  out_line("ok " + std::string(line));
}

// Applies the complete lines of what standard input gave.
void take_commands(SharedBlock& block, Source& source, Control& control) {
  std::size_t end;
  // A read can end in the middle of a line or hold several. With "tow\nfla" pending, tow is
  // applied and "fla" stays until the rest arrives.
  while (!control.quit && (end = control.pending.find('\n')) != std::string::npos) {
    std::string line = control.pending.substr(0, end);
    control.pending.erase(0, end + 1);
    handle_command(line, block, source, control);
  }
  // Measured after the complete lines are taken out, so a long batch of short commands passes and
  // just an unfinished line counts, unless "quit" ended the loop early.
  if (control.pending.size() > kMaxCommandLine) {
    // No command is that long: this is not a command stream. Stop reading it rather than
    // spin over it, and keep serving.
    fail_line("a line of standard input over 64 KiB: commands are no longer read");
    control.pending.clear();
    control.stdin_open = false;
  }
}

// The steady clock does not jump when the system time is set, so the deadlines in serve cannot be
// thrown forward or back by it.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes a row each tick and reads commands in between, until a signal or "quit".
void serve(SharedBlock& block, Source& source) {
  // Integer nanoseconds: 60 ticks a second give 16666666. The tick rate must not be 0 here, as it
  // is the divisor.
  const std::int64_t period = 1000000000 / std::visit([](auto& s) { return tick_rate(s); }, source);
  Control control;
  // Main has already written the first row before calling serve, so the next one is due a full
  // period from now.
  std::int64_t deadline = now_ns() + period;
  while (!stop_requested() && !control.quit) {
    std::int64_t now = now_ns();
    if (now >= deadline) {
      std::visit([&](auto& s) { advance(block, s); }, source);
      // Counts from the old deadline, not from the present, so small delays do not add up. With a
      // period of 16, a row due at 100 and written at 103 is followed by one due at 116.
      deadline += period;
      if (deadline < now) deadline = now + period;  // after a stall: no burst of rows
      // Goes round again because writing the row took time: the stop request and the clock are
      // read afresh before any wait is computed.
      continue;
    }
    // At the end of standard input, or when it cannot be read: serve on without commands.
    switch (wait_for_input(deadline - now, control.stdin_open, control.pending)) {
      case InputWait::kBytes: take_commands(block, source, control); break;
      case InputWait::kClosed: control.stdin_open = false; break;
      case InputWait::kNothing: break;
    }
  }
}

}  // namespace

// Exit codes are 2 for bad arguments, 1 when a source or the block cannot be had, and 0 otherwise.
// The order matters: the source is loaded before the block is opened, so a bad file or option
// leaves an existing block untouched.
int main(int argc, char** argv) {
  platform::Result<Options> options = parse_args(argc, argv);
  if (!options) {
    fail_line(options.error());
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options->unlink) {
    if (platform::Result<> removed = unlink_shared_block(options->shm_name); !removed) {
      fail_line(removed.error());
      return 1;
    }
    return 0;
  }
  platform::Result<Source> source = load_source(*options);
  if (!source) {
    fail_line(source.error());
    return 1;
  }

  // Stop requests only arrive while waiting, so a row is never left half written.
  catch_stop_requests();

  platform::Result<SharedBlock> opened = open_shared_block(options->shm_name);
  if (!opened) {
    fail_line(opened.error());
    return 1;
  }
  SharedBlock& block = *opened;

  // A reader that holds the view across a restart must see a new change counter, or it
  // keeps the variable map of the last run.
  std::int32_t previous_update = session_info_update(block);
  // The connected bit stays clear while the header, variable records, text and first row are
  // replaced, and is set again after them. A reader that honours the bit does not use a half-built
  // layout.
  set_connected(block, false);
  std::visit([&](auto& s) { lay_out(block, s); }, *source);
  std::int32_t update = std::visit([](auto& s) { return first_update(s); }, *source);
  // Adding in unsigned arithmetic avoids signed overflow: 41 becomes 42, and 2147483647 wraps to
  // the lowest negative value. A counter of 0 is replaced by the source's own first value.
  if (previous_update != 0) update = static_cast<std::int32_t>(static_cast<std::uint32_t>(previous_update) + 1u);
  set_session_info_update(block, update);
  std::visit([&](auto& s) { advance(block, s); }, *source);
  set_connected(block, true);
  // Printed after the connected bit is set, so whoever started the program can open the block as
  // soon as this line arrives.
  out_line("ready " + block.name + " " + std::to_string(block.size));

  serve(block, *source);

  set_connected(block, false);
  return 0;
}
