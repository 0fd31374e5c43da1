// The game's calendar: --calendar's times, the zone line of records, and a
// game on the game's clock that a quick save brings back to the same
// calendar (its start and zone), where one on the real time gets its answers
// back in order.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "game/calendar.h"
#include "game/record.h"
#include "game/session.h"
#include "tests/support/host_harness.h"
#include "tests/support/tar_builder.h"

namespace {

TEST(Calendar, TimesOfTheCommandLine) {
  struct {
    const char* text;
    bool ok;
    bool on_game_clock;
    int64_t start;
    int32_t zone;
  } const cases[] = {
      {"now", true, false, 0, 0},
      {"2000-01-01", true, true, 946684800, 0},
      {"2000-01-01T00:00:00", true, true, 946684800, 0},
      {"2000-01-01T00:00:00Z", true, true, 946684800, 0},
      {"2024-05-01T12:00:00", true, true, 1714564800, 0},
      {"2024-05-01 12:00", true, true, 1714564800, 0},
      {"2024-05-01T12:00:00+02:00", true, true, 1714557600, 7200},
      {"2024-05-01T12:00:00-0530", true, true, 1714584600, -19800},
      {"1969-12-31T23:59:59", true, true, -1, 0},
      {"2024-02-29T00:00", true, true, 1709164800, 0},
      {"0000-01-01", true, true, -62167219200, 0},
      {"9999-12-31T23:59:59", true, true, 253402300799, 0},
      {"2023-02-29", false, false, 0, 0},
      {"2024-13-01", false, false, 0, 0},
      {"2024-05-01T24:00", false, false, 0, 0},
      {"2024-05-01T12", false, false, 0, 0},
      {"2024-05-01T12:00:00+24:00", false, false, 0, 0},
      {"2024-05-01T12:00:00+02:60", false, false, 0, 0},
      {"2024-05-01T12:00:00 UTC", false, false, 0, 0},
      {"9999-12-31T23:59:59-01:00", false, false, 0, 0},
      {"yesterday", false, false, 0, 0},
      {"", false, false, 0, 0},
      {"1714564800", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    game_calendar_t calendar;
    std::string problem;
    EXPECT_EQ(calendar_parse(c.text, calendar, problem), c.ok) << c.text << ": " << problem;
    if (!c.ok) {
      EXPECT_NE(problem.find("--calendar"), std::string::npos) << c.text;
      continue;
    }
    EXPECT_EQ(calendar.on_game_clock, c.on_game_clock) << c.text;
    EXPECT_EQ(calendar.start, c.start) << c.text;
    EXPECT_EQ(calendar.fixed_zone, c.on_game_clock) << c.text;
    EXPECT_EQ(calendar.zone_offset, c.zone) << c.text;
  }
  EXPECT_EQ(calendar_zone_text(7200), "+02:00");
  EXPECT_EQ(calendar_zone_text(-19800), "-05:30");
  EXPECT_EQ(calendar_zone_text(0), "+00:00");
}

// A record of version 3 says its zone; one of version 2 does not, and its
// game then replays in the machine's local time, as it did.
TEST(Calendar, RecordsKeepTheirZone) {
  const uint8_t values[1] = {7};
  const std::string text = record_header_text("g.qvr", 1, 1714557600, {}, 0, values, 1, true, -19800);
  EXPECT_NE(text.find("# clock 1714557600\n# zone -05:30\n"), std::string::npos) << text;
  record_header_t header;
  std::string problem;
  ASSERT_TRUE(record_parse_header(text, "r", header, problem)) << problem;
  EXPECT_EQ(header.version, 3);
  EXPECT_TRUE(header.has_zone);
  EXPECT_EQ(header.zone_offset, -19800);
  EXPECT_FALSE(header.has_calendar);

  ASSERT_TRUE(record_parse_header("# qvplay record 2\n# clock 5\n# calendar\n", "r", header, problem)) << problem;
  EXPECT_FALSE(header.has_zone);
  EXPECT_TRUE(header.has_calendar) << "an empty calendar line is a calendar line";

  for (const char* line : {"# zone 2", "# zone +24:00", "# zone Z", "# zone +01:00 +02:00", "# zone"}) {
    EXPECT_FALSE(record_parse_header(std::string(line) + "\n", "r", header, problem)) << line;
    EXPECT_NE(problem.find("the zone is +HH:MM"), std::string::npos) << line << ": " << problem;
  }
  EXPECT_FALSE(record_parse_header("# zone +01:00\n# zone +01:00\n", "r", header, problem));
}

// What the game saw of its calendar at its last tick: now, then splittime of now.
std::string seen(qvlua_t& host) {
  lua_getglobal(host.L, "seen");
  std::string text = lua_tostring(host.L, -1) != nullptr ? lua_tostring(host.L, -1) : "(nothing)";
  lua_pop(host.L, 1);
  return text;
}

constexpr const char* CLOCK_GAME = R"(
system.randomize()
local first = system.random(1000000)
return function()
  local now = system.now()
  seen = first .. ' ' .. now .. ' ' .. table.concat({system.splittime(now)}, ',')
end
)";

struct clock_game_t {
  bytes_t image = tar_archive({stream_member("main.bs", CLOCK_GAME)});
  qvrom_t rom{};
  qvlua_t host{};

  int start(const game_calendar_t& calendar) {
    EXPECT_EQ(qvrom_init(&rom, image.data(), image.size(), 0), QVROM_OK);
    game_start_t start;
    start.rom = &rom;
    start.name = "clock.qvr";
    start.calendar = calendar;
    return game_start(&host, start);
  }
  void play(int ticks) {
    for (int i = 0; i < ticks; ++i) game_step(&host, 0, nullptr, false);
  }
  // Loads a quick save over the running game, played to its tick; its problem, or "".
  std::string load(const std::string& text) {
    std::string problem;
    game_load_t* load = game_load_begin(&host, text, "clock.qsave", problem);
    if (load == nullptr) return problem.empty() ? "not loaded" : problem;
    while (!game_load_done(load)) game_load_step(&host, load, nullptr);
    game_load_end(&host, load, true);
    return "";
  }
  ~clock_game_t() {
    game_end(&host);
    qvrom_destroy(&rom);
    qvlua_set_calendar(nullptr);
    qvlua_set_calendar_zone(false, 0);
  }
};

TEST(Calendar, AGameOnTheGameClockRunsFromItsStartInItsZone) {
  clock_game_t game;
  ASSERT_EQ(game.start(calendar_on_game_clock(1714557600, 7200)), 0);  // 2024-05-01 10:00 UTC
  game.play(1);
  const std::string at_start = seen(game.host);
  EXPECT_NE(at_start.find(" 1714557600 12,0,0,0,1,5,2024"), std::string::npos) << at_start;
  game.play(119);  // tick 120: two seconds on
  EXPECT_NE(seen(game.host).find(" 1714557602 12,0,2,0,1,5,2024"), std::string::npos) << seen(game.host);
  // randomize's seed is the calendar's start: the same first number every time.
  EXPECT_EQ(seen(game.host).substr(0, seen(game.host).find(' ')), at_start.substr(0, at_start.find(' ')));
}

TEST(Calendar, AQuickSaveComesBackToTheSameCalendar) {
  clock_game_t game;
  ASSERT_EQ(game.start(calendar_on_game_clock(1714557600, -19800)), 0);
  game.play(150);
  const std::string before = seen(game.host);
  std::string text, problem;
  ASSERT_TRUE(game_log_text(true, text, problem)) << problem;
  EXPECT_NE(text.find("# clock 1714557600\n# zone -05:30\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("# calendar"), std::string::npos) << "a game on the game's clock needs no answers kept";
  game.play(100);

  // Loaded while a game on the real time runs: the saved one's calendar.
  clock_game_t other;
  game_end(&game.host);
  ASSERT_EQ(other.start(game_calendar_t{}), 0);
  other.play(10);
  ASSERT_EQ(other.load(text), "");
  EXPECT_EQ(seen(other.host), before);
  EXPECT_TRUE(game_calendar().on_game_clock);
  EXPECT_EQ(game_calendar().zone_offset, -19800);
  other.play(60);
  EXPECT_NE(seen(other.host).find(" 1714557603 "), std::string::npos) << seen(other.host);
}

// On the real time, a quick save keeps the answers: they come back in order.
TEST(Calendar, AQuickSaveOnTheRealTimeGivesItsAnswersBack) {
  clock_game_t game;
  ASSERT_EQ(game.start(game_calendar_t{}), 0);
  game.play(30);
  const std::string before = seen(game.host);
  std::string text, problem;
  ASSERT_TRUE(game_log_text(true, text, problem)) << problem;
  EXPECT_NE(text.find("# clock 0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("# zone"), std::string::npos) << text;
  EXPECT_NE(text.find("# calendar "), std::string::npos) << text;
  // Such a save, as a player of record version 2 wrote it, still loads.
  text.replace(text.find("record 3"), 8, "record 2");
  ASSERT_EQ(game.load(text), "");
  EXPECT_EQ(seen(game.host), before);
  EXPECT_FALSE(game_calendar().on_game_clock);
}

}  // namespace
