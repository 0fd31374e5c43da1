// Capturing the game's frames as an animated GIF (F9 starts and stops it),
// through giflib: every third frame at 20 frames a second, each with its own
// palette (the LCD games' few colours fit exactly; more are quantized).
#pragma once

#include <SDL/SDL.h>

#include <string>

// Starts a capture into `path`; false when the file cannot be made.
bool gif_start(const std::string& path);
// Adds the 16-bit RGB565 screen as it is now, every third call.
void gif_frame(SDL_Surface* screen);
// Ends the capture; false when the file could not be written whole.
bool gif_stop();
bool gif_capturing();
