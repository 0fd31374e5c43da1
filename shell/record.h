// Recording a game as it is played, and playing a recording back.
//
// A record is an input file of the headless mode ("TICK BUTTONS" lines, from
// tick 1, one line whenever the buttons change) whose comment lines carry
// what a replay needs to be exact:
//   # qvplay record 1
//   # rom NAME.qvr          the game recorded (for the reader)
//   # clock SECONDS         the calendar's time when the game started
//   # values HEX            the value store when the game started (777 bytes)
//   # end TICK              the last tick played
//   # calendar S S*N ...    (quick saves) every answer the calendar gave, in
//                           order; S*N: the same answer N times in a row
// While a game is recorded or replayed its calendar (system.now, randomize)
// runs on the game's clock from the recorded start, so that it is the same
// both times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Answers of the calendar: `seconds`, given `count` times in a row.
struct calendar_run_t {
  int64_t seconds;
  uint64_t count;
};

struct record_header_t {
  std::string rom;
  int64_t clock = 0;
  std::vector<uint8_t> values;  // empty when the record has none
  uint64_t end_tick = 0;        // 0 when the record does not say
  std::vector<calendar_run_t> calendar;
};

struct input_step_t;

// The header of a record's text; false with `problem` when a header line is
// damaged. Lines that are not header lines are left to the input parser.
bool record_parse_header(const std::string& text, const std::string& name, record_header_t& header,
                         std::string& problem);
// Reads the record at `path`: its header and its input lines; false with
// `problem` when it cannot be read or used.
bool record_read(const std::string& path, record_header_t& header, std::vector<input_step_t>& steps,
                 std::string& problem);
// The header lines for a game starting now.
std::string record_header_text(const std::string& rom, int64_t clock, const uint8_t* values, size_t size);
// An input line: "TICK BUTTONS" with the names joined by "+", or "-".
std::string record_input_line(uint64_t tick, uint32_t buttons);
