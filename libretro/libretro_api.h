// The part of the libretro API that the qvplay core uses, declared from the
// API's published documentation: the functions a core exports, the callbacks
// a frontend gives it, and the constants and records of the environment
// calls it makes. The names are the API's own; the numbers are fixed by it.
#pragma once

#include <cstddef>
#include <cstdint>

#define RETRO_API_VERSION 1

// ---- Input devices and the RetroPad's buttons (retro_input_state_t's `id`).
#define RETRO_DEVICE_JOYPAD 1
#define RETRO_DEVICE_ID_JOYPAD_B 0
#define RETRO_DEVICE_ID_JOYPAD_Y 1
#define RETRO_DEVICE_ID_JOYPAD_SELECT 2
#define RETRO_DEVICE_ID_JOYPAD_START 3
#define RETRO_DEVICE_ID_JOYPAD_UP 4
#define RETRO_DEVICE_ID_JOYPAD_DOWN 5
#define RETRO_DEVICE_ID_JOYPAD_LEFT 6
#define RETRO_DEVICE_ID_JOYPAD_RIGHT 7
#define RETRO_DEVICE_ID_JOYPAD_A 8
#define RETRO_DEVICE_ID_JOYPAD_X 9
#define RETRO_DEVICE_ID_JOYPAD_L 10
#define RETRO_DEVICE_ID_JOYPAD_R 11

#define RETRO_REGION_NTSC 0

// ---- Memory a core may expose (retro_get_memory_data's `id`).
#define RETRO_MEMORY_SAVE_RAM 0
#define RETRO_MEMORY_VIDEO_RAM 3

// ---- Environment calls (retro_environment_t's `cmd`).
#define RETRO_ENVIRONMENT_SET_MESSAGE 6               // const struct retro_message*
#define RETRO_ENVIRONMENT_SET_PIXEL_FORMAT 10         // const enum retro_pixel_format*
#define RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS 11    // const struct retro_input_descriptor*, ended by a null description
#define RETRO_ENVIRONMENT_GET_VARIABLE 15            // struct retro_variable*: its value for its key
#define RETRO_ENVIRONMENT_SET_VARIABLES 16           // const struct retro_variable*, ended by a null key
#define RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE 17     // bool*: a variable changed since the last GET_VARIABLE
#define RETRO_ENVIRONMENT_GET_LOG_INTERFACE 27        // struct retro_log_callback*
#define RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY 31       // const char**
#define RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS 44 // uint64_t*
#define RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION 52 // unsigned*
#define RETRO_ENVIRONMENT_SET_CORE_OPTIONS 53         // const struct retro_core_option_definition*, ended by a null key

// Flags of RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS.
#define RETRO_SERIALIZATION_QUIRK_CORE_VARIABLE_SIZE (1 << 2)

enum retro_pixel_format {
  RETRO_PIXEL_FORMAT_0RGB1555 = 0,
  RETRO_PIXEL_FORMAT_XRGB8888 = 1,
  RETRO_PIXEL_FORMAT_RGB565 = 2,
  RETRO_PIXEL_FORMAT_UNKNOWN = INT32_MAX,
};

enum retro_log_level {
  RETRO_LOG_DEBUG = 0,
  RETRO_LOG_INFO,
  RETRO_LOG_WARN,
  RETRO_LOG_ERROR,
  RETRO_LOG_DUMMY = INT32_MAX,
};

extern "C" {

typedef void (*retro_log_printf_t)(enum retro_log_level level, const char* format, ...);
struct retro_log_callback {
  retro_log_printf_t log;
};

struct retro_message {
  const char* msg;  // shown to the user
  unsigned frames;  // for this many frames
};

// A core option as SET_VARIABLES declares it ("Description; default|other|..."
// as `value`) and as GET_VARIABLE answers (the chosen value).
struct retro_variable {
  const char* key;
  const char* value;
};

// A core option as SET_CORE_OPTIONS (version 1 and later) declares it: its
// values, ended by a null value, each with a label (null: the value itself).
#define RETRO_NUM_CORE_OPTION_VALUES_MAX 128
struct retro_core_option_value {
  const char* value;
  const char* label;
};
struct retro_core_option_definition {
  const char* key;
  const char* desc;  // the option's name in the frontend's menu
  const char* info;  // what it does, or null
  struct retro_core_option_value values[RETRO_NUM_CORE_OPTION_VALUES_MAX];
  const char* default_value;  // null: the first value
};

struct retro_input_descriptor {
  unsigned port;
  unsigned device;
  unsigned index;
  unsigned id;
  const char* description;
};

struct retro_system_info {
  const char* library_name;
  const char* library_version;
  const char* valid_extensions;  // "a|b|c", without dots
  bool need_fullpath;            // retro_load_game gets a path, not the file's bytes
  bool block_extract;            // the frontend may not unpack archives for the core
};

struct retro_game_geometry {
  unsigned base_width;
  unsigned base_height;
  unsigned max_width;
  unsigned max_height;
  float aspect_ratio;  // 0 or less: base_width / base_height
};

struct retro_system_timing {
  double fps;
  double sample_rate;
};

struct retro_system_av_info {
  struct retro_game_geometry geometry;
  struct retro_system_timing timing;
};

struct retro_game_info {
  const char* path;  // the content's full path
  const void* data;  // its bytes, unless need_fullpath
  size_t size;
  const char* meta;
};

typedef bool (*retro_environment_t)(unsigned cmd, void* data);
typedef void (*retro_video_refresh_t)(const void* data, unsigned width, unsigned height, size_t pitch);
typedef void (*retro_audio_sample_t)(int16_t left, int16_t right);
// Interleaved stereo frames, left first; returns the frames taken.
typedef size_t (*retro_audio_sample_batch_t)(const int16_t* data, size_t frames);
typedef void (*retro_input_poll_t)(void);
typedef int16_t (*retro_input_state_t)(unsigned port, unsigned device, unsigned index, unsigned id);

// ---- What a core exports, in the order a frontend usually calls it.
void retro_set_environment(retro_environment_t environment);
void retro_set_video_refresh(retro_video_refresh_t refresh);
void retro_set_audio_sample(retro_audio_sample_t sample);
void retro_set_audio_sample_batch(retro_audio_sample_batch_t batch);
void retro_set_input_poll(retro_input_poll_t poll);
void retro_set_input_state(retro_input_state_t state);
void retro_init(void);
void retro_deinit(void);
unsigned retro_api_version(void);
void retro_get_system_info(struct retro_system_info* info);
void retro_get_system_av_info(struct retro_system_av_info* info);
void retro_set_controller_port_device(unsigned port, unsigned device);
void retro_reset(void);
void retro_run(void);
size_t retro_serialize_size(void);
bool retro_serialize(void* data, size_t size);
bool retro_unserialize(const void* data, size_t size);
void retro_cheat_reset(void);
void retro_cheat_set(unsigned index, bool enabled, const char* code);
bool retro_load_game(const struct retro_game_info* game);
bool retro_load_game_special(unsigned game_type, const struct retro_game_info* info, size_t num_info);
void retro_unload_game(void);
unsigned retro_get_region(void);
void* retro_get_memory_data(unsigned id);
size_t retro_get_memory_size(unsigned id);

}  // extern "C"
