// The running game: its start, ticks and end, its log, records and replays,
// and quick saves loaded by replay.
#include "game/session.h"

#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"
#include "game/lcd.h"
#include "host/value_store.h"

namespace {

// Everything a game has been given since it started, so that it can be
// played again to where it is: what it found at its start (the values, the
// carried state, the buttons held), its buttons whenever they changed, and
// every answer its calendar gave.
struct log_t {
  std::vector<uint8_t> values;
  qvlua_carried_t carried;
  uint32_t buttons_before = 0;
  std::vector<input_step_t> buttons;
  std::vector<calendar_run_t> calendar;  // runs of the same answer: a game may ask every tick
  bool incomplete = false;               // an answer could not be kept: no quick save
};

struct session_t {
  qvrom_t* rom = nullptr;
  uint64_t image = 0;
  std::string name;
  int32_t special = 0;
  bool strict = false;
  game_tick_hooks_t hooks;
  // The game's clock: exactly 1/60 s a tick on every front end, so that a
  // paused game's timers wait, a fast game speeds up evenly, and a game
  // played again with the same buttons does the same.
  uint64_t ticks = 0;
  uint32_t previous = 0;  // the buttons of the last tick
  log_t log;
  game_calendar_t calendar;
  // A record played from its start.
  bool replaying = false;
  std::vector<input_step_t> replay_steps;
  bool replay_has_end = false;
  uint64_t replay_end = 0;
  size_t replay_at = 0;
  // A quick save's calendar answers, given back in order while it is played again.
  std::vector<calendar_run_t> replayed_calendar;
  size_t replayed_run = 0;
  uint64_t replayed_in_run = 0;
};

session_t session;

// The real calendar, each answer kept for quick saves, and given back in the
// same order while a quick save is played again. Called from the game's
// script: no exception may leave here.
int64_t real_calendar() {
  int64_t seconds = static_cast<int64_t>(std::time(nullptr));
  if (session.replayed_run < session.replayed_calendar.size()) {
    seconds = session.replayed_calendar[session.replayed_run].seconds;
    if (++session.replayed_in_run == session.replayed_calendar[session.replayed_run].count) {
      ++session.replayed_run;
      session.replayed_in_run = 0;
    }
  }
  std::vector<calendar_run_t>& calendar = session.log.calendar;
  if (!calendar.empty() && calendar.back().seconds == seconds) {
    ++calendar.back().count;
  } else {
    try {
      calendar.push_back({seconds, 1});
    } catch (const std::bad_alloc&) {
      session.log.incomplete = true;
    }
  }
  return seconds;
}

// The calendar on the game's clock: its start, and a second every 60 ticks.
int64_t game_clock_calendar() { return session.calendar.start + static_cast<int64_t>(session.ticks / 60); }

// The host's calendar and zone for the session's game.
void set_calendar() {
  qvlua_set_calendar(session.calendar.on_game_clock ? game_clock_calendar : real_calendar);
  qvlua_set_calendar_zone(session.calendar.fixed_zone, session.calendar.zone_offset);
}

// The log's start: what the game finds now.
void begin_log() {
  session.log = log_t{};
  session.log.values.assign(qvlua_value_record(), qvlua_value_record() + VALUE_STORE_BYTES);
  session.log.carried = qvlua_carried();
  session.log.buttons_before = session.previous;
}

// The steps of a record to replay, from its first tick.
void begin_replay(const record_t& record) {
  session.replaying = true;
  session.replay_steps = record.steps;
  session.replay_has_end = record.header.has_end;
  session.replay_end = record.header.end_tick;
  session.replay_at = 0;
}

// A fresh engine and host, the clock at 0.
int make(qvlua_t* host) {
  bk_sound_init();
  bk_sprite_init();
  session.ticks = 0;
  host->strict = session.strict;
  set_calendar();
  if (session.hooks.before_script != nullptr) session.hooks.before_script();
  const int created = qvlua_create(host, session.rom, game_clock_at(0));
  if (session.hooks.after_script != nullptr) session.hooks.after_script();
  return created;
}

// The same ROM as `from`, for the game that replaces it.
void same_rom_as(const session_t& from) {
  session.rom = from.rom;
  session.image = from.image;
  session.name = from.name;
  session.special = from.special;
  session.strict = from.strict;
  session.hooks = from.hooks;
}

// Runs `call` between the front end's hooks.
template <typename Call>
void between_hooks(Call call) {
  if (session.hooks.before_script != nullptr) session.hooks.before_script();
  call();
  if (session.hooks.after_script != nullptr) session.hooks.after_script();
}

std::string first_line(const char* text) {
  if (text == nullptr) return "the game's script failed";
  std::string line(text, std::strcspn(text, "\n"));
  return line.empty() ? "the game's script failed" : line;
}

}  // namespace

struct game_load_t {
  qvlua_aside_t* aside = nullptr;
  session_t parked;  // the running game's session, set aside with it
  std::vector<uint8_t> values_before;
  uint64_t target = 0;
};

int game_start(qvlua_t* host, const game_start_t& start) {
  session = session_t{};
  session.rom = start.rom;
  session.image = start.image;
  session.name = start.name;
  session.special = special_zoom_of(start.name);
  lcd_set_wish(lcd_wish_of(start.rom));
  session.strict = start.strict;
  session.hooks = start.hooks;
  session.calendar = start.calendar;
  session.previous = start.buttons_before;
  if (start.replay != nullptr) {
    const record_header_t& header = start.replay->header;
    if (header.values.size() == VALUE_STORE_BYTES)
      std::memcpy(qvlua_value_record(), header.values.data(), VALUE_STORE_BYTES);
    if (header.has_carried) qvlua_set_carried(header.carried);
    session.previous = header.buttons_before;
    begin_replay(*start.replay);
  }
  begin_log();
  return make(host);
}

game_step_t game_step(qvlua_t* host, uint32_t live, const pixels_t* screen, bool drawn) {
  game_step_t step;
  const uint64_t tick = session.ticks + 1;
  uint32_t buttons = live;
  if (session.replaying) {
    if (session.replay_has_end && tick > session.replay_end) {
      session.replaying = false;
      step.replay_ended = true;
    } else {
      const std::vector<input_step_t>& steps = session.replay_steps;
      while (session.replay_at < steps.size() && steps[session.replay_at].tick <= tick) ++session.replay_at;
      buttons = session.replay_at == 0 ? 0 : steps[session.replay_at - 1].buttons;
    }
  }
  std::vector<input_step_t>& logged = session.log.buttons;
  if (logged.empty() || logged.back().buttons != buttons) logged.push_back({tick, buttons});
  step.held = buttons;
  step.pressed = buttons & ~session.previous;
  session.previous = buttons;
  session.ticks = tick;

  game_tick_t request;
  request.held = step.held;
  request.pressed = step.pressed;
  request.clock_us = game_clock_at(tick);
  request.special = session.special;
  request.screen = screen;
  request.drawn = drawn && screen != nullptr;
  const game_tick_result_t result = game_tick(host, request, session.hooks);
  step.sound = result.sound;
  step.leave = result.leave;
  step.stopped = result.stopped;
  return step;
}

void game_end(qvlua_t* host) {
  between_hooks([&] { qvlua_destroy(host); });
}

uint64_t game_ticks() { return session.ticks; }
int32_t game_special() { return session.special; }
uint32_t game_last_buttons() { return session.previous; }
bool game_replaying() { return session.replaying; }
const game_calendar_t& game_calendar() { return session.calendar; }

bool game_log_text(bool quick_save, std::string& text, std::string& problem) {
  const log_t& log = session.log;
  if (log.incomplete) {
    problem = "the player ran short of memory while keeping this game's log";
    return false;
  }
  if (session.ticks > RECORD_MAX_TICKS) {
    problem = "the game has run longer than a record holds (a day of play)";
    return false;
  }
  const game_calendar_t& calendar = session.calendar;
  text = record_header_text(session.name, session.image, calendar.on_game_clock ? calendar.start : 0, log.carried,
                            log.buttons_before, log.values.data(), log.values.size(),
                            calendar.on_game_clock && calendar.fixed_zone, calendar.zone_offset);
  // On the real calendar, a quick save keeps every answer it gave.
  if (quick_save && !calendar.on_game_clock) text += record_calendar_line(log.calendar);
  for (const input_step_t& step : log.buttons) text += record_input_line(step.tick, step.buttons);
  text += "# end " + std::to_string(session.ticks) + "\n";
  if (text.size() > RECORD_MAX_BYTES) {
    problem = "the game's log has grown larger than a record holds (16 MiB)";
    return false;
  }
  return true;
}

game_load_t* game_load_begin(qvlua_t* host, std::string_view text, const std::string& name, std::string& problem) {
  record_t saved;
  if (!record_parse(text, name, saved, problem)) {
    problem = "The quick save cannot be loaded: " + problem;
    return nullptr;
  }
  const record_header_t& header = saved.header;
  if (header.version < RECORD_OLDEST_QUICK_SAVE || !header.has_image || !header.has_carried || !header.has_end) {
    problem = "The quick save was made by an older qvplay and cannot be loaded exactly: F5 saves anew";
    return nullptr;
  }
  if (header.values.size() != VALUE_STORE_BYTES) {
    problem = "The quick save is damaged: its values are not " + std::to_string(VALUE_STORE_BYTES) + " bytes";
    return nullptr;
  }
  if (header.image != session.image) {
    problem = "The quick save is of another version of " + session.name + ": not loaded";
    return nullptr;
  }
  auto* load = new (std::nothrow) game_load_t;
  qvlua_aside_t* aside = load != nullptr ? qvlua_set_aside(host) : nullptr;
  if (aside == nullptr) {
    delete load;
    problem = "Not enough memory to load the quick save";
    return nullptr;
  }
  load->aside = aside;
  load->parked = std::move(session);
  load->values_before.assign(qvlua_value_record(), qvlua_value_record() + VALUE_STORE_BYTES);
  load->target = header.end_tick;

  // The saved game, from what it found at its start but the values, which
  // are the player's as they are now.
  session = session_t{};
  same_rom_as(load->parked);
  qvlua_set_carried(header.carried);
  session.previous = header.buttons_before;
  begin_replay(saved);
  // The saved game's calendar: the real one with its answers given back, or
  // (no calendar line) the game's clock from its start, in its zone.
  if (header.has_calendar) {
    session.replayed_calendar = std::move(saved.header.calendar);
  } else {
    session.calendar = calendar_on_game_clock(header.clock, header.zone_offset);
    session.calendar.fixed_zone = header.has_zone;
  }
  begin_log();
  if (make(host) != 0) {
    problem = "The quick save could not be loaded: the game did not start again: " + first_line(qvlua_create_error());
    between_hooks([&] { qvlua_put_back(host, aside); });
    session = std::move(load->parked);
    set_calendar();
    delete load;
    return nullptr;
  }
  return load;
}

uint64_t game_load_target(const game_load_t* load) { return load->target; }

bool game_load_done(const game_load_t* load) { return session.ticks >= load->target; }

game_step_t game_load_step(qvlua_t* host, game_load_t* load, const pixels_t* screen) {
  return game_step(host, 0, screen, session.ticks + 1 == load->target);
}

void game_load_end(qvlua_t* host, game_load_t* load, bool keep) {
  session.replaying = false;
  session.replay_steps.clear();
  session.replay_steps.shrink_to_fit();
  session.replayed_calendar.clear();
  session.replayed_calendar.shrink_to_fit();
  if (keep) {
    between_hooks([&] { qvlua_discard_aside(host, load->aside); });
  } else {
    between_hooks([&] { qvlua_put_back(host, load->aside); });
    session = std::move(load->parked);
    set_calendar();
  }
  delete load;
}

const uint8_t* game_load_values_before(const game_load_t* load) { return load->values_before.data(); }
