// Record files: their header and their input lines.
#include "game/record.h"

#include <algorithm>
#include <cstdio>

#include <cctype>

#include "files/files.h"
#include "game/buttons.h"
#include "game/calendar.h"

namespace {

// The calendar's answers a record may hold: the years 0 to 9999, which the
// calendar's functions can all take apart.
constexpr int64_t EARLIEST_SECONDS = CALENDAR_EARLIEST;
// parse_seconds parses up to the size of -EARLIEST_SECONDS, then checks both bounds, so a positive
// value past LATEST_SECONDS is refused by the final range test even when it has few enough digits.
constexpr int64_t LATEST_SECONDS = CALENDAR_LATEST;
// A run of the same answer: a game asking many times a tick for a day.
constexpr uint64_t MOST_IN_A_RUN = 1'000'000'000'000;

// The value 0 to 15 of a hex digit of either case, or -1 for any other character, which
// parse_hex64 and the values line both test for.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits only, at most `most`.
bool parse_count(std::string_view word, uint64_t most, uint64_t& value) {
  // Refuses an empty word, so a lone "-" is no number to parse_seconds, and more than 19 digits,
  // so every accepted word fits in a uint64_t.
  if (word.empty() || word.size() > 19) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');  // 19 digits cannot overflow
  }
  // The limit is checked only after every digit is read: "1001" with most 1000 leaves value 1001
  // and returns false.
  return value <= most;
}

// An optional minus and digits, within the calendar's years.
bool parse_seconds(std::string_view word, int64_t& value) {
  // Only a leading minus is taken off before parse_count, which accepts digits alone: "-5" gives
  // magnitude 5 and value -5, while "+5" and "--5" fail.
  const bool negative = !word.empty() && word[0] == '-';
  uint64_t magnitude = 0;
  // Bounding the magnitude by -EARLIEST_SECONDS keeps the negation below within int64_t; the exact
  // range test follows it.
  if (!parse_count(negative ? word.substr(1) : word, static_cast<uint64_t>(-EARLIEST_SECONDS), magnitude))
    return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return value >= EARLIEST_SECONDS && value <= LATEST_SECONDS;
}

// Exactly sixteen hex digits.
bool parse_hex64(std::string_view word, uint64_t& value) {
  // Exactly 16 digits make 64 bits, so the shifts below never push a digit out; "0123" is refused
  // as too short rather than padded.
  if (word.size() != 16) return false;
  value = 0;
  for (char c : word) {
    const int digit = hex_digit(c);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

std::string hex64(uint64_t value) {
  char text[17];
  // %016llx pads with zeros to 16 lowercase digits, the form parse_hex64 reads back; text holds
  // the 16 digits and the terminator.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Newline is not a space because callers split at '\n' first; '\r' counts as one so that the end
// of a CRLF line is not taken into its last word.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next word of `line` from `at` on; false when there is none.
bool next_word(std::string_view line, size_t& at, std::string_view& word) {
  while (at < line.size() && is_space(line[at])) ++at;
  // After the leading spaces are skipped; when only spaces remained, the word is empty and at is
  // left at the line's end.
  const size_t start = at;
  while (at < line.size() && !is_space(line[at])) ++at;
  word = line.substr(start, at - start);
  // The word is a view into line, valid only while the text it came from lives.
  return at > start;
}

// The first words of `line`, split at spaces: at most five, which is more
// than any header line has.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  // The loop stops at five words so a long line is not split whole; the calendar line is walked
  // separately, a word at a time.
  for (std::string_view word; words.size() < 5 && next_word(line, at, word);) words.push_back(word);
  return words;
}

}  // namespace

bool record_parse_header(std::string_view text, const std::string& name, record_header_t& header,
                         std::string& problem) {
  // The header is reset first, so a failed parse leaves only what was read before the damaged
  // line, not anything from an earlier call.
  header = record_header_t{};
  // These flags cover the keys with no has_ field of their own; image, zone, end and calendar use
  // the header's has_ fields for the same once-only rule.
  bool seen_clock = false, seen_random = false, seen_before = false, seen_zoom = false, seen_values = false;
  size_t start = 0;
  // Lines are counted from 1 for the messages; a last line without '\n' is still read, and start =
  // end + 1 past the text ends the loop.
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Only lines starting "# " are header lines; input lines and other comments are left to
    // record_parse_input, and unknown keys are passed over without error.
    if (!line.starts_with("# ")) continue;
    const std::vector<std::string_view> words = words_of(line.substr(2));
    if (words.empty()) continue;
    const std::string_view key = words[0];
    // Builds "NAME:LINE: what" in problem and returns false, so every failing branch can return
    // bad(...) directly.
    auto bad = [&](const std::string& what) {
      problem = name + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    // Refuses a key's second line; otherwise marks the key as seen and lets the branch go on.
    auto once = [&](bool& seen) {
      if (seen) return bad("a second \"" + std::string(key) + "\" line");
      seen = true;
      return true;
    };
    // A version of 0 means no version line was read, so a second line is caught by a nonzero
    // version; 0 itself is refused as a version.
    if (key == "qvplay" && words.size() >= 2 && words[1] == "record") {
      uint64_t version = 0;
      if (header.version != 0) return bad("a second \"qvplay record\" line");
      if (words.size() != 3 || !parse_count(words[2], 1000, version) || version == 0)
        return bad("the record's version is a number");
      // A version above RECORD_VERSION is refused, naming that version in the message.
      if (version > RECORD_VERSION)
        return bad("made by a newer qvplay (record version " + std::to_string(version) + ")");
      header.version = static_cast<int>(version);
    } else if (key == "rom") {
      if (!header.rom.empty()) return bad("a second \"rom\" line");
      // The rom is the rest of the line after the six characters of "# rom ", not its second word;
      // std::min keeps substr in range for a bare "# rom".
      header.rom = std::string(line.substr(std::min<size_t>(line.size(), 6)));  // names may hold spaces
      while (!header.rom.empty() && header.rom.back() == '\r') header.rom.pop_back();
    } else if (key == "image") {
      if (!once(header.has_image)) return false;
      // A second image line is refused by once through has_image before the hex is read.
      if (words.size() != 2 || !parse_hex64(words[1], header.image))
        return bad("the image is named by 16 hex digits");
    } else if (key == "clock") {
      if (!once(seen_clock)) return false;
      if (words.size() != 2 || !parse_seconds(words[1], header.clock))
        return bad("the clock is a number of seconds from year 0 to 9999");
    } else if (key == "zone") {
      if (!once(header.has_zone)) return false;
      // calendar_parse_zone reads the offset straight into zone_offset.
      if (words.size() != 2 || !calendar_parse_zone(words[1], header.zone_offset))
        return bad("the zone is +HH:MM or -HH:MM, less than a day from UTC");
    } else if (key == "random") {
      if (!once(seen_random)) return false;
      // Both states must be 16 hex digits, and nothing may follow the second.
      if (words.size() != 3 || !parse_hex64(words[1], header.carried.random) ||
          !parse_hex64(words[2], header.carried.math_random))
        return bad("the random states are two numbers of 16 hex digits");
    } else if (key == "zoom") {
      if (!once(seen_zoom)) return false;
      // "on" or "off", then only the word "select": "# zoom off select" sets zoom false and
      // select_held true.
      if (words.size() < 2 || words.size() > 3 || (words[1] != "on" && words[1] != "off") ||
          (words.size() == 3 && words[2] != "select"))
        return bad("the zoom is \"on\" or \"off\", then \"select\" when Select was down");
      header.carried.zoom = words[1] == "on";
      header.carried.select_held = words.size() == 3;
    } else if (key == "before") {
      if (!once(seen_before)) return false;
      // The buttons word is read by game_button_bits, as for input lines.
      if (words.size() != 2 || !game_button_bits(words[1], header.buttons_before))
        return bad("the buttons held before are \"-\" or names joined by \"+\"");
    } else if (key == "end") {
      if (!once(header.has_end)) return false;
      // The end tick is bounded by RECORD_MAX_TICKS through parse_count's limit.
      if (words.size() != 2 || !parse_count(words[1], RECORD_MAX_TICKS, header.end_tick))
        return bad("the end is a tick number up to " + std::to_string(RECORD_MAX_TICKS) + " (a day of play)");
    } else if (key == "calendar") {
      if (!once(header.has_calendar)) return false;
      // Read a word at a time: the line may be long.
      size_t at = line.find("calendar") + 8;
      // The walk starts just after the word "calendar" (8 characters), not through words_of, which
      // keeps only five words.
      for (std::string_view answer; next_word(line, at, answer);) {
        // The size is checked before each push, so the list never grows past
        // RECORD_MAX_CALENDAR_RUNS.
        if (header.calendar.size() == RECORD_MAX_CALENDAR_RUNS)
          return bad("the calendar holds more than " + std::to_string(RECORD_MAX_CALENDAR_RUNS) + " answers");
        const size_t star = answer.find('*');
        calendar_run_t run{0, 1};
        // With no '*', substr(0, npos) is the whole word and the count stays 1; "100*3" is 100
        // given 3 times; a count of 0 is refused.
        if (!parse_seconds(answer.substr(0, star), run.seconds) ||
            (star != std::string_view::npos &&
             (!parse_count(answer.substr(star + 1), MOST_IN_A_RUN, run.count) || run.count == 0)))
          return bad("the calendar's answers are SECONDS or SECONDS*COUNT");
        header.calendar.push_back(run);
      }
    } else if (key == "values") {
      if (!once(seen_values)) return false;
      // No digits at all: no values.
      const std::string_view hex = words.size() == 2 ? words[1] : std::string_view();
      // A "# values" line with no word gives no values; otherwise the single word needs an even
      // length: "0aff" is the bytes 0x0a and 0xff.
      if (words.size() > 2 || hex.size() % 2 != 0) return bad("the values are pairs of hex digits");
      header.values.resize(hex.size() / 2);
      for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return bad("the values are pairs of hex digits");
        header.values[i / 2] = static_cast<uint8_t>(high << 4 | low);
      }
    }
  }
  // has_carried is true only when both the random and zoom lines were read; either alone sets its
  // fields but leaves it false.
  header.has_carried = seen_random && seen_zoom;
  return true;
}

namespace {

// One line of an input file, its `number` counted from 1: `has_step` when it
// holds a step (not only blanks or a comment), which must come after
// `previous` (the last step, when `has_previous`); false with `error` as
// record_parse_input says it.
bool parse_input_line(std::string_view line, int number, const std::string& name, bool has_previous,
                      uint64_t previous, input_step_t& step, bool& has_step, std::string& error) {
  // Cleared first, so a blank or comment line returns true with no step.
  has_step = false;
  auto fail = [&](const std::string& what) {
    error = name + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  // Everything from the first '#' on is a comment, so header lines read as empty here.
  line = line.substr(0, line.find('#'));
  std::string_view words[3];
  int count = 0;
  // At most three words are kept: a third is enough to report text after the buttons.
  for (size_t at = 0; at < line.size() && count < 3;) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    size_t word_end = at;
    while (word_end < line.size() && !std::isspace(static_cast<unsigned char>(line[word_end]))) ++word_end;
    if (word_end > at) words[count++] = line.substr(at, word_end - at);
    at = word_end;
  }
  if (count == 0) return true;
  const std::string tick_word(words[0]);
  if (count == 1) return fail("expected TICK BUTTONS, got \"" + tick_word + "\"");
  if (count == 3) return fail("unexpected \"" + std::string(words[2]) + "\" after the buttons");
  // At most 18 digits keep the value below 10^18, so stoull below cannot overflow; leading zeros
  // are allowed.
  if (tick_word.size() > 18 || !std::all_of(tick_word.begin(), tick_word.end(), ::isdigit))
    return fail("\"" + tick_word + "\" is not a tick number");
  step = {std::stoull(tick_word), 0};
  // Ticks must strictly rise: "5 up" followed by "5 down" or "4 down" fails, naming tick 5.
  if (has_previous && step.tick <= previous)
    return fail("tick " + tick_word + " does not come after tick " + std::to_string(previous));
  if (!game_button_bits(words[1], step.buttons))
    return fail("\"" + std::string(words[1]) +
                "\": buttons are \"-\" or names joined by \"+\" from up, down, left, right, cross, circle, "
                "square, triangle, l, r, start, select");
  has_step = true;
  return true;
}

}  // namespace

bool record_parse_input(std::string_view text, const std::string& name, std::vector<input_step_t>& steps,
                        std::string& error) {
  // The list is cleared first, so a failed parse leaves only the steps read before the damaged
  // line.
  steps.clear();
  // A step takes four bytes at the least ("1 -\n"): room for them all at
  // once, rather than twice as much while the list grows.
  steps.reserve(std::min<size_t>(std::count(text.begin(), text.end(), '\n'), text.size() / 4) + 1);
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    input_step_t step;
    bool has_step = false;
    // The previous tick is the last step kept, so blank and comment lines between steps leave the
    // order check as it was.
    if (!parse_input_line(line, number, name, !steps.empty(), steps.empty() ? 0 : steps.back().tick, step, has_step,
                          error))
      return false;
    if (has_step) steps.push_back(step);
  }
  return true;
}

bool record_parse(std::string_view text, const std::string& name, record_t& record, std::string& problem) {
  // Both parsers read the same text: the header parser passes over input lines, and the input
  // parser drops everything after '#'; a header failure stops before the input is read.
  return record_parse_header(text, name, record.header, problem) &&
         record_parse_input(text, name, record.steps, problem);
}

bool record_read(const std::string& path, record_t& record, std::string& problem) {
  std::string text;
  // The path is the name in every message; the text is read whole within RECORD_MAX_BYTES.
  return file_read_whole(path, RECORD_MAX_BYTES, text, problem) && record_parse(text, path, record, problem);
}

bool record_read_input(const std::string& path, std::vector<input_step_t>& steps, std::string& problem) {
  std::string text;
  return file_read_whole(path, INPUT_FILE_MAX_BYTES, text, problem) && record_parse_input(text, path, steps, problem);
}

namespace {

// The stream at its file's first line, the file where it is.
void restart(record_input_stream_t& stream) {
  stream.buffer.clear();
  stream.used = 0;
  stream.at_end = false;
  stream.line_number = 0;
  stream.has_previous = false;
  stream.previous = 0;
}

}  // namespace

bool record_input_open(record_input_stream_t& stream, const std::string& path, std::string& problem) {
  // Reset before opening, so a reused stream counts lines from 1 again.
  restart(stream);
  return file_open_read(stream.file, path, INPUT_FILE_MAX_BYTES, problem);
}

bool record_input_next(record_input_stream_t& stream, input_step_t& step, std::string& problem) {
  problem.clear();
  for (;;) {
    // The next line whole in the buffer, or the last one of the file.
    size_t end = stream.buffer.find('\n', stream.used);
    // More is read only while no '\n' is left after used; taken bytes are dropped first, and the
    // search resumes at searched, the old end, so no byte is searched twice.
    while (end == std::string::npos && !stream.at_end) {
      stream.buffer.erase(0, stream.used);
      const size_t searched = stream.buffer.size();
      stream.used = 0;
      uint8_t piece[16384];
      const int64_t got = file_read_some(stream.file, piece, sizeof piece, problem);
      if (got < 0) return false;
      // A read of 0 bytes marks the end, stopping this loop even when no '\n' came.
      if (got == 0) stream.at_end = true;
      stream.buffer.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(got));
      end = stream.buffer.find('\n', searched);
    }
    if (end == std::string::npos) {
      // With nothing left, this is the end of the file and problem stays empty; otherwise the rest
      // is a last line without '\n'.
      if (stream.used == stream.buffer.size()) return false;  // the end of the file
      end = stream.buffer.size();
    }
    const std::string_view line(stream.buffer.data() + stream.used, end - stream.used);
    // used moves past the '\n' but never past the buffer's end, so after a last line with no '\n'
    // the next call finds used == size and ends.
    stream.used = std::min(end + 1, stream.buffer.size());
    bool has_step = false;
    // The line number rises before parsing so the first line is 1, and the file's path names it,
    // as record_read_input names its file.
    if (!parse_input_line(line, ++stream.line_number, stream.file.path, stream.has_previous, stream.previous, step,
                          has_step, problem))
      return false;
    // A blank or comment line goes round for the next line instead of returning.
    if (!has_step) continue;
    stream.has_previous = true;
    stream.previous = step.tick;
    return true;
  }
}

bool record_input_check(record_input_stream_t& stream, std::string& problem) {
  input_step_t step;
  // Steps are thrown away: only whether every line parses matters here.
  while (record_input_next(stream, step, problem)) {
  }
  // An empty problem means the loop ended at the file's end with every line good.
  if (!problem.empty()) {
    // As a file read whole: one that grew past its limit is refused as that,
    // whatever its lines say.
    const std::string damaged = problem;
    // On a damaged line the rest is still read: a read that fails (got < 0) keeps its own problem;
    // only reads ending cleanly put the line's problem back.
    uint8_t piece[16384];
    int64_t got = 0;
    while (!stream.at_end && (got = file_read_some(stream.file, piece, sizeof piece, problem)) > 0) {
    }
    if (got >= 0) problem = damaged;
    return false;
  }
  restart(stream);
  return file_rewind(stream.file, problem);
}

std::string record_header_text(const std::string& rom, uint64_t image, int64_t clock, const qvlua_carried_t& carried,
                               uint32_t buttons_before, const uint8_t* values, size_t size, bool fixed_zone,
                               int32_t zone_offset) {
  // No end or calendar line is written here; the values line is always written, and with no bytes
  // "# values " reads back as no values.
  std::string text = "# qvplay record " + std::to_string(RECORD_VERSION) + "\n# rom " + rom + "\n# image " +
                     hex64(image) + "\n# clock " + std::to_string(clock) +
                     (fixed_zone ? "\n# zone " + calendar_zone_text(zone_offset) : "") + "\n# random " + hex64(carried.random) +
                     " " + hex64(carried.math_random) + "\n# zoom " + (carried.zoom ? "on" : "off") +
                     (carried.select_held ? " select" : "") + "\n# before " + game_button_names(buttons_before) +
                     "\n# values ";
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    // Two lowercase digits per byte: 10 becomes "0a", the pairs record_parse_header reads back;
    // pair holds them and the terminator.
    std::snprintf(pair, sizeof pair, "%02x", values[i]);
    text += pair;
  }
  return text + "\n";
}

std::string record_calendar_line(const std::vector<calendar_run_t>& calendar) {
  std::string text = "# calendar";
  for (const calendar_run_t& run : calendar)
    text += " " + std::to_string(run.seconds) + (run.count > 1 ? "*" + std::to_string(run.count) : "");
  return text + "\n";
}

std::string record_input_line(uint64_t tick, uint32_t buttons) {
  // game_button_names gives "-" or names joined by "+", which game_button_bits reads back in
  // parse_input_line.
  return std::to_string(tick) + " " + game_button_names(buttons) + "\n";
}

uint64_t record_image_hash(const uint8_t* bytes, size_t size) {
  // FNV-1a: from the offset basis, each byte is xored in and then multiplied by the prime,
  // wrapping modulo 2^64.
  uint64_t hash = 0xcbf29ce484222325u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}
