// The calendar a game sees, and the text of --calendar and of records' zones.
#include "game/calendar.h"

#include <cstdio>
#include <ctime>

namespace {

// Exactly `count` digits from `at` on; false when there are not.
bool digits(std::string_view text, size_t& at, size_t count, int64_t& value) {
  // The size check comes before any read, so a short text fails without reading past its end. `at`
  // moves only on success; `value` may hold part of a number when a non-digit stops it.
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

// Callers ignore the result where a separator is optional, as the zone's colon is.
bool take(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// Month must be 1 to 12, which calendar_parse checks before calling. 2000 is leap (divisible by
// 400), 1900 is not.
int days_in_month(int64_t year, int64_t month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// "Z", or "+HH:MM" / "-HH:MM" (the colon may be left out), from `at` to the end.
bool parse_zone_at(std::string_view text, size_t at, int32_t& offset) {
  // 'Z' counts only as the last character; "Zx" is refused.
  if (at + 1 == text.size() && text[at] == 'Z') {
    offset = 0;
    return true;
  }
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  const bool east = text[at++] == '+';
  int64_t hours = 0, minutes = 0;
  if (!digits(text, at, 2, hours)) return false;
  // The colon is optional: "+0530" and "+05:30" both give 19800. Hours are bounded only by
  // CALENDAR_MOST_OFFSET: "+23:59" passes, "+24:00" (86400) does not.
  take(text, at, ':');
  if (!digits(text, at, 2, minutes) || at != text.size() || minutes > 59) return false;
  const int64_t seconds = hours * 3600 + minutes * 60;
  if (seconds > CALENDAR_MOST_OFFSET) return false;
  offset = static_cast<int32_t>(east ? seconds : -seconds);
  return true;
}

}  // namespace

// Years start in March here, so the leap day falls last. Eras are 400-year cycles of 146097 days,
// and 719468 shifts day 0 to 1970-01-01. For 2000-01-01: y=1999, era=4, year_of_era=399,
// day_of_year=306, day_of_era=146037, days=10957, giving 946684800.
int64_t calendar_seconds(int64_t year, int month, int day, int hour, int minute, int second) {
  // Days from 1970-01-01 (Howard Hinnant's days_from_civil).
  const int64_t y = month <= 2 ? year - 1 : year;
  // C++ division truncates toward zero, so negative years are shifted down first to floor: y=-1
  // gives era -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

game_calendar_t calendar_on_game_clock(int64_t start, int32_t zone_offset) {
  game_calendar_t calendar;
  calendar.on_game_clock = true;
  calendar.start = start;
  calendar.fixed_zone = true;
  calendar.zone_offset = zone_offset;
  return calendar;
}

// tm_gmtoff is seconds east of UTC. Truncating to minutes rounds toward zero (-19830 becomes
// -19800). A failed localtime_r or an out-of-range zone falls back to UTC.
game_calendar_t calendar_from_now() {
  const time_t now = std::time(nullptr);
  struct tm local;
  int32_t offset = 0;
  if (localtime_r(&now, &local) != nullptr) offset = static_cast<int32_t>(local.tm_gmtoff);
  offset = offset / 60 * 60;  // records keep whole minutes
  if (offset > CALENDAR_MOST_OFFSET || offset < -CALENDAR_MOST_OFFSET) offset = 0;
  return calendar_on_game_clock(static_cast<int64_t>(now), offset);
}

// "now" yields the default calendar: real time in the machine's zone. `problem` is set to the
// usage text first, so every syntax failure below returns with it. It is cleared only on success.
bool calendar_parse(std::string_view text, game_calendar_t& calendar, std::string& problem) {
  if (text == "now") {
    calendar = game_calendar_t{};
    return true;
  }
  problem = "--calendar takes \"now\" or a time as YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM|-HH:MM], "
            "such as 2024-05-01T12:00:00 (UTC unless a zone is given)";
  size_t at = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, at, 4, year) || !take(text, at, '-') || !digits(text, at, 2, month) || !take(text, at, '-') ||
      !digits(text, at, 2, day))
    return false;
  // A 'T' or a space starts the time; seconds may be left out.
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    if (!digits(text, at, 2, hour) || !take(text, at, ':') || !digits(text, at, 2, minute)) return false;
    if (take(text, at, ':') && !digits(text, at, 2, second)) return false;
  }
  int32_t zone = 0;
  // Anything left must be a zone running to the end, so trailing text is refused.
  if (at < text.size() && !parse_zone_at(text, at, zone)) return false;
  // The month is tested before days_in_month is reached, so its table is never indexed out of
  // range. Two-digit hours and minutes up to 99 are caught here.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    problem = "--calendar " + std::string(text) + ": no such date or time";
    return false;
  }
  // The time given is the wall clock's in its zone.
  const int64_t start = calendar_seconds(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                                         static_cast<int>(minute), static_cast<int>(second)) -
                        zone;
  // The range is checked in UTC after the zone is applied, so "0000-01-01T00:00+01:00" falls
  // before CALENDAR_EARLIEST and is refused.
  if (start < CALENDAR_EARLIEST || start > CALENDAR_LATEST) {
    problem = "--calendar " + std::string(text) + ": outside the years 0 to 9999";
    return false;
  }
  calendar = calendar_on_game_clock(start, zone);
  problem.clear();
  return true;
}

// Any seconds below a minute are dropped: 0 gives "+00:00", -19800 gives "-05:30".
std::string calendar_zone_text(int32_t offset) {
  const int32_t magnitude = offset < 0 ? -offset : offset;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
  return text;
}

// A lone "Z" is refused here, so only the signed forms records write are taken, and the whole text
// must be the zone.
bool calendar_parse_zone(std::string_view text, int32_t& offset) {
  return text != "Z" && parse_zone_at(text, 0, offset);
}
