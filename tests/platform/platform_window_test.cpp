// The desktop's window: the 480 × 272 screen shown enlarged by whole pixels,
// the process ending when the window is closed, also while it is lent to
// another thread, and its icon.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "game/buttons.h"
#include "platform/window.h"

namespace {

// The window's icon, read without SDL_image, is the surface SDL_image reads
// from the desktop icon's PNG: the same size, bytes and channels.
TEST(PlatformWindow, TheIconIsThePictureSdlImageReads) {
  rle_picture_t picture;
  std::string problem;
  ASSERT_TRUE(platform_icon_picture(picture, problem)) << problem;
  SDL_Surface* read = IMG_Load(QVPLAY_WINDOW_ICON);
  ASSERT_NE(read, nullptr) << IMG_GetError();
  ASSERT_EQ(read->w, picture.width);
  ASSERT_EQ(read->h, picture.height);
  ASSERT_EQ(read->format->BitsPerPixel, 32);
  EXPECT_EQ(read->format->Rmask, 0x000000FFu);
  EXPECT_EQ(read->format->Gmask, 0x0000FF00u);
  EXPECT_EQ(read->format->Bmask, 0x00FF0000u);
  EXPECT_EQ(read->format->Amask, 0xFF000000u);
  for (int y = 0; y < read->h; ++y)
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(read->pixels) + y * read->pitch,
                          picture.rgba.data() + static_cast<size_t>(y) * picture.width * 4, picture.width * 4),
              0)
        << "row " << y;
  SDL_FreeSurface(read);
}

TEST(PlatformWindow, ShowsTheScreenScaledByWholePixels) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  for (int scale : {1, 2, 3}) {
    platform_options_t options;
    options.scale = scale;
    SDL_Surface* drawn = platform_open_screen(options);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->w, SCREEN_WIDTH);
    EXPECT_EQ(drawn->h, SCREEN_HEIGHT);
    EXPECT_EQ(drawn->format->BitsPerPixel, 16);
    EXPECT_EQ(drawn->format->Rmask, 0xF800u);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x)
        static_cast<uint16_t*>(drawn->pixels)[y * drawn->pitch / 2 + x] = static_cast<uint16_t>(x * 7 + y * 131);
    platform_flip(drawn);

    SDL_Surface* window = SDL_GetVideoSurface();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->w, SCREEN_WIDTH * scale);
    ASSERT_EQ(window->h, SCREEN_HEIGHT * scale);
    for (int y = 0; y < window->h; ++y) {
      for (int x = 0; x < window->w; ++x) {
        const uint8_t* at = static_cast<const uint8_t*>(window->pixels) + y * window->pitch +
                            x * window->format->BytesPerPixel;
        uint32_t value = window->format->BytesPerPixel == 2 ? *reinterpret_cast<const uint16_t*>(at)
                                                            : *reinterpret_cast<const uint32_t*>(at);
        uint8_t r, g, b, er, eg, eb;
        SDL_GetRGB(value, window->format, &r, &g, &b);
        SDL_GetRGB(static_cast<uint16_t>(x / scale * 7 + y / scale * 131), drawn->format, &er, &eg, &eb);
        ASSERT_TRUE(r == er && g == eg && b == eb) << "scale " << scale << " at " << x << "," << y;
      }
    }
    SDL_FreeSurface(drawn);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Closing the window (SDL_QUIT) runs the shell's handler, which saves the
// running game's values, and ends the process with status 0.
SDL_Surface* kept_screen = nullptr;

TEST(PlatformExit, ClosingTheWindowRunsTheHandlerThenEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        // Kept where a player keeps its screen, so the leak check finds it still held at the exit.
        kept_screen = platform_open_screen(platform_options_t{});
        platform_on_exit([] { std::fputs("handler ran\n", stderr); });
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        platform_read_buttons();
        std::fputs("the read returned\n", stderr);
        std::exit(3);
      },
      testing::ExitedWithCode(0), "^handler ran\n$");
}

// While the main thread runs a script it lends the window: only then may the
// guard thread look for a close request, which other events stay queued past.
TEST(PlatformExit, AWindowClosedWhileLentIsSeenFromAnotherThread) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Surface* drawn = platform_open_screen(platform_options_t{});
  ASSERT_NE(drawn, nullptr);
  auto seen_from_guard = [] {
    bool quit = false;
    std::thread([&] { quit = platform_quit_while_lent(); }).join();
    return quit;
  };
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = SDLK_x;
  SDL_PushEvent(&event);
  event = SDL_Event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);

  platform_take_window_back();
  EXPECT_FALSE(seen_from_guard());  // held by this thread: not looked at
  platform_lend_window();
  EXPECT_TRUE(seen_from_guard());
  EXPECT_FALSE(seen_from_guard());  // taken once
  platform_take_window_back();
  EXPECT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS), 1);
  EXPECT_EQ(event.type, SDL_KEYDOWN);
  SDL_FreeSurface(drawn);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
