// A small libretro frontend of our own: it loads the built core with dlopen,
// plays the bundled games through it with a RetroPad scripted by the
// headless player's input files, and checks what it gets against the
// headless player's screenshots and sound, the committed table of screens,
// and itself across save states.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "game/buttons.h"
#include "game/lcd.h"
#include "game/present.h"
#include "game/record.h"
#include "libretro/libretro_api.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"
#include "tests/support/tar_builder.h"
#include "formats/png_rgba.h"
#include "tests/support/golden.h"

namespace fs = std::filesystem;

namespace {

// ---- The core, looked up by name as a frontend does.

struct core_t {
  void* library = nullptr;
  decltype(&retro_set_environment) set_environment;
  decltype(&retro_set_video_refresh) set_video_refresh;
  decltype(&retro_set_audio_sample) set_audio_sample;
  decltype(&retro_set_audio_sample_batch) set_audio_sample_batch;
  decltype(&retro_set_input_poll) set_input_poll;
  decltype(&retro_set_input_state) set_input_state;
  decltype(&retro_init) init;
  decltype(&retro_deinit) deinit;
  decltype(&retro_api_version) api_version;
  decltype(&retro_get_system_info) get_system_info;
  decltype(&retro_get_system_av_info) get_system_av_info;
  decltype(&retro_set_controller_port_device) set_controller_port_device;
  decltype(&retro_reset) reset;
  decltype(&retro_run) run;
  decltype(&retro_serialize_size) serialize_size;
  decltype(&retro_serialize) serialize;
  decltype(&retro_unserialize) unserialize;
  decltype(&retro_cheat_reset) cheat_reset;
  decltype(&retro_cheat_set) cheat_set;
  decltype(&retro_load_game) load_game;
  decltype(&retro_load_game_special) load_game_special;
  decltype(&retro_unload_game) unload_game;
  decltype(&retro_get_region) get_region;
  decltype(&retro_get_memory_data) get_memory_data;
  decltype(&retro_get_memory_size) get_memory_size;
  std::vector<std::string> missing;  // functions the library lacks
};

template <typename Function>
void look_up(core_t& core, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(core.library, name));
  if (function == nullptr) core.missing.push_back(name);
}

// Loaded once for the program: the engine inside is one module state, as
// a frontend's single core is.
core_t& core() {
  static core_t loaded = [] {
    core_t core;
    core.library = dlopen(QVPLAY_LIBRETRO_PATH, RTLD_NOW | RTLD_LOCAL);
    if (core.library == nullptr) {
      core.missing.push_back(dlerror());
      return core;
    }
    look_up(core, "retro_set_environment", core.set_environment);
    look_up(core, "retro_set_video_refresh", core.set_video_refresh);
    look_up(core, "retro_set_audio_sample", core.set_audio_sample);
    look_up(core, "retro_set_audio_sample_batch", core.set_audio_sample_batch);
    look_up(core, "retro_set_input_poll", core.set_input_poll);
    look_up(core, "retro_set_input_state", core.set_input_state);
    look_up(core, "retro_init", core.init);
    look_up(core, "retro_deinit", core.deinit);
    look_up(core, "retro_api_version", core.api_version);
    look_up(core, "retro_get_system_info", core.get_system_info);
    look_up(core, "retro_get_system_av_info", core.get_system_av_info);
    look_up(core, "retro_set_controller_port_device", core.set_controller_port_device);
    look_up(core, "retro_reset", core.reset);
    look_up(core, "retro_run", core.run);
    look_up(core, "retro_serialize_size", core.serialize_size);
    look_up(core, "retro_serialize", core.serialize);
    look_up(core, "retro_unserialize", core.unserialize);
    look_up(core, "retro_cheat_reset", core.cheat_reset);
    look_up(core, "retro_cheat_set", core.cheat_set);
    look_up(core, "retro_load_game", core.load_game);
    look_up(core, "retro_load_game_special", core.load_game_special);
    look_up(core, "retro_unload_game", core.unload_game);
    look_up(core, "retro_get_region", core.get_region);
    look_up(core, "retro_get_memory_data", core.get_memory_data);
    look_up(core, "retro_get_memory_size", core.get_memory_size);
    return core;
  }();
  return loaded;
}

// ---- The frontend's side: its callbacks and what they were given.

// The RetroPad by place, as a player holds it: the bottom face button is
// Cross, the right one Circle, the left one Square, the top one Triangle.
struct pad_button_t {
  unsigned id;
  uint32_t bit;
};
constexpr pad_button_t PAD[] = {
    {RETRO_DEVICE_ID_JOYPAD_B, PSP_CROSS},      {RETRO_DEVICE_ID_JOYPAD_A, PSP_CIRCLE},
    {RETRO_DEVICE_ID_JOYPAD_Y, PSP_SQUARE},     {RETRO_DEVICE_ID_JOYPAD_X, PSP_TRIANGLE},
    {RETRO_DEVICE_ID_JOYPAD_L, PSP_LTRIGGER},   {RETRO_DEVICE_ID_JOYPAD_R, PSP_RTRIGGER},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, PSP_SELECT}, {RETRO_DEVICE_ID_JOYPAD_START, PSP_START},
    {RETRO_DEVICE_ID_JOYPAD_UP, PSP_UP},        {RETRO_DEVICE_ID_JOYPAD_DOWN, PSP_DOWN},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, PSP_LEFT},    {RETRO_DEVICE_ID_JOYPAD_RIGHT, PSP_RIGHT},
};

// A core option as the core declared it.
struct declared_option_t {
  std::string default_value;
  std::set<std::string> values;
  bool operator==(const declared_option_t&) const = default;
};

struct frontend_t {
  std::string save_directory;
  // The core options: the version the frontend says it takes (-1: it does
  // not answer), what the core declared and how ("options" or
  // "variables"), the values chosen (an option not here is not given), and
  // whether they changed since the core last asked.
  int options_version = -1;
  std::map<std::string, declared_option_t> declared;
  std::string declared_as;
  std::map<std::string, std::string> variables;
  bool variables_changed = false;
  int pixel_format = -1;
  uint64_t quirks = 0;
  uint32_t held = 0;  // the PSP_* buttons the pad holds this frame
  std::vector<uint16_t> frame;
  unsigned width = 0, height = 0;
  uint64_t frames = 0;
  std::vector<int16_t> sound;  // every frame's, one after another
};
frontend_t frontend;

bool environment(unsigned command, void* data) {
  switch (command) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      frontend.pixel_format = *static_cast<const retro_pixel_format*>(data);
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      *static_cast<const char**>(data) = frontend.save_directory.c_str();
      return true;
    case RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS:
      frontend.quirks = *static_cast<const uint64_t*>(data);
      return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_MESSAGE:
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      if (frontend.options_version < 0) return false;
      *static_cast<unsigned*>(data) = static_cast<unsigned>(frontend.options_version);
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
      if (frontend.options_version < 1) return false;
      frontend.declared.clear();
      frontend.declared_as = "options";
      for (auto* option = static_cast<const retro_core_option_definition*>(data); option->key != nullptr; ++option) {
        declared_option_t& declared = frontend.declared[option->key];
        for (const retro_core_option_value* value = option->values; value->value != nullptr; ++value)
          declared.values.insert(value->value);
        declared.default_value = option->default_value != nullptr ? option->default_value : option->values[0].value;
      }
      return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      frontend.declared.clear();
      frontend.declared_as = "variables";
      for (auto* variable = static_cast<const retro_variable*>(data); variable->key != nullptr; ++variable) {
        // "Description; default|other|..."
        declared_option_t& declared = frontend.declared[variable->key];
        std::string_view values(variable->value);
        values.remove_prefix(values.find("; ") + 2);
        while (!values.empty()) {
          const size_t bar = values.find('|');
          if (declared.values.empty()) declared.default_value = values.substr(0, bar);
          declared.values.insert(std::string(values.substr(0, bar)));
          values.remove_prefix(bar == std::string_view::npos ? values.size() : bar + 1);
        }
      }
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* variable = static_cast<retro_variable*>(data);
      const auto chosen = frontend.variables.find(variable->key);
      if (chosen == frontend.variables.end()) return false;
      variable->value = chosen->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = frontend.variables_changed;
      frontend.variables_changed = false;
      return true;
    default:
      return false;  // no log interface either: the core writes to standard error
  }
}

void video_refresh(const void* data, unsigned width, unsigned height, size_t pitch) {
  ++frontend.frames;
  frontend.width = width;
  frontend.height = height;
  frontend.frame.resize(static_cast<size_t>(width) * height);
  for (unsigned y = 0; y < height; ++y)
    std::memcpy(&frontend.frame[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(data) + y * pitch,
                width * 2);
}

size_t audio_batch(const int16_t* data, size_t frames) {
  frontend.sound.insert(frontend.sound.end(), data, data + 2 * frames);
  return frames;
}

void audio_sample(int16_t left, int16_t right) { frontend.sound.insert(frontend.sound.end(), {left, right}); }

void input_poll() {}

int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port != 0 || device != RETRO_DEVICE_JOYPAD) return 0;
  for (const pad_button_t& button : PAD)
    if (button.id == id) return (frontend.held & button.bit) != 0 ? 1 : 0;
  return 0;
}

uint64_t frame_hash(const std::vector<uint16_t>& frame) {
  const pixels_t pixels{const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(frame.data())), SCREEN_WIDTH,
                        SCREEN_HEIGHT, SCREEN_WIDTH * 2};
  return present_screen_hash(pixels);
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The options that choose `look` (lcd_look_parse's word), chosen in the
// frontend's menu: they changed.
void choose_look(const std::string& word) {
  lcd_look_t look;
  std::string problem;
  EXPECT_TRUE(lcd_look_parse(word, look, problem)) << word << ": " << problem;
  frontend.variables = {{"qvplay_lcd", lcd_level_name(look.level)},
                        {"qvplay_lcd_contrast", std::to_string(look.contrast)},
                        {"qvplay_lcd_unlit", lcd_unlit_name(look.unlit)}};
  frontend.variables_changed = true;
}

fs::path make_work_folder() {
  char pattern[] = "/tmp/qvplay-libretro-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  return pattern;
}

// A fresh core whose save folder is `saves` (made empty: no saved values).
class LibretroCore : public testing::Test {
 protected:
  void SetUp() override {
    core_t& api = core();
    ASSERT_TRUE(api.missing.empty()) << api.missing.front();
    work = make_work_folder();
    ASSERT_FALSE(work.empty());
    saves = work / "saves";
    fs::create_directories(saves);
    frontend = frontend_t{};
    frontend.save_directory = saves.string();
    api.set_environment(environment);
    api.set_video_refresh(video_refresh);
    api.set_audio_sample(audio_sample);
    api.set_audio_sample_batch(audio_batch);
    api.set_input_poll(input_poll);
    api.set_input_state(input_state);
    api.init();
  }

  void TearDown() override {
    if (core().missing.empty()) core().deinit();
    std::error_code error;
    fs::remove_all(work, error);
  }

  bool load(const fs::path& rom) {
    const std::string path = rom.string();
    const retro_game_info info{path.c_str(), nullptr, 0, nullptr};
    return core().load_game(&info);
  }

  // Runs the frames `from` to `to` with the input file's buttons; the hash of
  // each frame by its tick, and the frames of `kept` ticks whole.
  void play(const std::vector<input_step_t>& steps, uint64_t from, uint64_t to,
            std::map<uint64_t, uint64_t>* hashes = nullptr, const std::set<uint64_t>& kept = {},
            std::map<uint64_t, std::vector<uint16_t>>* frames = nullptr) {
    size_t at = 0;
    for (uint64_t tick = from; tick <= to; ++tick) {
      while (at < steps.size() && steps[at].tick <= tick) ++at;
      frontend.held = at == 0 ? 0 : steps[at - 1].buttons;
      core().run();
      if (hashes != nullptr) (*hashes)[tick] = frame_hash(frontend.frame);
      if (frames != nullptr && kept.count(tick) != 0) (*frames)[tick] = frontend.frame;
    }
  }

  fs::path work, saves;
};

std::vector<input_step_t> input_file(const std::string& name) {
  std::vector<input_step_t> steps;
  std::string problem;
  EXPECT_TRUE(record_read_input((fs::path(QVPLAY_GOLDEN_DIR) / name).string(), steps, problem)) << problem;
  return steps;
}

fs::path rom_path(const std::string& game) { return fs::path(QVPLAY_ROMS_DIR) / game; }

// A headless screenshot back to the RGB565 screen it was widened from.
bool read_screenshot(const fs::path& png, std::vector<uint16_t>& screen, std::string& problem) {
  std::ifstream in(png, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rle_picture_t picture;
  if (!png_decode_rgba(bytes, picture, problem)) return false;
  if (picture.width != SCREEN_WIDTH || picture.height != SCREEN_HEIGHT) {
    problem = "not a 480 x 272 screenshot";
    return false;
  }
  screen.resize(static_cast<size_t>(picture.width) * picture.height);
  for (size_t i = 0; i < screen.size(); ++i) {
    const uint8_t* p = &picture.rgba[i * 4];
    screen[i] = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
  }
  return true;
}

// The samples of a WAV file's data chunk.
std::vector<int16_t> wav_samples(const fs::path& wav) {
  const bytes_t bytes = read_file(wav.string());
  std::vector<int16_t> samples;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<uint32_t>(bytes[at + 7]) << 24;
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      for (size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

struct bundled_game_t {
  const char* rom;
  const char* input;
};
// Egg Catch first: it draws random numbers, so Tower Climb, played after it
// in a fresh core, shows that a fresh core starts them afresh.
constexpr bundled_game_t BUNDLED_GAMES[] = {{"Egg Catch.qvr", "eggcatch.txt"}, {"Tower Climb.qvr", "towerclimb.txt"}};

// ---- The library.

TEST(LibretroLibrary, ExportsTheLibretroFunctionsOnlyAndNeedsNoSdl) {
  ASSERT_TRUE(core().missing.empty()) << core().missing.front();
  EXPECT_EQ(core().api_version(), RETRO_API_VERSION);
  retro_system_info info{};
  core().get_system_info(&info);
  EXPECT_STREQ(info.library_name, "qvplay");
  EXPECT_STREQ(info.valid_extensions, "qvr");
  EXPECT_TRUE(info.need_fullpath);
  EXPECT_FALSE(info.block_extract);
  retro_system_av_info av{};
  core().get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 480u);
  EXPECT_EQ(av.geometry.base_height, 272u);
  EXPECT_EQ(av.timing.fps, 60.0);
  EXPECT_EQ(av.timing.sample_rate, 44100.0);
  EXPECT_EQ(core().get_region(), static_cast<unsigned>(RETRO_REGION_NTSC));

  const run_t exported = run_command("nm -D --defined-only '" + std::string(QVPLAY_LIBRETRO_PATH) + "'");
  ASSERT_EQ(exported.status, 0) << exported.out;
  std::istringstream lines(exported.out);
  int functions = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    if (name.empty()) continue;  // an undefined weak symbol's line
    EXPECT_EQ(name.rfind("retro_", 0), 0u) << name << " is exported";
    ++functions;
  }
  EXPECT_EQ(functions, 25);
  const run_t needed = run_command("readelf -d '" + std::string(QVPLAY_LIBRETRO_PATH) + "'");
  ASSERT_EQ(needed.status, 0);
  EXPECT_EQ(needed.out.find("SDL"), std::string::npos) << needed.out;
}

// ---- The bundled games.

// The core's frames and sound are the headless player's, byte for byte, and
// so is the value file each leaves; both start with no saved values.
TEST_F(LibretroCore, PlaysTheBundledGamesAsTheHeadlessPlayerDoes) {
  constexpr uint64_t TICKS = 3000, EVERY = 100;
  for (const bundled_game_t& bundled : BUNDLED_GAMES) {
    SCOPED_TRACE(bundled.rom);
    const fs::path headless = work / "headless";
    fs::remove_all(headless);
    fs::create_directories(headless);
    const std::string command = "cd '" + headless.string() + "' && '" + QVPLAY_PATH + "' --headless --ticks " +
                                std::to_string(TICKS) + " --input '" +
                                (fs::path(QVPLAY_GOLDEN_DIR) / bundled.input).string() + "' --shot-every " +
                                std::to_string(EVERY) + ":shot --wav sound.wav '" + rom_path(bundled.rom).string() +
                                "' 2>&1";
    const run_t player = run_command(command);
    ASSERT_EQ(player.status, 0) << command << "\n" << player.out;

    // A fresh core for each game, as a frontend starts one.
    core().deinit();
    fs::remove_all(saves);
    fs::create_directories(saves);
    frontend = frontend_t{};
    frontend.save_directory = saves.string();
    core().init();
    ASSERT_TRUE(load(rom_path(bundled.rom)));
    EXPECT_EQ(frontend.pixel_format, RETRO_PIXEL_FORMAT_RGB565);
    std::set<uint64_t> kept;
    for (uint64_t tick = EVERY; tick <= TICKS; tick += EVERY) kept.insert(tick);
    std::map<uint64_t, std::vector<uint16_t>> frames;
    play(input_file(bundled.input), 1, TICKS, nullptr, kept, &frames);
    core().unload_game();
    EXPECT_EQ(frontend.frames, TICKS);
    EXPECT_EQ(frontend.width, 480u);
    EXPECT_EQ(frontend.height, 272u);

    for (uint64_t tick : kept) {
      char name[32];
      std::snprintf(name, sizeof name, "shot%06llu.png", static_cast<unsigned long long>(tick));
      std::vector<uint16_t> screen;
      std::string problem;
      ASSERT_TRUE(read_screenshot(headless / name, screen, problem)) << name << ": " << problem;
      EXPECT_TRUE(screen == frames[tick]) << "the frame of tick " << tick << " differs";
    }
    const std::vector<int16_t> sound = wav_samples(headless / "sound.wav");
    ASSERT_EQ(frontend.sound.size(), TICKS * 735 * 2);
    EXPECT_TRUE(sound == frontend.sound) << "the sound differs";

    const std::string values = fs::path(bundled.rom).replace_extension(".sco").string();
    EXPECT_EQ(read_file((saves / values).string()), read_file((headless / "high" / values).string()));
  }
}

TEST_F(LibretroCore, ShowsTheTablesScreens) {
  const std::vector<golden_row_t> rows = golden_rows(QVPLAY_GOLDEN_DIR);
  ASSERT_FALSE(rows.empty());
  std::map<std::pair<std::string, std::string>, std::vector<const golden_row_t*>> runs;
  for (const golden_row_t& row : rows) runs[{row.game, row.input}].push_back(&row);
  for (const auto& [key, run_rows] : runs) {
    SCOPED_TRACE(key.first);
    // Each game in a fresh core with no saved values.
    core().deinit();
    fs::remove_all(saves);
    fs::create_directories(saves);
    core().init();
    ASSERT_TRUE(load(rom_path(key.first)));
    std::set<uint64_t> ticks;
    for (const golden_row_t* row : run_rows) ticks.insert(row->tick);
    std::map<uint64_t, std::vector<uint16_t>> frames;
    play(input_file(key.second), 1, *ticks.rbegin(), nullptr, ticks, &frames);
    core().unload_game();
    for (const golden_row_t* row : run_rows)
      EXPECT_EQ(hex(frame_hash(frames[row->tick])), row->hash) << "tick " << row->tick;
  }
}

// ---- The LCD look, as core options.

// Declared as core options to a frontend that takes them, else as
// variables; the same options with the same defaults either way.
TEST_F(LibretroCore, DeclaresTheLcdOptions) {
  std::set<std::string> percents;
  for (int percent = 50; percent <= 200; percent += 10) percents.insert(std::to_string(percent));
  const std::map<std::string, declared_option_t> expected = {
      {"qvplay_lcd", {"off", {"off", "soft", "strong"}}},
      {"qvplay_lcd_contrast", {"100", percents}},
      {"qvplay_lcd_unlit", {"game", {"game", "on", "off"}}},
  };
  const std::pair<int, const char*> frontends[] = {{-1, "variables"}, {0, "variables"}, {1, "options"}, {2, "options"}};
  for (const auto& [version, declared_as] : frontends) {
    SCOPED_TRACE("options version " + std::to_string(version));
    frontend = frontend_t{};
    frontend.options_version = version;
    core().set_environment(environment);
    EXPECT_EQ(frontend.declared_as, declared_as);
    EXPECT_TRUE(frontend.declared == expected);
  }
}

// Chosen before the game is loaded, the options' look shows the table's
// screens of it, as the headless player's --lcd: the core draws every tick.
TEST_F(LibretroCore, ShowsTheLcdLooksScreens) {
  const std::vector<golden_row_t> rows = golden_rows(QVPLAY_GOLDEN_DIR, "lcd_screens.tsv");
  ASSERT_FALSE(rows.empty());
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<const golden_row_t*>> runs;
  for (const golden_row_t& row : rows) runs[{row.game, row.input, row.look}].push_back(&row);
  for (const auto& [key, run_rows] : runs) {
    const auto& [game, input, look] = key;
    SCOPED_TRACE(game + " " + look);
    core().deinit();
    fs::remove_all(saves);
    fs::create_directories(saves);
    core().init();
    choose_look(look);
    ASSERT_TRUE(load(rom_path(game)));
    std::set<uint64_t> ticks;
    for (const golden_row_t* row : run_rows) ticks.insert(row->tick);
    std::map<uint64_t, std::vector<uint16_t>> frames;
    play(input_file(input), 1, *ticks.rbegin(), nullptr, ticks, &frames);
    core().unload_game();
    for (const golden_row_t* row : run_rows)
      EXPECT_EQ(hex(frame_hash(frames[row->tick])), row->hash) << "tick " << row->tick;
  }
}

// Options changed in the frontend's menu while the game runs take effect
// at the next frame, without a reload: the look chosen before the first
// frame shows its table's screen; back at the defaults, the frames are
// exact again. A save state made and loaded with the look on still brings
// back its tick: the frames after it are the table's.
TEST_F(LibretroCore, TheLcdOptionsChangeWhileTheGameRuns) {
  const std::vector<golden_row_t> exact = golden_rows(QVPLAY_GOLDEN_DIR);
  const std::vector<golden_row_t> looks = golden_rows(QVPLAY_GOLDEN_DIR, "lcd_screens.tsv");
  const auto hash_of = [](const std::vector<golden_row_t>& rows, uint64_t tick, const std::string& look) {
    for (const golden_row_t& row : rows)
      if (row.game == "Egg Catch.qvr" && row.input == "eggcatch.txt" && row.tick == tick && row.look == look)
        return row.hash;
    ADD_FAILURE() << "no row of Egg Catch at tick " << tick << " " << look;
    return std::string();
  };
  const std::vector<input_step_t> steps = input_file("eggcatch.txt");
  ASSERT_TRUE(load(rom_path("Egg Catch.qvr")));  // no option given: the defaults
  choose_look("strong");
  std::map<uint64_t, uint64_t> hashes;
  play(steps, 1, 101, &hashes);
  EXPECT_EQ(hex(hashes[101]), hash_of(looks, 101, "strong"));

  choose_look("off");
  play(steps, 102, 900, &hashes);
  EXPECT_EQ(hex(hashes[900]), hash_of(exact, 900, ""));

  // Changed values the frontend does not say changed are not read.
  choose_look("strong");
  frontend.variables_changed = false;
  play(steps, 901, 3000, &hashes);
  EXPECT_EQ(hex(hashes[3000]), hash_of(exact, 3000, ""));
  core().unload_game();

  // A fresh core, as the table's run starts: its random numbers from the first.
  core().deinit();
  fs::remove_all(saves);
  fs::create_directories(saves);
  core().init();
  ASSERT_TRUE(load(rom_path("Egg Catch.qvr")));
  choose_look("soft");
  play(steps, 1, 60);
  std::vector<uint8_t> state(core().serialize_size());
  ASSERT_FALSE(state.empty());
  ASSERT_TRUE(core().serialize(state.data(), state.size()));
  play(steps, 61, 80);
  ASSERT_TRUE(core().unserialize(state.data(), state.size()));
  hashes.clear();
  play(steps, 61, 112, &hashes);
  EXPECT_EQ(hex(hashes[112]), hash_of(looks, 112, "soft"));
  core().unload_game();
}

// A state taken at a tick and loaded later, or into the game started anew,
// brings back that tick: its screen, and the same frames and sound after it.
TEST_F(LibretroCore, ASaveStateReturnsToItsTick) {
  constexpr uint64_t SAVED = 600, END = 900;
  for (const bundled_game_t& bundled : BUNDLED_GAMES) {
    SCOPED_TRACE(bundled.rom);
    const std::vector<input_step_t> steps = input_file(bundled.input);
    ASSERT_TRUE(load(rom_path(bundled.rom)));
    EXPECT_EQ(frontend.quirks, static_cast<uint64_t>(RETRO_SERIALIZATION_QUIRK_CORE_VARIABLE_SIZE));
    play(steps, 1, SAVED);
    const std::vector<uint16_t> saved_frame = frontend.frame;
    const size_t size = core().serialize_size();
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(core().serialize(state.data(), state.size()));
    std::vector<uint8_t> short_buffer(64);
    EXPECT_FALSE(core().serialize(short_buffer.data(), short_buffer.size()));

    std::map<uint64_t, uint64_t> first, again;
    frontend.sound.clear();
    play(steps, SAVED + 1, END, &first);
    const std::vector<int16_t> first_sound = frontend.sound;
    const std::vector<uint16_t> end_frame = frontend.frame;

    // Damaged states are refused, and the game goes on where it was.
    const auto* video = static_cast<const uint16_t*>(core().get_memory_data(RETRO_MEMORY_VIDEO_RAM));
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(core().get_memory_size(RETRO_MEMORY_VIDEO_RAM), 480u * 272 * 2);
    std::vector<uint8_t> damaged = state;
    damaged[0] ^= 1;
    EXPECT_FALSE(core().unserialize(damaged.data(), damaged.size()));
    damaged = state;
    const std::string text(reinterpret_cast<const char*>(state.data()) + 16, 200);
    const size_t image_line = text.find("# image ");
    ASSERT_NE(image_line, std::string::npos);
    char& digit = reinterpret_cast<char&>(damaged[16 + image_line + 8]);
    digit = digit == '0' ? '1' : '0';  // a state of another version of the game
    EXPECT_FALSE(core().unserialize(damaged.data(), damaged.size()));
    EXPECT_TRUE(std::equal(end_frame.begin(), end_frame.end(), video));

    // Back to the saved tick.
    ASSERT_TRUE(core().unserialize(state.data(), state.size()));
    EXPECT_TRUE(std::equal(saved_frame.begin(), saved_frame.end(), video)) << "the saved tick's screen";
    frontend.sound.clear();
    play(steps, SAVED + 1, END, &again);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(frontend.sound == first_sound);

    // Into the same game started anew.
    core().unload_game();
    ASSERT_TRUE(load(rom_path(bundled.rom)));
    play(steps, 1, 10);
    ASSERT_TRUE(core().unserialize(state.data(), state.size()));
    EXPECT_TRUE(std::equal(saved_frame.begin(), saved_frame.end(), video)) << "the saved tick's screen";
    again.clear();
    frontend.sound.clear();
    play(steps, SAVED + 1, END, &again);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(frontend.sound == first_sound);
    core().unload_game();
  }
}

// ---- The pad and the values, with a game of the test's own.

// Each tick the game appends to a saved value a letter for each of its
// buttons held (its names: a is Circle, b Cross, x Triangle, y Square),
// and counts its starts.
const char* const PAD_GAME = R"(
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
local starts = (system.loadvalue('starts') or 0) + 1
system.savevalue('starts', starts)
local letters = {up = 'U', down = 'D', left = 'L', right = 'R', a = 'A', b = 'B', x = 'X', y = 'Y',
                 l1 = 'l', r1 = 'r', select = 's', start = 'S'}
local order = {'up', 'down', 'left', 'right', 'a', 'b', 'x', 'y', 'l1', 'r1', 'select', 'start'}
local seen = ''
local frame = system.init(background, {}, function() end, function() end, {}, nil)
return function()
  local held = system.inputstate()
  local now = ''
  for _, name in ipairs(order) do if held[name] then now = now .. letters[name] end end
  if #seen < 40 then seen = seen .. (now == '' and '-' or now) .. '.' end
  system.savevalue('held', seen)
  return frame()
end
)";

// The text saved under `key` in a value file: eight entries, their types
// first, then their keys (32 bytes each), their texts (64 bytes each), and
// the count of entries in use last.
std::string saved_text(const bytes_t& values, const std::string& key) {
  if (values.size() != 777) return "";
  for (int entry = 0; entry < values[776] && entry < 8; ++entry) {
    const char* name = reinterpret_cast<const char*>(&values[8 + 32 * entry]);
    if (std::string(name, strnlen(name, 32)) != key) continue;
    const char* text = reinterpret_cast<const char*>(&values[264 + 64 * entry]);
    return std::string(text, strnlen(text, 64));
  }
  return "";
}

TEST_F(LibretroCore, TheRetroPadIsTheHandheldsButtonsAndValuesAreKeptInTheSaveFolder) {
  const bytes_t background = rle_image(
      480, std::vector<rle_row_t>(272, rle_row_t{{4, 480, std::vector<uint16_t>(480, 0x001F)}}));
  const fs::path rom = work / "Pad Test.qvr";
  write_file(rom.string(), bzip2_compress(tar_archive({stream_member("main.bs", PAD_GAME),
                                                       {"bg.rle", std::string(background.begin(), background.end()), ""}})));
  const fs::path values = saves / "Pad Test.sco";

  // One RetroPad button a tick, by its id, then L with R, then nothing.
  const std::pair<unsigned, const char*> presses[] = {
      {RETRO_DEVICE_ID_JOYPAD_B, "B"},     {RETRO_DEVICE_ID_JOYPAD_A, "A"},      {RETRO_DEVICE_ID_JOYPAD_Y, "Y"},
      {RETRO_DEVICE_ID_JOYPAD_X, "X"},     {RETRO_DEVICE_ID_JOYPAD_L, "l"},      {RETRO_DEVICE_ID_JOYPAD_R, "r"},
      {RETRO_DEVICE_ID_JOYPAD_SELECT, "s"}, {RETRO_DEVICE_ID_JOYPAD_START, "S"}, {RETRO_DEVICE_ID_JOYPAD_UP, "U"},
      {RETRO_DEVICE_ID_JOYPAD_DOWN, "D"},  {RETRO_DEVICE_ID_JOYPAD_LEFT, "L"},   {RETRO_DEVICE_ID_JOYPAD_RIGHT, "R"},
  };
  ASSERT_TRUE(load(rom));
  std::string expected;
  for (const auto& [id, letter] : presses) {
    frontend.held = 0;
    for (const pad_button_t& button : PAD)
      if (button.id == id) frontend.held = button.bit;
    core().run();
    expected += std::string(letter) + ".";
  }
  // L with R is the game's: it goes on.
  frontend.held = PSP_LTRIGGER | PSP_RTRIGGER;
  core().run();
  frontend.held = 0;
  core().run();
  expected += "lr.-.";
  EXPECT_FALSE(fs::exists(values)) << "written before a second of play";
  // Within a second of play of a change, the file has it.
  for (int tick = 0; tick < 60; ++tick) core().run();
  EXPECT_EQ(saved_text(read_file(values.string()), "held").substr(0, expected.size()), expected);
  EXPECT_EQ(saved_text(read_file(values.string()), "starts"), "1");
  EXPECT_EQ(frontend.frames, 14u + 60);

  // The values go on over a reset, and are written when the game is unloaded.
  core().reset();
  core().run();
  core().unload_game();
  EXPECT_EQ(saved_text(read_file(values.string()), "starts"), "2");
  EXPECT_EQ(saved_text(read_file(values.string()), "held"), "-.");
  // A game loaded finds what its file holds: here, nothing.
  fs::remove(values);
  ASSERT_TRUE(load(rom));
  core().unload_game();
  EXPECT_EQ(saved_text(read_file(values.string()), "starts"), "1");
}

TEST_F(LibretroCore, RefusesWhatIsNoGame) {
  EXPECT_FALSE(load(work / "missing.qvr"));
  write_file((work / "text.qvr").string(), bytes_of("not a ROM"));
  EXPECT_FALSE(load(work / "text.qvr"));
  EXPECT_FALSE(load(work));  // a folder
  EXPECT_FALSE(core().load_game(nullptr));
  EXPECT_EQ(core().serialize_size(), 0u);
  uint8_t byte = 0;
  EXPECT_FALSE(core().unserialize(&byte, 1));
  core().run();  // no game: a black screen and silence
  EXPECT_EQ(frontend.frames, 1u);
  EXPECT_EQ(frontend.sound.size(), 735u * 2);
}

}  // namespace
