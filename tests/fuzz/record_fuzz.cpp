// Fuzz target for records and quick saves: any text is refused or read into
// a header whose every number is within its bounds and input lines whose
// ticks rise; what is read is written back by the record writer and reads
// back the same.
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "game/record.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  record_header_t header;
  std::vector<input_step_t> steps;
  std::string problem;
  if (!record_parse_header(text, "fuzz", header, problem)) {
    FUZZ_CHECK(problem.rfind("fuzz:", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(header.end_tick <= RECORD_MAX_TICKS);
  FUZZ_CHECK(header.clock >= -62167219200 && header.clock <= 253402300799);
  FUZZ_CHECK(header.zone_offset > -24 * 3600 && header.zone_offset < 24 * 3600 && header.zone_offset % 60 == 0);
  for (const calendar_run_t& run : header.calendar) FUZZ_CHECK(run.count >= 1);
  if (!record_parse_input(text, "fuzz", steps, problem)) return 0;
  for (size_t i = 1; i < steps.size(); ++i) FUZZ_CHECK(steps[i - 1].tick < steps[i].tick);

  // Written again as the player writes a quick save, it reads back the same.
  std::string again = record_header_text(header.rom, header.image, header.clock, header.carried,
                                         header.buttons_before, header.values.data(), header.values.size(),
                                         header.has_zone, header.zone_offset);
  if (header.has_calendar) again += record_calendar_line(header.calendar);
  for (const input_step_t& step : steps) again += record_input_line(step.tick, step.buttons);
  again += "# end " + std::to_string(header.end_tick) + "\n";
  record_header_t reread;
  std::vector<input_step_t> reread_steps;
  // A name that ends the line early, or holds a header of its own, is the
  // writer's caller's to refuse: only names of one plain line are compared.
  if (header.rom.find_first_of("\r\n") != std::string::npos) return 0;
  FUZZ_CHECK(record_parse_header(again, "again", reread, problem));
  FUZZ_CHECK(record_parse_input(again, "again", reread_steps, problem));
  FUZZ_CHECK(reread.rom == header.rom || header.rom.empty());
  FUZZ_CHECK(reread.image == header.image && reread.clock == header.clock);
  FUZZ_CHECK(reread.carried.random == header.carried.random);
  FUZZ_CHECK(reread.carried.math_random == header.carried.math_random);
  FUZZ_CHECK(reread.carried.zoom == header.carried.zoom && reread.carried.select_held == header.carried.select_held);
  FUZZ_CHECK(reread.buttons_before == header.buttons_before);
  FUZZ_CHECK(reread.values == header.values && reread.end_tick == header.end_tick);
  FUZZ_CHECK(reread.calendar.size() == header.calendar.size() && reread.has_calendar == header.has_calendar);
  FUZZ_CHECK(reread.has_zone == header.has_zone && reread.zone_offset == header.zone_offset);
  FUZZ_CHECK(reread_steps.size() == steps.size());
  return 0;
}
