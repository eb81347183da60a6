// The frame: the one message that carries the simulator's state to every overlay page, one
// JSON object per good data row written as a single line (no white space outside strings,
// no line feed anywhere), keys always present and always in the same order.
//
//   {"connected":true,"demo":false,"sessionType":...,"sessionTimeRemain":...,
//    ... session, weather, incident, flag and track keys ..., "tires":[...],
//    "car":{...},"player":{... "tyres":{"lf":{"t":[..],"w":[..],"p":..},...} ...},
//    "cars":[{...},...]}
//
// Readers must not depend on the order of keys: the pages get each frame re-serialised with
// sorted keys, the livestream server sends this text as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "irsdk/reader.h"
#include "irsdk/session_info.h"

namespace hc::irsdk {

// The fixed 54-byte frame sent while no simulator data is read.
inline constexpr std::string_view kDisconnectedFrame =
    R"({"connected":false,"demo":false,"cars":[],"player":{}})";

std::string disconnected_frame();  // a fresh copy of kDisconnectedFrame

std::string build_frame_json(const Snapshot& snapshot, const SessionData& session);

// Numbers: null for absent, NaN or infinite; else rounded to 4 decimals (halves away from
// zero) in the shortest round-trip decimal form, never with an exponent ("-0" kept).
std::string format_number(std::optional<double> value);
void append_number(std::string& out, std::optional<double> value);

// Texts: quoted; line feed as \n, quote and backslash escaped, CR and other controls
// dropped, everything else copied as UTF-8.
std::string json_string(std::string_view text);
void append_json_string(std::string& out, std::string_view text);

}  // namespace hc::irsdk
