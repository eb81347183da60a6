/*
 * Turns the simulator's session text into a SessionData in one forward pass. extract_session_text
 * copies the text out of the block and converts it to UTF-8; parse_session_info cuts it into lines
 * and hands each to parse_line, which tracks the current section and passes key and value to that
 * section's apply function. ParserState carries what must outlive a line: the section, the list
 * flags, the half-built session and driver, and positions waiting for their car. Values go through
 * small rules that fall back to a default instead of failing, so line order matters but no line
 * can stop the parse.
 */
#include "irsdk/session_info.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/shared_memory.h"

namespace hc::irsdk {

namespace {

// ---------------------------------------------------------------------------------------
// White space: the characters with the Unicode White_Space property, matched on their UTF-8
// bytes. The text need not be valid UTF-8; a sequence is only recognised when it is complete.

constexpr bool is_ascii_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Length in bytes of the white-space character that starts at `s`, or 0.
std::size_t space_at(std::string_view s) {
  // Callers may pass a suffix or remainder of any length, so each longer form is tried only after
  // its size is checked.
  if (s.empty()) return 0;
  auto b0 = static_cast<unsigned char>(s[0]);
  if (is_ascii_space(b0)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    auto b1 = static_cast<unsigned char>(s[1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  }
  if (s.size() < 3) return 0;
  auto b1 = static_cast<unsigned char>(s[1]);
  auto b2 = static_cast<unsigned char>(s[2]);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  if (b0 == 0xE2) {
    if (b1 == 0x80) {
      // U+2000-U+200A, U+2028, U+2029, U+202F
      if (b2 <= 0x8A && b2 >= 0x80) return 3;
      if (b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
      return 0;
    }
    if (b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  }
  return 0;
}

// Length in bytes of the white-space character that ends `s`, or 0. For valid UTF-8 the
// suffix match is exact: the first byte of each sequence below is a lead byte.
std::size_t space_before_end(std::string_view s) {
  std::size_t n = s.size();
  if (n == 0) return 0;
  if (is_ascii_space(static_cast<unsigned char>(s[n - 1]))) return 1;
  // The result must equal the suffix length: for a suffix such as " x" space_at reports 1, a space
  // that does not reach the end of the text.
  if (n >= 2 && space_at(s.substr(n - 2)) == 2) return 2;
  if (n >= 3 && space_at(s.substr(n - 3)) == 3) return 3;
  return 0;
}

// Counts bytes, not characters, and parse_line uses the count as the indent: a tab counts 1, a
// no-break space 2.
std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t k = space_at(s.substr(i));
    if (k == 0) break;
    i += k;
  }
  return i;
}

// The result is a view into the caller's text, empty when the text is all white space.
std::string_view trim(std::string_view s) {
  s.remove_prefix(leading_space(s));
  while (std::size_t k = space_before_end(s)) s.remove_suffix(k);
  return s;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Unlimited rule: absent when the value says "unlimited", else the value's number.
std::optional<double> unlimited_number(std::string_view value) {
  // Tested before the number is read, because the word alone would parse as 0 and look like a real
  // limit of zero. The match is case-sensitive and may lie anywhere in the value.
  if (contains(value, "unlimited")) return std::nullopt;
  return parse_number_prefix(value);
}

std::optional<std::int32_t> unlimited_whole(std::string_view value) {
  if (contains(value, "unlimited")) return std::nullopt;
  return parse_whole_number(value);
}

// A qualifying position is counted from 0 in the text; one more, saturating at the top of
// the 32-bit range instead of overflowing.
std::int32_t plus_one(std::int32_t value) {
  return value == std::numeric_limits<std::int32_t>::max() ? value : value + 1;
}

// Gives 0 to 15, or -1 for any other character, which parse_color takes as a failed colour.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------------------------------
// The parser.

struct ParserState {
  // A view into the text being parsed, so the state must not outlive that text.
  std::string_view section;
  bool in_results = false;
  bool in_drivers = false;
  bool in_tyres = false;
  // The item still being filled. It moves to SessionData when the next item of its kind starts, or
  // at the end of the text; a section change leaves it open.
  std::optional<SessionEntry> session;
  std::optional<DriverEntry> driver;
  // Held from the position lines until the CarIdx line of the same result names the car they
  // belong to.
  std::optional<std::int32_t> pending_position;
  std::optional<std::int32_t> pending_class_position;
};

void apply_weekend_key(SessionData& data, std::string_view key, std::string_view value) {
  if (key == "TrackLength") {
    // Anything without "mi" is taken as kilometres: "3.70 km" gives 3700 m, "2.5 mi" gives 4023.36
    // m.
    double factor = contains(value, "mi") ? 1609.344 : 1000.0;
    data.track_length_m = parse_number_prefix(value) * factor;
  } else if (key == "TrackPitSpeedLimit") {
    double number = parse_number_prefix(value);
    // "45 mph" becomes 72.42048; a value without "mph" is kept as it stands.
    data.pit_speed_limit_kmh = contains(value, "mph") ? number * 1.609344 : number;
  } else if (key == "IncidentLimit") {
    data.incident_limit = unlimited_whole(value);
  } else if (key == "FastRepairsLimit") {
    data.fast_repairs_limit = unlimited_whole(value);
  } else if (key == "TrackDisplayName") {
    data.track_name = std::string(value);
  }
}

void apply_session_line(SessionData& data, ParserState& state, std::string_view rest,
                        std::string_view key, std::string_view value) {
  constexpr std::string_view kSessionStart = "- SessionNum";
  // Tested on the line with its dash still on, since parse_line has already stripped the dash from
  // the key. A SessionNum without the dash starts no new session.
  if (rest.size() >= kSessionStart.size() && rest.substr(0, kSessionStart.size()) == kSessionStart) {
    if (state.session) data.sessions.push_back(std::move(*state.session));
    state.session = SessionEntry{};
    state.session->number = parse_whole_number(value);
    return;
  }
  // Keys ahead of the first session item have nowhere to go and are dropped.
  if (!state.session) return;
  if (key == "SessionType") {
    state.session->type = std::string(value);
  } else if (key == "SessionTime") {
    state.session->time_s = unlimited_number(value);
  } else if (key == "SessionLaps") {
    state.session->laps = unlimited_whole(value);
  }
}

// Fills one field per call; an unknown key changes nothing and a repeated key overwrites the
// earlier value.
void apply_driver_key(DriverEntry& driver, std::string_view key, std::string_view value) {
  if (key == "UserName") {
    driver.user_name = unquote(value);
  } else if (key == "CarNumber") {
    driver.car_number = unquote(value);
  } else if (key == "CarClassColor") {
    driver.class_color = parse_color(value);
  } else if (key == "LicString") {
    driver.licence = std::string(value);
  } else if (key == "LicColor") {
    driver.licence_color = parse_color(value);
  } else if (key == "CarScreenName") {
    driver.car_name = unquote(value);
  } else if (key == "CarClassShortName") {
    driver.class_short_name = unquote(value);
  } else if (key == "CarIdx") {
    driver.car_idx = parse_whole_number(value);
  } else if (key == "CarClassID") {
    driver.class_id = parse_whole_number(value);
  } else if (key == "IRating") {
    driver.rating = parse_whole_number(value);
  } else if (key == "CarIsPaceCar") {
    // Text that is not a number reads as 0, so it leaves the flag false.
    driver.pace_car = parse_number_prefix(value) != 0.0;
  } else if (key == "IsSpectator") {
    driver.spectator = parse_number_prefix(value) != 0.0;
  }
}

void apply_driver_info_line(SessionData& data, ParserState& state, bool item_mark, bool indented,
                            std::string_view key, std::string_view value) {
  // Neither dashed nor indented by two bytes or more: this is a key of DriverInfo itself, which
  // may open a list or set a single value.
  if (!item_mark && !indented) {  // top level
    if (key == "Drivers") {
      state.in_drivers = true;
      state.in_tyres = false;
    } else if (key == "DriverTires") {
      state.in_tyres = true;
      state.in_drivers = false;
    } else if (key == "DriverCarIdx") {
      data.driver_car_idx = parse_whole_number(value);
    } else if (key == "DriverCarGearNumForward") {
      data.forward_gears = parse_whole_number(value);
    } else if (key == "DriverCarRedLine") {
      data.redline_rpm = parse_number_prefix(value);
    } else if (key == "DriverCarSLShiftRPM") {
      data.shift_rpm = parse_number_prefix(value);
    } else if (key == "DriverCarFuelMaxLtr") {
      data.tank_litres = parse_number_prefix(value);
    } else if (key == "DriverCarEstLapTime") {
      data.est_lap_time_s = parse_number_prefix(value);
    }
    return;
  }
  if (state.in_tyres) {
    if (key == "TireCompoundType") data.tyre_compounds.push_back(unquote(value));
    return;
  }
  if (!state.in_drivers) return;
  // The dash line usually holds a key as well, as in "- CarIdx: 3", so after opening the new
  // driver it goes on to apply_driver_key below.
  if (item_mark) {
    if (state.driver) data.drivers.push_back(std::move(*state.driver));
    state.driver = DriverEntry{};
  }
  if (state.driver) apply_driver_key(*state.driver, key, value);
}

void apply_results_line(SessionData& data, ParserState& state, std::string_view key, std::string_view value) {
  // Stays on until the next section header, so keys ahead of the list are ignored.
  if (key == "Results") state.in_results = true;
  if (!state.in_results) return;
  if (key == "Position") {
    // "Position: 0" is stored as 1.
    state.pending_position = plus_one(parse_whole_number(value));
  } else if (key == "ClassPosition") {
    state.pending_class_position = plus_one(parse_whole_number(value));
  } else if (key == "CarIdx") {
    std::int32_t car = parse_whole_number(value);
    // Needs the position lines to come before CarIdx within a result. A car listed twice keeps its
    // last position.
    if (state.pending_position) data.start_positions[car] = *state.pending_position;
    if (state.pending_class_position) data.class_start_positions[car] = *state.pending_class_position;
    // Without the reset, a following result that has no position would inherit this one.
    state.pending_position.reset();
    state.pending_class_position.reset();
  }
}

void parse_line(SessionData& data, ParserState& state, std::string_view line) {
  // A section header: a column-0 line (a tab does not count as indentation here) ending
  // in ':'.
  if (!line.empty() && line.front() != ' ' && line.back() == ':') {
    std::string_view name = line;
    while (!name.empty() && name.back() == ':') name.remove_suffix(1);
    state.section = name;
    // The list flags hold for one section only; the next section must open its own lists.
    state.in_results = false;
    state.in_drivers = false;
    return;
  }

  // Any other line: its key and value.
  std::size_t indent = leading_space(line);
  std::string_view rest = line.substr(indent);
  // Taken before the dashes are stripped, because the driver list needs to know where an item
  // begins.
  bool item_mark = rest.size() >= 2 && rest[0] == '-' && rest[1] == ' ';
  // A single space is still top level: " Drivers:" opens the list, while "   UserName: X" with
  // three spaces is a field of an item.
  bool indented = indent >= 2;
  std::string_view body = rest;
  while (body.size() >= 2 && body[0] == '-' && body[1] == ' ') body.remove_prefix(2);
  // Only the first colon splits, so "UserName: A: B" keeps "A: B" as its value.
  std::size_t colon = body.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view key = trim(body.substr(0, colon));
  std::string_view value = trim(body.substr(colon + 1));

  // The key and value go to the section they belong to.
  if (state.section == "WeekendInfo") {
    apply_weekend_key(data, key, value);
  } else if (state.section == "SessionInfo") {
    apply_session_line(data, state, rest, key, value);
  } else if (state.section == "DriverInfo") {
    apply_driver_info_line(data, state, item_mark, indented, key, value);
  } else if (state.section == "QualifyResultsInfo") {
    apply_results_line(data, state, key, value);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string extract_session_text(View view, const Header& header, std::uint64_t bound) {
  // A negative offset or length from the header counts as 0, which keeps the conversion to
  // unsigned from producing a huge value.
  std::uint64_t start = header.sessionInfoOffset > 0 ? static_cast<std::uint64_t>(header.sessionInfoOffset) : 0;
  std::uint64_t length = header.sessionInfoLen > 0 ? static_cast<std::uint64_t>(header.sessionInfoLen) : 0;
  // Both are below 2^31, so the sum cannot wrap. The view's own size bounds the read as
  // well, whatever bound the caller passes.
  std::uint64_t limit = std::min<std::uint64_t>(bound, view.size());
  // An area ending exactly at the limit still fits.
  if (start + length > limit) return {};

  // The area is copied out of the block first and read from the copy.
  std::vector<std::uint8_t> area(static_cast<std::size_t>(length));
  if (!platform::copy_from_block(area.data(), view.data() + start, area.size())) return {};
  const std::uint8_t* first = area.data();
  // An empty vector may have a null data pointer, which memchr must not be given. With no NUL in
  // the area, its whole length is text.
  const void* nul = length > 0 ? std::memchr(first, 0, length) : nullptr;
  std::size_t size = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - first)
                         : static_cast<std::size_t>(length);

  // ISO-8859-1 to UTF-8: bytes 0x80-0xFF become two-byte sequences.
  std::string text;
  // Leaves room for one byte in eight to double; beyond that the string grows by itself.
  text.reserve(size + size / 8);
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = first[i];
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      // The top two bits go in the first byte and the low six in the second: 0xE9 becomes 0xC3
      // 0xA9.
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

SessionData parse_session_info(std::string_view text) {
  SessionData data;
  ParserState state;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = text.substr(pos);  // a last line without a line feed; its CR stays
      pos = text.size();
    } else {
      line = text.substr(pos, lf - pos);
      // Drops the CR of a CRLF ending; otherwise a section header would not end in ':' and would
      // be missed.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = lf + 1;
    }
    parse_line(data, state, line);
  }
  // The last driver and session have no following item to push them, so they are stored here.
  if (state.driver) data.drivers.push_back(std::move(*state.driver));
  if (state.session) data.sessions.push_back(std::move(*state.session));
  return data;
}

// Reads the longest start made of digits, '-' and '.', then checks its shape: "3.70 km" gives 3.7,
// "1e5" gives 1, and "+5" gives 0.
double parse_number_prefix(std::string_view value) {
  std::size_t n = 0;
  while (n < value.size()) {
    char c = value[n];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      ++n;
    } else {
      break;
    }
  }
  std::string_view prefix = value.substr(0, n);

  // The shape: an optional leading '-', digits with at most one '.', at least one digit.
  bool negative = !prefix.empty() && prefix[0] == '-';
  std::string_view body = negative ? prefix.substr(1) : prefix;
  std::size_t digits = 0;
  std::size_t stops = 0;
  bool whole_part_nonzero = false;
  for (char c : body) {
    if (c == '.') {
      ++stops;
    } else if (c == '-') {
      // A minus sign past the first character spoils the whole number: "1-2" gives 0, not 1.
      return 0.0;
    } else {
      ++digits;
      if (stops == 0 && c != '0') whole_part_nonzero = true;
    }
  }
  // Rejects "", "-", "." and "1.2.3".
  if (digits == 0 || stops > 1) return 0.0;

  double result = 0.0;
  // from_chars ignores the locale, so '.' is the decimal point everywhere. It leaves the result
  // untouched when out of range, hence the choice by hand below.
  auto [end, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), result);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // No exponent here: a number is too large only when its whole part is not zero, and
    // too small only when it is.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (whole_part_nonzero) return negative ? -kInf : kInf;
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc()) return 0.0;
  return result;
}

std::int32_t parse_whole_number(std::string_view value) { return to_whole(parse_number_prefix(value)); }

std::string unquote(std::string_view value) {
  // The size test keeps a lone quote from counting as both ends. One pair is removed, and escapes
  // inside are left alone.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return std::string(value.substr(1, value.size() - 2));
  }
  return std::string(value);
}

// Reads a hexadecimal number with optional prefix and plus sign and keeps its low 24 bits:
// "0xffda59" gives "#FFDA59".
std::string parse_color(std::string_view value) {
  static constexpr std::string_view kFallback = "#FFFFFF";
  while (value.size() >= 2 && value[0] == '0' && value[1] == 'x') value.remove_prefix(2);
  while (value.size() >= 2 && value[0] == '0' && value[1] == 'X') value.remove_prefix(2);
  if (!value.empty() && value[0] == '+') value.remove_prefix(1);
  if (value.empty()) return std::string(kFallback);

  std::uint64_t number = 0;
  for (char c : value) {
    int digit = hex_digit(c);
    if (digit < 0) return std::string(kFallback);
    number = number * 16 + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps the 64-bit number from wrapping however long the text is;
    // leading zeros cost nothing.
    if (number > 0xFFFFFFFFu) return std::string(kFallback);
  }

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#000000";
  // Bits above the low 24 are dropped: "0x80FF0000" gives "#FF0000".
  auto rgb = static_cast<std::uint32_t>(number & 0xFFFFFF);
  // Fills from the last digit backwards, so a short value is padded with zeros on the left: "0xFF"
  // gives "#0000FF".
  for (int i = 6; i >= 1; --i) {
    out[static_cast<std::size_t>(i)] = kHex[rgb & 0xF];
    rgb >>= 4;
  }
  return out;
}

}  // namespace hc::irsdk
