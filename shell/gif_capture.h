// Capturing the game's frames as an animated GIF (F9 starts and stops it),
// through giflib: every third frame at 20 frames a second, each with its own
// palette (the LCD games' few colours fit exactly; more are quantized). The
// file is written whole or not at all (files/files.h): a failed capture
// leaves nothing, and a capture that reaches its size limit ends by itself.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <string>

// The most a capture's file holds: the frame that would pass it is not added,
// and the capture ends there, saved.
constexpr uint64_t GIF_SIZE_LIMIT = 100'000'000;

// Starts a capture to be saved as `path` (its folder must exist), or, when
// that name is taken by the time it is saved, as PATH-2.gif, PATH-3.gif, ...
// A capture already going is stopped first. False, with `problem` ("cannot
// write PATH: why"), when the file cannot be made.
bool gif_start(const std::string& path, std::string& problem, uint64_t size_limit = GIF_SIZE_LIMIT);

// What gif_frame did with the screen.
enum class gif_frame_t {
  skipped,  // no capture, or not one of the frames it keeps
  added,
  ended,    // the capture ended by itself (its size limit reached, or a write
            // failed): gif_stop says how
};
// Adds the 16-bit RGB565 screen as it is now, every third call.
gif_frame_t gif_frame(SDL_Surface* screen);

// How a capture ended.
struct gif_ending_t {
  bool captured = false;  // there was a capture to end
  bool saved = false;     // its file is on the disk as `path`
  bool at_limit = false;  // it ended by itself at the size limit
  std::string path;       // the saved file
  std::string problem;    // why nothing was saved: "cannot write PATH: why"
};
// Ends the capture, saving its file, and says how it ended; after an `ended`
// frame, says how that capture ended. Nothing captured when there was none.
gif_ending_t gif_stop();
// True while a capture goes on.
bool gif_capturing();
// True when a capture ended by itself and gif_stop has not said how yet.
bool gif_ended();
