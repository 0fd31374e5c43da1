// Key names as the settings file gives them: SDL's own, in any case; and
// those of the default keys without SDL, for a headless run.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>
#include <vector>

#include "game/buttons.h"
#include "platform/window.h"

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

// A headless run names each button's first key (for the help overlay's key
// caps) without SDL, as SDL names it in a window.
TEST(Settings, WithoutSdlTheDefaultKeysHaveSdlsNames) {
  std::vector<std::string> headless;
  for (const button_name_t& button : BUTTON_NAMES) headless.push_back(platform_key_name(button.bit));
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  platform_begin_window();
  for (size_t i = 0; i < std::size(BUTTON_NAMES); ++i)
    EXPECT_EQ(platform_key_name(BUTTON_NAMES[i].bit), headless[i]) << BUTTON_NAMES[i].name;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
