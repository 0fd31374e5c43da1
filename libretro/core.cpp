// qvplay as a libretro core: a frontend (RetroArch and others) opens a .qvr
// file and plays the running game (game/session.h) one tick per retro_run,
// the RetroPad as the handheld's buttons, the game's values in the
// frontend's save folder, save states made of the session's log, and the
// LCD look (game/lcd.h) as core options.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/bk_sound.h"
#include "files/files.h"
#include "game/lcd.h"
#include "game/session.h"
#include "host/value_store.h"
#include "libretro/libretro_api.h"
#include "rom/rom_file.h"

namespace fs = std::filesystem;

namespace {

struct frontend_t {
  retro_environment_t environment = nullptr;
  retro_video_refresh_t video = nullptr;
  retro_audio_sample_t audio_sample = nullptr;
  retro_audio_sample_batch_t audio_batch = nullptr;
  retro_input_poll_t input_poll = nullptr;
  retro_input_state_t input_state = nullptr;
  retro_log_printf_t log = nullptr;
};
frontend_t frontend;

// The RetroPad's buttons by their place, as the desktop's joystick gives its
// buttons 0 to 7 to Cross, Circle, Square, Triangle, L, R, Select, Start:
// the bottom face button is Cross, the right one Circle, the left one Square
// and the top one Triangle, whatever letters a pad prints on them.
struct pad_button_t {
  unsigned id;
  uint32_t bit;
  const char* name;
};
constexpr pad_button_t PAD_BUTTONS[] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, PSP_UP, "Up"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, PSP_DOWN, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, PSP_LEFT, "Left"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, PSP_RIGHT, "Right"},
    {RETRO_DEVICE_ID_JOYPAD_B, PSP_CROSS, "Cross"},
    {RETRO_DEVICE_ID_JOYPAD_A, PSP_CIRCLE, "Circle"},
    {RETRO_DEVICE_ID_JOYPAD_Y, PSP_SQUARE, "Square"},
    {RETRO_DEVICE_ID_JOYPAD_X, PSP_TRIANGLE, "Triangle"},
    {RETRO_DEVICE_ID_JOYPAD_L, PSP_LTRIGGER, "L"},
    {RETRO_DEVICE_ID_JOYPAD_R, PSP_RTRIGGER, "R"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, PSP_SELECT, "Select"},
    {RETRO_DEVICE_ID_JOYPAD_START, PSP_START, "Start"},
};

// A game's values reach its file within a second of play of changing, and
// no more often: a game may save a value every tick, and each write waits
// for the disk.
constexpr uint64_t VALUES_WRITE_RUNS = 60;

// A save state: STATE_MAGIC, the text's length (32 bits, little-endian),
// the session's quick-save text, then zeros to the size reported. The size
// is the text's with room to spare, in whole steps, so that it changes
// rarely while the log grows (a frontend that keeps states in memory, for
// rewind or run-ahead, reallocates then).
constexpr char STATE_MAGIC[12] = {'q', 'v', 'p', 'l', 'a', 'y', ' ', 's', 't', 'a', 't', 'e'};
constexpr size_t STATE_HEADER_BYTES = sizeof STATE_MAGIC + 4;
constexpr size_t STATE_SPARE_BYTES = 256u << 10;
constexpr size_t STATE_STEP_BYTES = 1u << 20;

// The core options: the LCD look, as the desktop's settings lcd,
// lcd.contrast and lcd.unlit choose it there. Declared as core options
// (version 1) to a frontend that takes them, else as variables, whose first
// value is the default.
constexpr const char* OPTION_LEVEL = "qvplay_lcd";
constexpr const char* OPTION_CONTRAST = "qvplay_lcd_contrast";
constexpr const char* OPTION_UNLIT = "qvplay_lcd_unlit";

const retro_core_option_definition OPTIONS[] = {
    {OPTION_LEVEL, "LCD look",
     "The look of a liquid-crystal screen: segments that darken and clear over tens of milliseconds, and their "
     "shadow on the background. Soft takes the hard edge off a blink; strong leaves the short trail of an old "
     "screen. Off shows each frame exactly.",
     {{"off", "Off"}, {"soft", "Soft"}, {"strong", "Strong"}, {nullptr, nullptr}},
     "off"},
    {OPTION_CONTRAST, "LCD contrast",
     "Lit segments against the background, in percent: 100 is the game's own picture.",
     {{"50", "50%"},
      {"60", "60%"},
      {"70", "70%"},
      {"80", "80%"},
      {"90", "90%"},
      {"100", "100%"},
      {"110", "110%"},
      {"120", "120%"},
      {"130", "130%"},
      {"140", "140%"},
      {"150", "150%"},
      {"160", "160%"},
      {"170", "170%"},
      {"180", "180%"},
      {"190", "190%"},
      {"200", "200%"},
      {nullptr, nullptr}},
     "100"},
    {OPTION_UNLIT, "LCD unlit segments",
     "The game's hidden images drawn faintly, as the unlit segments of a real screen: as the game wants, on "
     "(unless the game forbids it) or off.",
     {{"game", "As the game wants"}, {"on", "On"}, {"off", "Off"}, {nullptr, nullptr}},
     "game"},
    {nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

const retro_variable VARIABLES[] = {
    {OPTION_LEVEL, "LCD look; off|soft|strong"},
    {OPTION_CONTRAST, "LCD contrast (percent); 100|110|120|130|140|150|160|170|180|190|200|50|60|70|80|90"},
    {OPTION_UNLIT, "LCD unlit segments; game|on|off"},
    {nullptr, nullptr},
};

// One game at a time, as the engine's module state allows.
struct core_game_t {
  std::unique_ptr<rom_image_t> image;  // the ROM's bytes, which the container reads in place
  qvrom_t rom{};
  bool rom_open = false;
  uint64_t image_hash = 0;
  std::string name;         // the ROM's file name: its layout, and its saves
  std::string values_path;  // SAVE_DIRECTORY/NAME.sco
  qvlua_t host{};
  bool running = false;  // started and not ended
  bool stopped = false;  // its script ran past its time: it ticks no more
  std::array<uint8_t, VALUE_STORE_BYTES> values_written{};  // the value record as its file holds it
  uint64_t runs_since_write = 0;
  bool write_failed = false;   // said once, not every second
  std::string reported_error;  // the script error last said
  // The state text made for retro_serialize_size, for the retro_serialize
  // that follows it at the same tick.
  std::string state_text;
  bool state_text_made = false;
  uint64_t state_text_tick = 0;
};
core_game_t game;

std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT> screen{};
const std::array<int16_t, BK_SOUND_VALUES> silence{};

pixels_t screen_pixels() {
  return pixels_t{reinterpret_cast<uint8_t*>(screen.data()), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2};
}

void say(retro_log_level level, const std::string& text) {
  if (frontend.log != nullptr)
    frontend.log(level, "qvplay: %s\n", text.c_str());
  else
    std::fprintf(stderr, "qvplay: %s\n", text.c_str());
}

// What the player should see, on the frontend's screen for five seconds.
void show(const std::string& text) {
  say(RETRO_LOG_ERROR, text);
  retro_message message{text.c_str(), 300};
  if (frontend.environment != nullptr) frontend.environment(RETRO_ENVIRONMENT_SET_MESSAGE, &message);
}

std::string first_line(const char* text, const char* otherwise) {
  if (text == nullptr || *text == '\0') return otherwise;
  return std::string(text, std::strcspn(text, "\n"));
}

// The value file: NAME.sco in the frontend's save folder, as the desktop
// keeps high/NAME.sco (the same bytes: a file copied between them works);
// beside the ROM when the frontend names no save folder.
std::string values_path_of(const std::string& rom_path, const std::string& name) {
  const char* folder = nullptr;
  fs::path directory;
  if (frontend.environment != nullptr && frontend.environment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &folder) &&
      folder != nullptr && *folder != '\0')
    directory = folder;
  else
    directory = fs::path(rom_path).parent_path();
  return (directory / fs::path(name).replace_extension(".sco")).string();
}

void write_values() {
  const uint8_t* record = qvlua_value_record();
  std::error_code error;
  fs::create_directories(fs::path(game.values_path).parent_path(), error);
  std::string problem;
  game.runs_since_write = 0;
  if (!file_write_whole(game.values_path, std::span<const uint8_t>(record, VALUE_STORE_BYTES), problem)) {
    if (!game.write_failed) say(RETRO_LOG_ERROR, "the game's values were not saved: " + problem);
    game.write_failed = true;
    return;
  }
  game.write_failed = false;
  std::memcpy(game.values_written.data(), record, VALUE_STORE_BYTES);
}

void keep_values() {
  if (++game.runs_since_write < VALUES_WRITE_RUNS) return;
  if (std::memcmp(game.values_written.data(), qvlua_value_record(), VALUE_STORE_BYTES) != 0) write_values();
}

void declare_options() {
  unsigned version = 0;
  if (!frontend.environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
  if (version >= 1 && frontend.environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, const_cast<retro_core_option_definition*>(OPTIONS)))
    return;
  frontend.environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(VARIABLES));
}

// An option's value as the frontend gives it ("" when it gives none).
std::string_view option_value(const char* key) {
  retro_variable variable{key, nullptr};
  if (frontend.environment == nullptr || !frontend.environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) ||
      variable.value == nullptr)
    return {};
  return variable.value;
}

// The look the options choose: an option the frontend does not give, or
// gives with a value not its own, is at its default.
lcd_look_t look_of_options() {
  lcd_look_t look;
  if (const auto level = lcd_level_named(option_value(OPTION_LEVEL))) look.level = *level;
  const std::string_view contrast = option_value(OPTION_CONTRAST);
  int percent = 0;
  const auto [end, error] = std::from_chars(contrast.data(), contrast.data() + contrast.size(), percent);
  if (!contrast.empty() && error == std::errc{} && end == contrast.data() + contrast.size() &&
      percent >= LCD_CONTRAST_LOW && percent <= LCD_CONTRAST_HIGH)
    look.contrast = percent;
  if (const auto unlit = lcd_unlit_named(option_value(OPTION_UNLIT))) look.unlit = *unlit;
  return look;
}

// The options again when the frontend says one changed: the next frame has
// the new look (a new level starts from the frame as it is).
void follow_options() {
  bool changed = false;
  if (frontend.environment != nullptr && frontend.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed) &&
      changed)
    lcd_set_look(look_of_options());
}

void forget_state_text() {
  game.state_text.clear();
  game.state_text_made = false;
}

// Starts the open ROM's game with the value record as it is, and the
// carried state as the last game left it.
bool start_game() {
  game_start_t start;
  start.rom = &game.rom;
  start.image = game.image_hash;
  start.name = game.name;
  if (game_start(&game.host, start) != 0) {
    show(game.name + " cannot start: " + first_line(qvlua_create_error(), "its script failed"));
    return false;
  }
  game.runs_since_write = 0;
  game.running = true;
  game.stopped = false;
  game.reported_error.clear();
  forget_state_text();
  screen.fill(0);
  game_forget_layout();
  return true;
}

// Ends the running game, its values saved first, as the desktop does.
void end_game() {
  if (!game.running) return;
  write_values();
  game_end(&game.host);
  game.running = false;
  forget_state_text();
}

void close_game() {
  end_game();
  if (game.rom_open) qvrom_destroy(&game.rom);
  game = core_game_t{};
  screen.fill(0);
}

uint32_t pad_buttons() {
  if (frontend.input_state == nullptr) return 0;
  uint32_t held = 0;
  for (const pad_button_t& button : PAD_BUTTONS)
    if (frontend.input_state(0, RETRO_DEVICE_JOYPAD, 0, button.id) != 0) held |= button.bit;
  return held;
}

void describe_pad() {
  retro_input_descriptor descriptors[std::size(PAD_BUTTONS) + 1] = {};
  for (size_t i = 0; i < std::size(PAD_BUTTONS); ++i)
    descriptors[i] = {0, RETRO_DEVICE_JOYPAD, 0, PAD_BUTTONS[i].id, PAD_BUTTONS[i].name};
  frontend.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, descriptors);
}

void send_sound(const int16_t* values) {
  if (frontend.audio_batch != nullptr) {
    // A frontend may take a batch in parts; one that takes nothing is not waited for.
    size_t sent = 0;
    while (sent < BK_SOUND_FRAMES) {
      const size_t taken = frontend.audio_batch(values + 2 * sent, BK_SOUND_FRAMES - sent);
      if (taken == 0) break;
      sent += taken;
    }
  } else if (frontend.audio_sample != nullptr) {
    for (int frame = 0; frame < BK_SOUND_FRAMES; ++frame) frontend.audio_sample(values[2 * frame], values[2 * frame + 1]);
  }
}

void report_script_error() {
  const char* error = qvlua_last_error(&game.host);
  if (error == nullptr || game.reported_error == error) return;
  game.reported_error = error;
  say(RETRO_LOG_ERROR, std::string("script error: ") + error);
  show(first_line(error, "script error"));
}

// The running game's quick-save text, made once a tick.
const std::string* state_text() {
  if (game.state_text_made && game.state_text_tick == game_ticks()) return &game.state_text;
  std::string problem;
  if (!game_log_text(true, game.state_text, problem)) {
    say(RETRO_LOG_ERROR, "no save state: " + problem);
    forget_state_text();
    return nullptr;
  }
  game.state_text_made = true;
  game.state_text_tick = game_ticks();
  return &game.state_text;
}

size_t state_size(size_t text_bytes) {
  const size_t needed = STATE_HEADER_BYTES + text_bytes + STATE_SPARE_BYTES;
  return (needed + STATE_STEP_BYTES - 1) / STATE_STEP_BYTES * STATE_STEP_BYTES;
}

// The quick-save text of a save state, checked against the state's size.
bool text_of_state(const uint8_t* bytes, size_t size, std::string_view& text) {
  if (bytes == nullptr || size < STATE_HEADER_BYTES || std::memcmp(bytes, STATE_MAGIC, sizeof STATE_MAGIC) != 0)
    return false;
  const uint8_t* length_bytes = bytes + sizeof STATE_MAGIC;
  const uint64_t length = static_cast<uint64_t>(length_bytes[0]) | static_cast<uint64_t>(length_bytes[1]) << 8 |
                          static_cast<uint64_t>(length_bytes[2]) << 16 | static_cast<uint64_t>(length_bytes[3]) << 24;
  if (length > size - STATE_HEADER_BYTES || length > RECORD_MAX_BYTES) return false;
  text = std::string_view(reinterpret_cast<const char*>(bytes + STATE_HEADER_BYTES), length);
  return true;
}

// Plays the saved game again to its tick, as the desktop's quick load does;
// the running game comes back as it was when that fails.
bool load_state(std::string_view text) {
  std::string problem;
  game_load_t* load = game_load_begin(&game.host, text, game.name + "'s save state", problem);
  if (load == nullptr) {
    say(RETRO_LOG_ERROR, problem);
    return false;
  }
  pixels_t pixels = screen_pixels();
  bool stopped = false;
  while (!game_load_done(load) && !stopped) stopped = game_load_step(&game.host, load, &pixels).stopped;
  game_load_end(&game.host, load, !stopped);
  forget_state_text();
  // The screen as the game shows it now (the loaded tick, or the running
  // game's last), drawn whole: what an earlier game left around it goes.
  // The same moment drawn again (no clock): with the LCD look, afresh.
  game_forget_layout();
  game_draw_frame(&game.host, game_special(), pixels);
  if (stopped) {
    show("The save state could not be loaded: the game stopped responding while it was played again");
    return false;
  }
  game.stopped = false;
  game.reported_error.clear();
  return true;
}

}  // namespace

extern "C" {

// The options are declared as early as a frontend asks them to be.
void retro_set_environment(retro_environment_t environment) {
  frontend.environment = environment;
  if (environment != nullptr) declare_options();
}
void retro_set_video_refresh(retro_video_refresh_t refresh) { frontend.video = refresh; }
void retro_set_audio_sample(retro_audio_sample_t sample) { frontend.audio_sample = sample; }
void retro_set_audio_sample_batch(retro_audio_sample_batch_t batch) { frontend.audio_batch = batch; }
void retro_set_input_poll(retro_input_poll_t poll) { frontend.input_poll = poll; }
void retro_set_input_state(retro_input_state_t state) { frontend.input_state = state; }

// A fresh core finds what a fresh desktop player finds: both random
// generators at their first state, the zoom off. Both then carry over from
// game to game until retro_deinit, as on the desktop (a frontend may keep
// the library loaded across a deinit, so this is set, not assumed).
void retro_init() {
  retro_log_callback log{};
  frontend.log = frontend.environment != nullptr && frontend.environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log)
                     ? log.log
                     : nullptr;
  qvlua_set_carried(qvlua_carried_t{});
  game_forget_layout();
}

void retro_deinit() {
  try {
    close_game();
  } catch (...) {
    game = core_game_t{};
  }
  lcd_set_look(lcd_look_t{});  // off: nothing of it kept
}

unsigned retro_api_version() { return RETRO_API_VERSION; }

void retro_get_system_info(retro_system_info* info) {
  *info = {};
  info->library_name = "qvplay";
  info->library_version = "1.0";
  info->valid_extensions = "qvr";
  // The ROM is read from its file as the desktop reads it (rom/rom_file.h),
  // and its name chooses its layout and names its value file.
  info->need_fullpath = true;
  // A .qvr is no archive a frontend knows (it is bzip2-compressed tar);
  // a .qvr inside a zip file is best unpacked by the frontend.
  info->block_extract = false;
}

void retro_get_system_av_info(retro_system_av_info* info) {
  *info = {};
  info->geometry = {SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT,
                    static_cast<float>(SCREEN_WIDTH) / SCREEN_HEIGHT};
  info->timing = {60.0, 44100.0};
}

void retro_set_controller_port_device(unsigned, unsigned) {}

// The game started again, as leaving it and starting it on the desktop
// would: its values saved, the carried state as it left it. The values go
// on from memory, not from the file, which a failed write may have left
// behind.
void retro_reset() {
  if (!game.rom_open) return;
  try {
    end_game();
    start_game();
  } catch (...) {
    show("The game could not start again: the core ran short of memory");
    game.running = false;
  }
}

void retro_run() {
  follow_options();
  if (frontend.input_poll != nullptr) frontend.input_poll();
  const uint32_t held = pad_buttons();
  const int16_t* sound = silence.data();
  if (game.running && !game.stopped) {
    try {
      pixels_t pixels = screen_pixels();
      // L with R held is the desktop's way out of a game (step.leave): here
      // leaving is the frontend's, so the game gets both buttons and the
      // request goes unheeded.
      const game_step_t step = game_step(&game.host, held, &pixels, true);
      report_script_error();
      if (step.stopped) {
        game.stopped = true;
        show(game.name + " stopped responding: its script ran too long. Restart it, or load a save state");
      } else {
        sound = step.sound;
      }
      keep_values();
    } catch (...) {
      game.stopped = true;
      show("The core ran short of memory: the game is stopped");
    }
  }
  if (frontend.video != nullptr) frontend.video(screen.data(), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2);
  send_sound(sound);
}

// Generous: the log's text now, with room to spare, rounded up to whole MiB
// (1 MiB for hours of usual play); see STATE_SPARE_BYTES.
size_t retro_serialize_size() {
  // A stopped game's state would stop again as it is loaded.
  if (!game.running || game.stopped) return 0;
  try {
    const std::string* text = state_text();
    return text != nullptr ? state_size(text->size()) : 0;
  } catch (...) {
    return 0;
  }
}

bool retro_serialize(void* data, size_t size) {
  if (!game.running || game.stopped || data == nullptr) return false;
  try {
    const std::string* text = state_text();
    if (text == nullptr) return false;
    if (STATE_HEADER_BYTES + text->size() > size) {
      say(RETRO_LOG_ERROR, "no save state: it needs " + std::to_string(state_size(text->size())) +
                               " bytes, and the frontend gave " + std::to_string(size));
      return false;
    }
    auto* bytes = static_cast<uint8_t*>(data);
    std::memcpy(bytes, STATE_MAGIC, sizeof STATE_MAGIC);
    const uint32_t length = static_cast<uint32_t>(text->size());
    for (int i = 0; i < 4; ++i) bytes[sizeof STATE_MAGIC + i] = static_cast<uint8_t>(length >> (8 * i));
    std::memcpy(bytes + STATE_HEADER_BYTES, text->data(), text->size());
    std::memset(bytes + STATE_HEADER_BYTES + text->size(), 0, size - STATE_HEADER_BYTES - text->size());
    return true;
  } catch (...) {
    return false;
  }
}

bool retro_unserialize(const void* data, size_t size) {
  if (!game.running) return false;
  std::string_view text;
  if (!text_of_state(static_cast<const uint8_t*>(data), size, text)) {
    say(RETRO_LOG_ERROR, "not a save state of this core, or a damaged one");
    return false;
  }
  try {
    return load_state(text);
  } catch (...) {
    show("The save state could not be loaded: the core ran short of memory");
    return false;
  }
}

void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char*) {}

bool retro_load_game(const retro_game_info* info) {
  try {
    close_game();
    if (info == nullptr || info->path == nullptr) {
      show("No game given: the core plays .qvr files");
      return false;
    }
    const std::string path = info->path;
    std::error_code error;
    if (fs::is_directory(path, error)) {
      show("The core plays .qvr files, not game folders: `qvr pack` packs one");
      return false;
    }
    retro_pixel_format format = RETRO_PIXEL_FORMAT_RGB565;
    if (frontend.environment == nullptr || !frontend.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
      say(RETRO_LOG_ERROR, "the frontend cannot show RGB565 pictures");
      return false;
    }
    describe_pad();
    lcd_set_look(look_of_options());
    // A state's size follows the log's.
    uint64_t quirks = RETRO_SERIALIZATION_QUIRK_CORE_VARIABLE_SIZE;
    frontend.environment(RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS, &quirks);

    game.image = std::make_unique<rom_image_t>();
    const qvrom_load_t load = qvrom_load_file(&game.rom, path.c_str(), *game.image);
    if (load.result != QVROM_OK) {
      std::string text = path + ": " + (load.file_opened ? qvrom_error_message(load.result) : "cannot be read");
      if (!load.problem.empty()) text += " (" + load.problem + ")";
      show(text);
      game = core_game_t{};
      return false;
    }
    game.rom_open = true;
    game.image_hash = record_image_hash(game.image->data(), game.image->size());
    game.name = fs::path(path).filename().string();
    game.values_path = values_path_of(path, game.name);
    vdLoadHighscore(game.values_path.c_str());
    std::memcpy(game.values_written.data(), qvlua_value_record(), VALUE_STORE_BYTES);
    if (!start_game()) {
      close_game();
      return false;
    }
    say(RETRO_LOG_INFO, game.name + " started; its values are kept in " + game.values_path);
    return true;
  } catch (...) {
    show("The game could not start: the core ran short of memory");
    close_game();
    return false;
  }
}

bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

void retro_unload_game() {
  try {
    close_game();
  } catch (...) {
    game = core_game_t{};
  }
}

unsigned retro_get_region() { return RETRO_REGION_NTSC; }

// The screen, as the game last drew it (RGB565, 480 × 272, rows of 960
// bytes). The value record is not exposed as save RAM: the game reads its
// values while it starts, inside retro_load_game, before a frontend would
// fill save RAM; and the file is the desktop's own format, written whole
// when the values change.
void* retro_get_memory_data(unsigned id) { return id == RETRO_MEMORY_VIDEO_RAM ? screen.data() : nullptr; }
size_t retro_get_memory_size(unsigned id) { return id == RETRO_MEMORY_VIDEO_RAM ? sizeof screen : 0; }

}  // extern "C"
