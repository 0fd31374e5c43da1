// Headless ticks per second of the whole player: qvplay --headless runs a busy
// game made here (a full background, 120 moving sprites, a looping sound) for
// 3000 ticks, every tick drawn and mixed, as a separate process.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"

namespace {

namespace fs = std::filesystem;

// Each run asks qvplay for exactly this many ticks, and the ticks/s counter multiplies it by the
// iterations, so the two stay in step.
constexpr int TICKS = 3000;

// Odd sprites get glass.rle and even ones solid.rle; each tick moves every sprite and reverses its
// step past x 456 or y 248, then returns what the frame function from system.init gives.
const char* const GAME = R"(
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
sprites = {}
for i = 1, 120 do
  local s = system.newimage()
  s.picture.data = system.loadbin(i % 2 == 0 and 'solid.rle' or 'glass.rle')
  s.layer = i
  s.visible = true
  sprites[i] = {image = s, x = (i * 37) % 460, y = (i * 53) % 250, dx = i % 3 + 1, dy = i % 2 + 1}
end
hum = system.newsound()
hum.data = system.loadbin('hum.raw')
system.playsound(hum, true)
local frame = system.init(background, {b = {'fire', 'Fire'}}, function() end, function() end, {}, nil)
return function()
  for _, s in ipairs(sprites) do
    s.x, s.y = s.x + s.dx, s.y + s.dy
    if s.x < 0 or s.x > 456 then s.dx = -s.dx end
    if s.y < 0 or s.y > 248 then s.dy = -s.dy end
    s.image.left, s.image.top = s.x, s.y
  end
  return frame()
end
)";

std::string as_string(const bytes_t& bytes) { return std::string(bytes.begin(), bytes.end()); }

bytes_t picture(int width, int height, uint16_t code, uint16_t base) {
  std::vector<rle_row_t> rows;
  for (int y = 0; y < height; ++y) {
    std::vector<uint16_t> pixels(width);
    // Values vary with x and y and wrap at 16 bits; for example, base 0x1000 at x = 1, y = 1 gives
    // 0x1000 + 33 + 2049 = 0x1822.
    for (int x = 0; x < width; ++x) pixels[x] = static_cast<uint16_t>(base + x * 33 + y * 2049);
    // One run per row, spanning the whole width with the given code.
    rows.push_back(rle_row_t{{code, static_cast<uint16_t>(width), pixels}});
  }
  return rle_image(width, rows);
}

std::string hum() {
  std::string raw;
  for (int i = 0; i < 44100; ++i) {
    // A sawtooth of 44100 samples: i % 100 runs 0..99, so values go from -10000 up to 9800, with i
    // = 50 giving 0.
    int16_t value = static_cast<int16_t>((i % 100) * 200 - 10000);
    // High byte first, then low.
    raw += static_cast<char>(static_cast<uint16_t>(value) >> 8);
    raw += static_cast<char>(value & 0xFF);
  }
  return raw;
}

void HeadlessTicks(benchmark::State& state) {
  // The process id keeps directories of concurrent runs apart.
  fs::path directory = fs::temp_directory_path() / ("qvplay_headless_bench_" + std::to_string(getpid()));
  fs::create_directories(directory);
  write_file((directory / "busy.qvr").string(),
             bzip2_compress(tar_archive({stream_member("main.bs", GAME),
                                         {"bg.rle", as_string(picture(480, 272, 4, 0x1000)), ""},
                                         {"solid.rle", as_string(picture(24, 24, 4, 0xF000)), ""},
                                         {"glass.rle", as_string(picture(24, 24, 2, 0x07E0)), ""},
                                         {"hum.raw", hum(), ""}})));
  // The cd lets qvplay find busy.qvr by its relative name.
  std::string command = "cd '" + directory.string() + "' && " + QVPLAY_PATH + " --headless --ticks " +
                        std::to_string(TICKS) + " busy.qvr";
  for (auto _ : state) {
    // A nonzero exit status ends the loop, since later runs would fail the same way.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("qvplay failed");
      break;
    }
  }
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(TICKS) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  fs::remove_all(directory);
}
// Real time is used because the work happens in a child process, whose CPU time the benchmark's
// own thread does not count.
BENCHMARK(HeadlessTicks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
