/*
 * Builds the session text, a YAML-style document, from one input structure in a single pass. Each
 * section has a function that appends to a shared Writer, and the calls in write_session_text fix
 * the order of the sections. Nesting is shown by the indent passed with each line, so a function
 * must keep its numbers in step with the list it is inside. Many values are fixed literals and the
 * rest come from the input. The functions append UTF-8, and the finished text is converted to
 * Latin-1 once at the end.
 */
#include "session_text.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/utf8.h"

namespace hc::sim {

namespace {

// Always writes the full number of decimals: 82.5 with 4 gives "82.5000". snprintf cuts a result
// longer than 63 characters, and takes its decimal point from the C locale.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The mask drops the top byte, so there are always six digits: 0xff1c2d3e gives "0x1c2d3e", and
// 0xff gives "0x0000ff".
std::string hex_color(std::uint32_t color) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06x", color & 0xffffffu);
  return text;
}

// UTF-8 to ISO-8859-1; characters beyond U+00FF and ill-formed sequences become "?".
std::string to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // The loop ends only if the decoder reports a length of at least 1, for ill-formed input too.
    // A two-byte "é" (C3 A9) becomes the single byte E9.
    text::DecodedCharacter c = text::decode_utf8_character(text);
    out += c.well_formed && c.code_point <= 0xFF ? static_cast<char>(c.code_point) : '?';
    text.remove_prefix(c.length);
  }
  return out;
}

// Lines of the text: `indent` spaces, an optional item mark, the key, ": " and the value.
struct Writer {
  // The whole text so far; the section writers also append to it directly for the blank line that
  // ends a section.
  std::string out;
  void section(std::string_view name) {
    out += name;
    out += ":\n";
  }
  // The value is written as given, with no quoting or escaping; a caller that needs quotes passes
  // the value through quoted().
  void line(int indent, std::string_view key, std::string_view value) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += key;
    out += ": ";
    out += value;
    out += '\n';
  }
  // The mark "- " takes two columns, so the other fields of the same item must be written with
  // line() at indent + 2: an item at 1 is followed by lines at 3. With another indent they would
  // no longer belong to the item.
  void item(int indent, std::string_view key, std::string_view value) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += "- ";
    out += key;
    out += ": ";
    out += value;
    out += '\n';
  }
  void list(int indent, std::string_view key) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += key;
    out += ":\n";
  }
  // Integer arguments choose this overload, even a literal 0: int to int64_t is a standard
  // conversion and is preferred to building a string_view from a null pointer. String literals
  // cannot convert to an integer and take the other one.
  void line(int indent, std::string_view key, std::int64_t value) { line(indent, key, std::to_string(value)); }
  void item(int indent, std::string_view key, std::int64_t value) { item(indent, key, std::to_string(value)); }
};

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Track data, class counts, limits and the number of starters come from the input. The rest is
// constant, so EventType reads "Race" whichever sessions the input lists.
void write_weekend(Writer& w, const SessionTextInput& in) {
  const TrackText& t = in.track;
  w.section("WeekendInfo");
  w.line(1, "TrackName", t.name);
  w.line(1, "TrackID", 249);
  w.line(1, "TrackLength", fixed(t.length_km, 2) + " km");
  w.line(1, "TrackLengthOfficial", fixed(t.length_km, 2) + " km");
  w.line(1, "TrackDisplayName", t.display_name);
  w.line(1, "TrackDisplayShortName", t.short_name);
  w.line(1, "TrackConfigName", t.config_name);
  w.line(1, "TrackCity", t.city);
  w.line(1, "TrackCountry", t.country);
  w.line(1, "TrackNumTurns", t.turns);
  w.line(1, "TrackPitSpeedLimit", fixed(t.pit_limit_kmh, 2) + " kph");
  w.line(1, "TrackType", "road course");
  w.line(1, "TrackDirection", "neutral");
  w.line(1, "TrackWeatherType", "Static");
  w.line(1, "TrackSkies", "Partly Cloudy");
  w.line(1, "TrackSurfaceTemp", fixed(t.surface_temp_c, 2) + " C");
  w.line(1, "TrackAirTemp", fixed(t.air_temp_c, 2) + " C");
  w.line(1, "TrackAirPressure", "29.47 Hg");
  w.line(1, "TrackWindVel", "2.80 m/s");
  w.line(1, "TrackWindDir", "1.20 rad");
  w.line(1, "TrackRelativeHumidity", "55 %");
  w.line(1, "TrackFogLevel", "0 %");
  w.line(1, "TrackPrecipitation", "0 %");
  w.line(1, "TrackCleanup", 0);
  w.line(1, "TrackDynamicTrack", 1);
  w.line(1, "SeriesID", 0);
  w.line(1, "SessionID", 0);
  w.line(1, "SubSessionID", 0);
  w.line(1, "Official", 0);
  w.line(1, "EventType", "Race");
  w.line(1, "Category", "Road");
  w.line(1, "SimMode", "full");
  w.line(1, "TeamRacing", 0);
  w.line(1, "NumCarClasses", in.num_classes);
  w.line(1, "NumCarTypes", static_cast<std::int64_t>(in.classes.size()) + 1);
  w.line(1, "HeatRacing", 0);
  w.line(1, "BuildType", "Release");
  w.list(1, "WeekendOptions");
  // Takes one entry off for the pace car, which is listed among the drivers: 23 entries give 22
  // starters. The cast comes first so that an empty list would give -1 and not a huge unsigned
  // number.
  w.line(2, "NumStarters", static_cast<std::int64_t>(in.drivers.size()) - 1);
  w.line(2, "StartingGrid", "single file");
  w.line(2, "QualifyScoring", "best lap");
  w.line(2, "CourseCautions", "local");
  w.line(2, "StandingStart", 0);
  w.line(2, "Restarts", "double file lapped cars behind");
  w.line(2, "WeatherType", "Static");
  w.line(2, "Skies", "Partly Cloudy");
  w.line(2, "WindDirection", "N");
  w.line(2, "WindSpeed", "10.08 km/h");
  w.line(2, "WeatherTemp", fixed(t.air_temp_c, 2) + " C");
  w.line(2, "RelativeHumidity", "55 %");
  w.line(2, "FogLevel", "0 %");
  w.line(2, "TimeOfDay", "2:00 pm");
  w.line(2, "Date", "2024-09-14");
  w.line(2, "Unofficial", 1);
  w.line(2, "CommercialMode", "consumer");
  w.line(2, "IsFixedSetup", 0);
  w.line(2, "HardcoreLevel", 1);
  w.line(2, "NumJokerLaps", 0);
  w.line(2, "IncidentLimit", in.incident_limit);
  w.line(2, "FastRepairsLimit", in.fast_repairs_limit);
  w.line(2, "GreenWhiteCheckeredLimit", 0);
  w.list(1, "TelemetryOptions");
  w.line(2, "TelemetryDiskFile", "\"\"");
  w.out += '\n';
}

// Writes the rows in the order given, without sorting by position. `indent` is the column of the
// item mark; an empty list writes nothing and leaves the caller's key without a value.
void write_results(Writer& w, int indent, const std::vector<ResultText>& results) {
  for (const ResultText& r : results) {
    w.item(indent, "Position", r.position);
    w.line(indent + 2, "ClassPosition", r.class_position);
    w.line(indent + 2, "CarIdx", r.car_idx);
    w.line(indent + 2, "Lap", r.fastest_lap);
    w.line(indent + 2, "Time", fixed(r.time, 4));
    w.line(indent + 2, "FastestLap", r.fastest_lap);
    w.line(indent + 2, "FastestTime", fixed(r.fastest_time, 4));
    w.line(indent + 2, "LastTime", fixed(r.last_time, 4));
    w.line(indent + 2, "LapsLed", 0);
    w.line(indent + 2, "LapsComplete", r.laps_complete);
    w.line(indent + 2, "JokerLapsComplete", 0);
    // The whole lap count in decimal form: 12 laps become "12.000".
    w.line(indent + 2, "LapsDriven", fixed(r.laps_complete, 3));
    w.line(indent + 2, "Incidents", r.incidents);
    w.line(indent + 2, "ReasonOutId", 0);
    w.line(indent + 2, "ReasonOutStr", "Running");
  }
}

void write_sessions(Writer& w, const SessionTextInput& in) {
  w.section("SessionInfo");
  w.list(1, "Sessions");
  for (const SessionText& s : in.sessions) {
    w.item(1, "SessionNum", s.number);
    // Zero or a negative number means no limit, for the laps here and for the time below; a time
    // of 2700 becomes "2700.0000 sec".
    w.line(3, "SessionLaps", s.laps > 0 ? std::to_string(s.laps) : std::string("unlimited"));
    w.line(3, "SessionTime", s.time_s > 0 ? fixed(s.time_s, 4) + " sec" : std::string("unlimited"));
    w.line(3, "SessionNumLapsToAvg", 0);
    w.line(3, "SessionType", s.type);
    w.line(3, "SessionTrackRubberState", "moderate usage");
    w.line(3, "SessionName", s.name);
    w.line(3, "SessionSubType", "");
    w.line(3, "SessionSkipped", 0);
    w.line(3, "SessionRunGroupsUsed", 0);
    w.line(3, "SessionEnforceTireCompoundChange", 0);
    w.list(3, "ResultsPositions");
    // Items may stand at the same indent as their key in YAML, so the key and the marks are both
    // at 3 and the fields at 5.
    write_results(w, 3, s.results);
    w.list(3, "ResultsFastestLap");
    const ResultText* fastest = nullptr;
    for (const ResultText& r : s.results) {
      // A time of zero or less counts as no lap set and is passed over; without that test a -1
      // would win. On a tie the earlier row stays: times -1, 83.2, 82.9, 82.9 pick the third row.
      if (r.fastest_time > 0 && (!fastest || r.fastest_time < fastest->fastest_time)) fastest = &r;
    }
    // With no timed lap the entry is still written, with car 255, lap 0 and time -1.0000, so a
    // reader finds the same keys in each session.
    w.item(3, "CarIdx", fastest ? fastest->car_idx : 255);
    w.line(5, "FastestLap", fastest ? fastest->fastest_lap : 0);
    w.line(5, "FastestTime", fixed(fastest ? fastest->fastest_time : -1.0, 4));
    w.line(3, "ResultsAverageLapTime", "-1.0000");
    w.line(3, "ResultsNumCautionFlags", 0);
    w.line(3, "ResultsNumCautionLaps", 0);
    w.line(3, "ResultsNumLeadChanges", 0);
    w.line(3, "ResultsLapsComplete", -1);
    w.line(3, "ResultsOfficial", 0);
  }
  w.out += '\n';
}

void write_qualify_results(Writer& w, const SessionTextInput& in) {
  // Without results the whole section is left out, heading included. The flag alone decides: if it
  // is set and the list is empty, the heading and the "Results" key are still written.
  if (!in.has_qualify_results) return;
  w.section("QualifyResultsInfo");
  w.list(1, "Results");
  for (const ResultText& r : in.qualify_results) {
    w.item(1, "Position", r.position);
    w.line(3, "ClassPosition", r.class_position);
    w.line(3, "CarIdx", r.car_idx);
    w.line(3, "FastestLap", r.fastest_lap);
    w.line(3, "FastestTime", fixed(r.fastest_time, 4));
  }
  w.out += '\n';
}

void write_driver(Writer& w, const SessionTextInput& in, const DriverText& d) {
  // The index is not checked, so each driver, the pace car included, must have a class_index
  // inside in.classes; anything else is undefined behaviour.
  const ClassText& c = in.classes[static_cast<std::size_t>(d.class_index)];
  w.item(1, "CarIdx", d.car_idx);
  w.line(3, "UserName", d.user_name);
  w.line(3, "AbbrevName", d.abbrev);
  w.line(3, "Initials", d.initials);
  w.line(3, "UserID", d.user_id);
  w.line(3, "TeamID", 0);
  w.line(3, "TeamName", d.user_name);
  // Quotes keep the number a string, so "007" keeps its zeros, while the raw number below is 7.
  // atoi gives 0 for text that does not start with a number.
  w.line(3, "CarNumber", quoted(d.car_number));
  w.line(3, "CarNumberRaw", std::atoi(d.car_number.c_str()));
  w.line(3, "CarPath", c.car_path);
  w.line(3, "CarClassID", c.id);
  w.line(3, "CarID", c.car_id);
  w.line(3, "CarIsPaceCar", d.pace_car ? 1 : 0);
  w.line(3, "CarIsAI", 0);
  w.line(3, "CarIsElectric", 0);
  w.line(3, "CarScreenName", c.car_name);
  w.line(3, "CarScreenNameShort", c.car_short);
  w.line(3, "CarClassShortName", c.short_name);
  w.line(3, "CarClassRelSpeed", c.rel_speed);
  w.line(3, "CarClassLicenseLevel", 0);
  w.line(3, "CarClassMaxFuelPct", "1.000 %");
  w.line(3, "CarClassWeightPenalty", "0.000 kg");
  w.line(3, "CarClassPowerAdjust", "0.000 %");
  w.line(3, "CarClassDryTireSetLimit", "0 %");
  w.line(3, "CarClassColor", hex_color(c.color));
  w.line(3, "CarClassEstLapTime", fixed(c.est_lap_time_s, 4));
  w.line(3, "IRating", d.rating);
  w.line(3, "LicLevel", d.lic_level);
  w.line(3, "LicSubLevel", d.lic_sub_level);
  // The sub-level is held in hundredths: class A with 399 gives "A 3.99". Dividing by 100.0 rather
  // than 100 keeps the fraction.
  w.line(3, "LicString", std::string(1, d.lic_class) + " " + fixed(d.lic_sub_level / 100.0, 2));
  w.line(3, "LicColor", hex_color(d.lic_color));
  w.line(3, "IsSpectator", 0);
  w.line(3, "CarDesignStr", "1,ffffff,1c1c1c,e10600");
  w.line(3, "HelmetDesignStr", "5,ffffff,1c1c1c,e10600");
  w.line(3, "SuitDesignStr", "2,1c1c1c,ffffff,e10600");
  w.line(3, "CarNumberDesignStr", "0,0,ffffff,777777,000000");
  w.line(3, "ClubName", "Europe");
  w.line(3, "DivisionName", "Division 1");
  w.line(3, "CurDriverIncidentCount", 0);
  w.line(3, "TeamIncidentCount", 0);
}

void write_drivers(Writer& w, const SessionTextInput& in) {
  w.section("DriverInfo");
  w.line(1, "DriverCarIdx", in.driver_car_idx);
  // Worked out from the car index and not looked up in the driver list: car 11 gives 100011. To
  // agree with that driver's UserID, the input's user_id must follow the same rule.
  w.line(1, "DriverUserID", 100000 + in.driver_car_idx);
  w.line(1, "PaceCarIdx", in.pace_car_idx);
  w.line(1, "DriverHeadPosX", "-0.003");
  w.line(1, "DriverHeadPosY", "0.341");
  w.line(1, "DriverHeadPosZ", "0.502");
  w.line(1, "DriverCarIsElectric", 0);
  w.line(1, "DriverCarIdleRPM", fixed(in.idle_rpm, 3));
  w.line(1, "DriverCarRedLine", fixed(in.redline_rpm, 3));
  w.line(1, "DriverCarEngCylinderCount", 8);
  w.line(1, "DriverCarFuelKgPerLtr", "0.750");
  w.line(1, "DriverCarFuelMaxLtr", fixed(in.fuel_max_l, 3));
  w.line(1, "DriverCarMaxFuelPct", fixed(in.fuel_max_pct, 3));
  w.line(1, "DriverCarGearNumForward", in.forward_gears);
  w.line(1, "DriverCarGearNeutral", 1);
  w.line(1, "DriverCarGearReverse", 1);
  w.line(1, "DriverCarSLFirstRPM", fixed(in.first_rpm, 3));
  w.line(1, "DriverCarSLShiftRPM", fixed(in.shift_rpm, 3));
  w.line(1, "DriverCarSLLastRPM", fixed(in.last_rpm, 3));
  w.line(1, "DriverCarSLBlinkRPM", fixed(in.blink_rpm, 3));
  w.line(1, "DriverCarVersion", "2024.09.10.01");
  w.line(1, "DriverPitTrkPct", fixed(in.pit_track_pct, 6));
  w.line(1, "DriverCarEstLapTime", fixed(in.est_lap_time_s, 4));
  w.line(1, "DriverSetupName", "baseline.sto");
  w.line(1, "DriverSetupIsModified", 0);
  w.line(1, "DriverSetupLoadTypeName", "baseline");
  w.line(1, "DriverSetupPassedTech", 1);
  w.line(1, "DriverIncidentCount", 0);
  w.list(1, "DriverTires");
  for (std::size_t k = 0; k < in.tire_compounds.size(); ++k) {
    // The index is the position in tire_compounds, so reordering that list renumbers the
    // compounds.
    w.item(1, "TireIndex", static_cast<std::int64_t>(k));
    w.line(3, "TireCompoundType", quoted(in.tire_compounds[k]));
  }
  w.list(1, "Drivers");
  for (const DriverText& d : in.drivers) write_driver(w, in, d);
  w.out += '\n';
}

void write_split_times(Writer& w, const SessionTextInput& in) {
  w.section("SplitTimeInfo");
  w.list(1, "Sectors");
  for (std::size_t k = 0; k < in.track.sector_starts.size(); ++k) {
    // Sectors are numbered from 0 in the order of sector_starts, which is not sorted here. Six
    // decimals are kept, so a start of one third is written as 0.333333.
    w.item(1, "SectorNum", static_cast<std::int64_t>(k));
    w.line(3, "SectorStartPct", fixed(in.track.sector_starts[k], 6));
  }
  w.out += '\n';
}

}  // namespace

std::string write_session_text(const SessionTextInput& input) {
  Writer w;
  // Only a size estimate to save reallocations, not a limit: 23 drivers reserve 65536 + 32200 =
  // 97736 bytes, and a longer text still grows.
  w.out.reserve(64 * 1024 + input.drivers.size() * 1400);
  w.out += "---\n";
  write_weekend(w, input);
  write_sessions(w, input);
  write_qualify_results(w, input);
  write_drivers(w, input);
  write_split_times(w, input);
  w.out += "...\n";
  // Converting last covers names, literals and keys alike. The result can be shorter than w.out,
  // so any check of the size must use the returned string.
  return to_latin1(w.out);
}

}  // namespace hc::sim
