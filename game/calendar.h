// The calendar a game sees: the time system.now gives and randomize seeds
// with, and the zone in which system.splittime takes a time apart.
//
// Either the real time (the machine's clock and local zone: a game played in
// a window), or the game's clock: a start, advanced exactly 1/60 s a tick,
// in a fixed zone, so that the same buttons always give the same game
// (headless runs, records and their replays, --calendar TIME).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct game_calendar_t {
  bool on_game_clock = false;  // false: the real time
  int64_t start = 0;           // on the game clock: the time at tick 0, in seconds since 1970 (UTC)
  bool fixed_zone = false;     // false: the machine's local time
  int32_t zone_offset = 0;     // else: seconds east of UTC
};

// Headless runs start here unless told otherwise: 2000-01-01 00:00:00 UTC.
constexpr int64_t CALENDAR_HEADLESS_START = 946684800;
// The times a calendar may start at: the years 0 to 9999.
constexpr int64_t CALENDAR_EARLIEST = -62167219200;
constexpr int64_t CALENDAR_LATEST = 253402300799;
// Zones are whole minutes, less than a day from UTC.
constexpr int32_t CALENDAR_MOST_OFFSET = 24 * 3600 - 60;

// The game's clock from `start`, in the zone `zone_offset` seconds east of UTC.
game_calendar_t calendar_on_game_clock(int64_t start, int32_t zone_offset);
// The game's clock from now, in the machine's zone as it is now (a game
// recorded in a window: the record replays the same anywhere).
game_calendar_t calendar_from_now();

// --calendar's value: "now" (the real time), or TIME as
// YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM|-HH:MM] ("2024-05-01T12:00:00"): the game's
// clock from there, in UTC unless a zone is given. False with `problem`.
bool calendar_parse(std::string_view text, game_calendar_t& calendar, std::string& problem);
// A zone as records write it: "+02:00", "-05:30", "+00:00".
std::string calendar_zone_text(int32_t offset);
bool calendar_parse_zone(std::string_view text, int32_t& offset);
// Seconds since 1970 of a date and time in UTC (proleptic Gregorian calendar).
int64_t calendar_seconds(int64_t year, int month, int day, int hour, int minute, int second);
