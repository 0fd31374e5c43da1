// Record files: their header and their input lines.
#include "shell/record.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

#include "shell/shell.h"

namespace {

// The value of one hexadecimal digit in either case, or -1 for any other character, which the
// caller takes as a damaged line.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Only lines that begin with "# " are read, and their first word picks the field; unknown words,
// such as the "qvplay" of the first line, are passed over. Fields the text does not name keep what
// `header` already held. The first damaged line stops the parse with `problem` as "NAME:LINE:
// what".
bool record_parse_header(const std::string& text, const std::string& name, record_header_t& header,
                         std::string& problem) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.rfind("# ", 0) != 0) continue;
    std::istringstream words(line.substr(2));
    std::string key, value;
    words >> key >> value;
    auto bad = [&](const std::string& what) {
      problem = name + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    if (key == "rom") {
      // "# rom " is six characters, so the name is the rest of the line, spaces and all; a bare "#
      // rom" gives "".
      header.rom = line.size() > 6 ? line.substr(6) : "";  // names may hold spaces
    } else if (key == "clock") {
      try {
        header.clock = std::stoll(value);
      } catch (...) {
        return bad("the clock is a number of seconds");
      }
    } else if (key == "end") {
      try {
        header.end_tick = std::stoull(value);
      } catch (...) {
        return bad("the end is a tick number");
      }
    } else if (key == "calendar") {
      header.calendar.clear();
      // "# calendar" is ten characters, so the answers are read from the space after it, split on
      // blanks.
      std::istringstream answers(line.substr(10));
      for (std::string answer; answers >> answer;) {
        const size_t star = answer.find('*');
        try {
          size_t used = 0;
          // "1700*3" gives seconds 1700 (used 4, which equals star 4) and count 3; "1700" alone
          // has no star, so used is checked against the whole size and the count is 1.
          const calendar_run_t run{std::stoll(answer.substr(0, star), &used),
                                   star == std::string::npos ? 1 : std::stoull(answer.substr(star + 1))};
          // The checks reject text left before the star ("17x*3"), a count of zero, and a count
          // with anything but digits ("+3", "-3"), which stoull would otherwise take.
          if (used != std::min(star, answer.size()) || run.count == 0 ||
              (star != std::string::npos && answer.find_first_not_of("0123456789", star + 1) != std::string::npos))
            return bad("the calendar's answers are SECONDS or SECONDS*COUNT");
          header.calendar.push_back(run);
        } catch (...) {
          return bad("the calendar's answers are SECONDS or SECONDS*COUNT");
        }
      }
    } else if (key == "values") {
      // Each pair of digits is one byte, so "a7" becomes 167; the number of bytes is not checked
      // here.
      if (value.size() % 2 != 0) return bad("the values are pairs of hex digits");
      header.values.clear();
      for (size_t i = 0; i < value.size(); i += 2) {
        int high = hex_digit(value[i]), low = hex_digit(value[i + 1]);
        if (high < 0 || low < 0) return bad("the values are pairs of hex digits");
        header.values.push_back(static_cast<uint8_t>(high << 4 | low));
      }
    }
  }
  return true;
}

// The whole file is read into memory in binary, and the same text goes first to the header parser
// and then to the input parser; either one failing ends the read.
bool record_read(const std::string& path, record_header_t& header, std::vector<input_step_t>& steps,
                 std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return record_parse_header(text.str(), path, header, problem) &&
         platform_parse_input_script(text.str(), path, steps, problem);
}

// Values {0x0a, 0xff} give "# values 0aff". No end or calendar line is written here.
std::string record_header_text(const std::string& rom, int64_t clock, const uint8_t* values, size_t size) {
  std::string text = "# qvplay record 1\n# rom " + rom + "\n# clock " + std::to_string(clock) + "\n# values ";
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    // Two lowercase digits and the terminating null fill the three bytes of `pair` exactly.
    std::snprintf(pair, sizeof pair, "%02x", values[i]);
    text += pair;
  }
  return text + "\n";
}

// Names follow the order of BUTTON_NAMES, and bits with no name are dropped; a tick with no button
// pressed gives "120 -".
std::string record_input_line(uint64_t tick, uint32_t buttons) {
  std::string names;
  for (const button_name_t& b : BUTTON_NAMES)
    if (buttons & b.bit) names += (names.empty() ? "" : "+") + std::string(b.name);
  return std::to_string(tick) + " " + (names.empty() ? "-" : names) + "\n";
}
