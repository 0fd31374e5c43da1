// The controller as every part of the player sees it, whatever reads it
// (keyboard, joystick, a browser's keys and touch, a frontend's RetroPad):
// the buttons' bits in a sample, their names, and the size of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum : uint32_t {
  PSP_SELECT = 0x0001,
  PSP_START = 0x0008,
  PSP_UP = 0x0010,
  PSP_RIGHT = 0x0020,
  PSP_DOWN = 0x0040,
  PSP_LEFT = 0x0080,
  PSP_LTRIGGER = 0x0100,
  PSP_RTRIGGER = 0x0200,
  PSP_TRIANGLE = 0x1000,
  PSP_CIRCLE = 0x2000,
  PSP_CROSS = 0x4000,
  PSP_SQUARE = 0x8000,
};

// The buttons' names in input files, records and settings.
struct button_name_t {
  const char* name;
  uint32_t bit;
};
constexpr button_name_t BUTTON_NAMES[] = {
    {"up", PSP_UP},         {"down", PSP_DOWN},     {"left", PSP_LEFT},         {"right", PSP_RIGHT},
    {"cross", PSP_CROSS},   {"circle", PSP_CIRCLE}, {"square", PSP_SQUARE},     {"triangle", PSP_TRIANGLE},
    {"l", PSP_LTRIGGER},    {"r", PSP_RTRIGGER},    {"start", PSP_START},       {"select", PSP_SELECT},
};

constexpr int SCREEN_WIDTH = 480;
constexpr int SCREEN_HEIGHT = 272;

// The bits of "cross+l" and the like ("-": none), names in any case; false
// for an unknown name.
bool game_button_bits(std::string_view names, uint32_t& bits);
// The names of the bits, joined by "+", or "-".
std::string game_button_names(uint32_t bits);
