// Key names as the settings file gives them: SDL's own, in any case.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "platform/platform.h"

namespace {

TEST(Settings, KeyNamesAreSdlsInAnyCase) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  int key = 0;
  ASSERT_TRUE(platform_key_by_name("x", key));
  EXPECT_EQ(key, SDLK_x);
  ASSERT_TRUE(platform_key_by_name("Right Shift", key));
  EXPECT_EQ(key, SDLK_RSHIFT);
  EXPECT_FALSE(platform_key_by_name("hyper", key));
  EXPECT_FALSE(platform_key_by_name("", key));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
