// The controller as the player reads it, with or without a window: the
// samples counted, a headless run's buttons from its input file (read as the
// ticks come), a test's samples; the keys and the window's own calls, which
// go to the window's half once SDL has started; and a screen saved as PNG.
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "files/files.h"
#include "formats/png_writer.h"
#include "game/buttons.h"
#include "platform/internal.h"

using namespace platform_detail;

namespace platform_detail {

const window_half_t* window_half = nullptr;
uint64_t reads = 0;
uint32_t (*sample_source)() = nullptr;
bool pacing = true;
int focus_change = 0;
void (*key_handler)(int key) = nullptr;

}  // namespace platform_detail

namespace {

// The input file, one step read ahead: the buttons held now, and the step
// that changes them next.
record_input_stream_t* script = nullptr;
uint32_t script_held = 0;
input_step_t script_next{};
bool script_has_next = false;

void read_next_step() {
  std::string problem;
  script_has_next = script != nullptr && record_input_next(*script, script_next, problem);
  // The file was checked whole before the run: it changed since.
  if (!problem.empty()) std::fprintf(stderr, "qvplay: %s\n", problem.c_str());
}

// What SDL calls the first key of each button by default (platform/input.cpp's
// table), for a headless run's help overlay.
struct default_key_name_t {
  uint32_t bit;
  const char* name;
};
const default_key_name_t default_key_names[] = {
    {PSP_UP, "up"},          {PSP_DOWN, "down"},     {PSP_LEFT, "left"},   {PSP_RIGHT, "right"},
    {PSP_CROSS, "x"},        {PSP_CIRCLE, "c"},      {PSP_SQUARE, "z"},    {PSP_TRIANGLE, "s"},
    {PSP_LTRIGGER, "a"},     {PSP_RTRIGGER, "d"},    {PSP_START, "return"}, {PSP_SELECT, "space"},
};

const char button_help[] =
    "Keyboard:\n"
    "  arrows              d-pad\n"
    "  X  C  Z  S          Cross, Circle, Square, Triangle\n"
    "  A  D                L, R\n"
    "  Enter               Start\n"
    "  Right Shift, Space  Select (toggles the zoom)\n"
    "Joystick: hat or first stick for the d-pad; buttons 0 to 7 for Cross, Circle,\n"
    "  Square, Triangle, L, R, Select, Start.\n";

}  // namespace

namespace platform_detail {

uint32_t scripted_buttons(uint64_t tick) {
  while (script_has_next && script_next.tick <= tick) {
    script_held = script_next.buttons;
    read_next_step();
  }
  return script_held;
}

}  // namespace platform_detail

uint32_t platform_read_buttons() {
  if (window_half != nullptr) return window_half->read_buttons();
  ++reads;
  if (sample_source != nullptr) return sample_source();
  // An exit a signal asked for ends the run here, as it would in a window.
  if (int status = requested_exit.load(); status >= 0) leave_program(status);
  return scripted_buttons(reads);
}

void platform_on_key(void (*pressed)(int key)) { key_handler = pressed; }

bool platform_key_held(int key) { return window_half != nullptr && window_half->key_held(key); }

int platform_take_focus_change() { return std::exchange(focus_change, 0); }

void platform_pace_reads(bool pace) { pacing = pace; }

void platform_set_sample_source(uint32_t (*source)()) { sample_source = source; }

uint64_t platform_reads() { return reads; }

void platform_set_input_script(record_input_stream_t* stream) {
  script = stream;
  script_held = 0;
  read_next_step();
}

void platform_set_caption(const std::string& title) {
  if (window_half != nullptr) window_half->set_caption(title);
}

bool platform_fullscreen() { return window_half != nullptr && window_half->fullscreen(); }

void platform_toggle_fullscreen() {
  if (window_half != nullptr) window_half->toggle_fullscreen();
}

void platform_save_screenshot() {
  if (window_half != nullptr) window_half->save_screenshot();
}

std::string platform_key_name(uint32_t bit) {
  if (window_half != nullptr) return window_half->key_name(bit);
  for (const default_key_name_t& key : default_key_names)
    if (key.bit == bit) return key.name;
  return "";
}

const char* platform_button_help() { return button_help; }

bool platform_save_png(const pixels_t& screen, const std::string& path) {
  if (screen.pixels == nullptr || screen.bytes != 2) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(screen.width) * screen.height * 3);
  for (int y = 0; y < screen.height; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(screen.pixels + static_cast<size_t>(y) * screen.pitch);
    for (int x = 0; x < screen.width; ++x) {
      const present_rgb_t colour = present_rgb_of(row[x]);
      uint8_t* out = &rgb[(static_cast<size_t>(y) * screen.width + x) * 3];
      out[0] = colour.red;
      out[1] = colour.green;
      out[2] = colour.blue;
    }
  }
  std::string problem;
  return file_write_whole(path, png_encode_rgb(screen.width, screen.height, rgb), problem);
}
