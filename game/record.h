// Recording a game as it is played, and playing a recording back.
//
// A record is an input file of the headless mode ("TICK BUTTONS" lines, from
// tick 1, one line whenever the buttons change) whose comment lines carry
// what a replay needs to be exact:
//   # qvplay record 3
//   # rom NAME.qvr          the game recorded (for the reader)
//   # image HASH            the ROM's image (16 hex digits): a replay of
//                           another ROM, or of another version of it, is refused
//   # clock SECONDS         the calendar's time when the game started
//   # zone +HH:MM           (version 3) the calendar's zone, in which
//                           system.splittime takes times apart; without it,
//                           the machine's local time, as records of version 2
//   # random HEX HEX        the states of system.random's and math.random's
//                           generators when the game started (16 hex digits each)
//   # zoom on|off [select]  the zoom switch when the game started, and whether
//                           the game last saw Select down
//   # before BUTTONS        the buttons held at the sample before the first tick
//   # values HEX            the value store when the game started (777 bytes)
//   # end TICK              the last tick played
//   # calendar S S*N ...    (quick saves of a game on the real calendar) every
//                           answer the calendar gave, in order; S*N: the same
//                           answer N times in a row
// While a game is recorded or replayed its calendar (system.now, randomize)
// runs on the game's clock from the recorded start, in the recorded zone, so
// that it is the same both times. A quick save without a calendar line (a
// game on the game's clock) comes back to the same clock and zone; one with
// it, to the real calendar, its answers given back in order.
//
// A record is read whole, so it is bounded: at most RECORD_MAX_BYTES, ending
// within RECORD_MAX_TICKS; every number is digits only (a sign where one is
// allowed), within its range, with nothing after it.
//
// An input file of the headless mode is a record without a header, and may
// be larger (INPUT_FILE_MAX_BYTES).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "host/qvlua.h"

constexpr uint64_t RECORD_MAX_BYTES = 16u << 20;
constexpr uint64_t RECORD_MAX_TICKS = 24ull * 60 * 60 * 60;  // a day of play
// The calendar's answer changes at most once a second of play (and when the
// clock is set): a day holds under a hundred thousand runs.
constexpr size_t RECORD_MAX_CALENDAR_RUNS = 1'000'000;
constexpr int RECORD_VERSION = 3;
// Quick saves older than this cannot be played back exactly.
constexpr int RECORD_OLDEST_QUICK_SAVE = 2;
constexpr uint64_t INPUT_FILE_MAX_BYTES = 64u << 20;

// Answers of the calendar: `seconds`, given `count` times in a row.
struct calendar_run_t {
  int64_t seconds;
  uint64_t count;
};

struct record_header_t {
  int version = 0;  // 0: the record does not say
  std::string rom;
  bool has_image = false;
  uint64_t image = 0;  // the hash of the ROM's image
  int64_t clock = 0;
  bool has_zone = false;  // the zone line is there
  int32_t zone_offset = 0;
  bool has_carried = false;  // the random and zoom lines are both there
  qvlua_carried_t carried;
  uint32_t buttons_before = 0;
  std::vector<uint8_t> values;  // empty when the record has none
  bool has_end = false;
  uint64_t end_tick = 0;
  bool has_calendar = false;  // the calendar line is there (a quick save on the real calendar)
  std::vector<calendar_run_t> calendar;
};

// One input line: from tick `tick` on (the first tick is 1), `buttons`
// (PSP_* bits) are held.
struct input_step_t {
  uint64_t tick;
  uint32_t buttons;
};

struct record_t {
  record_header_t header;
  std::vector<input_step_t> steps;
};

// The header of a record's text; false with `problem` ("NAME:LINE: what is
// wrong") when a header line is damaged. Lines that are not header lines are
// left to the input parser.
bool record_parse_header(std::string_view text, const std::string& name, record_header_t& header,
                         std::string& problem);
// The input lines of a record or input file ("TICK BUTTONS", ticks rising,
// "#" starting a comment); false with `problem` as above.
bool record_parse_input(std::string_view text, const std::string& name, std::vector<input_step_t>& steps,
                        std::string& problem);
// A record's whole text: its header and its input lines.
bool record_parse(std::string_view text, const std::string& name, record_t& record, std::string& problem);
// Reads the record at `path` (a regular file of at most RECORD_MAX_BYTES);
// false with `problem` when it cannot be read or used.
bool record_read(const std::string& path, record_t& record, std::string& problem);
// Reads the input lines of the input file at `path` (a regular file of at
// most INPUT_FILE_MAX_BYTES).
bool record_read_input(const std::string& path, std::vector<input_step_t>& steps, std::string& problem);
// An input file read a line at a time, as a headless run's ticks come: only
// the line being read is held, never the file. It says what
// record_read_input would say of the same file, at the line it reaches.
struct record_input_stream_t {
  file_reader_t file;
  std::string buffer;  // what was read and not yet taken: the next lines, the last one perhaps cut short
  size_t used = 0;     // the buffer's bytes already taken
  bool at_end = false;
  int line_number = 0;
  bool has_previous = false;  // a step was read, at tick `previous`
  uint64_t previous = 0;
};
// Opens the input file at `path` (a regular file of at most
// INPUT_FILE_MAX_BYTES); false with `problem`.
bool record_input_open(record_input_stream_t& stream, const std::string& path, std::string& problem);
// The next step; false at the end of the file (`problem` empty), or with
// `problem` ("NAME:LINE: what is wrong") at a damaged line or a failed read.
bool record_input_next(record_input_stream_t& stream, input_step_t& step, std::string& problem);
// Reads the whole file a line at a time and comes back to its start: false,
// with the `problem` record_read_input would give, when a line is damaged
// or the file cannot be read whole.
bool record_input_check(record_input_stream_t& stream, std::string& problem);

// The header lines for a game starting now; with a zone line when `fixed_zone`.
std::string record_header_text(const std::string& rom, uint64_t image, int64_t clock, const qvlua_carried_t& carried,
                               uint32_t buttons_before, const uint8_t* values, size_t size, bool fixed_zone = false,
                               int32_t zone_offset = 0);
// The calendar line of a quick save.
std::string record_calendar_line(const std::vector<calendar_run_t>& calendar);
// An input line: "TICK BUTTONS" with the names joined by "+", or "-".
std::string record_input_line(uint64_t tick, uint32_t buttons);

// The hash that names a ROM's image in records (64-bit FNV-1a).
uint64_t record_image_hash(const uint8_t* bytes, size_t size);
