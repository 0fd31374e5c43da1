// Errors at the author's line: a game's wrong arguments to the bootstrap's
// functions (loadunit, init, setzoom) and to the compatibility units' are
// placed at the game's own line that called them, with messages that name
// the argument, however the call got there (a tail call included). Standard
// error has the whole traceback; the screen only the game's own frames. A
// script stopped by the watchdog names the line it was running.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "host/qvlua.h"
#include "tests/support/host_harness.h"

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each case: the main script (and a unit "logic" when given), and the first
// line the error has, on standard error (after "qvplay: script error: ") and
// on the screen alike.
struct error_case_t {
  const char* main;
  const char* expected;
  const char* logic = nullptr;
};

const error_case_t start_cases[] = {
    {"local forms = system.loadunit('forms')\nlocal r = system.loadunit('registy')\n",
     "main.lua:2: loadunit: unit registy.lua not found"},
    {"system.loadunit(42)", "main.lua:1: loadunit: the unit's name must be a string, got a number"},
    {"system.loadunit('logic')", "logic.lua:2: loadunit: unit nothere.lua not found",
     "local x = 1\nreturn system.loadunit('nothere')\n"},
    {"system.loadunit('logic')", "logic.lua:1: loadunit: unit logic.lua loads itself", "system.loadunit('logic')\n"},
    {"system.loadunit('logic')", "logic.lua:2: <name> expected near '='", "local x = 1\nlocal = 2\n"},
    {"system.loadunit('logic')", "logic.lua:1: the unit broke", "error('the unit broke')\n"},
    // init, tail-called as every game does: the main chunk's line is kept.
    {"local f = function() end\nreturn system.init(nil, {}, f, f, {}, nil)\n",
     "main.lua:2: init: the background must be an image showing a picture, got nil"},
    {"local f = function() end\nlocal bg = system.newimage()\nreturn system.init(bg, {}, f, f, {}, nil)\n",
     "main.lua:3: init: the background must be an image showing a picture, got an image without a picture"},
    {"local f = function() end\nlocal bg = system.newimage()\nbg.picture.data = system.loadbin('snes.rle')\n"
     "return system.init(bg.picture, {}, f, f, {}, nil)\n",
     "main.lua:4: init: the background must be an image showing a picture, got a picture"},
    {"local bg = system.newimage()\nbg.picture.data = system.loadbin('snes.rle')\n"
     "local function start(keymap)\n  return system.init(bg, keymap, print, print, {}, nil)\nend\nreturn start(nil)\n",
     "main.lua:4: init: the keymap must be a table of buttons, got nil"},
    {"local bg = system.newimage()\nbg.picture.data = system.loadbin('snes.rle')\n"
     "return system.init(bg, {b = 'fire'}, print, print, {}, nil)\n",
     "main.lua:3: init: keymap.b must be a list of keys ending in a label, got a string"},
    {"local bg = system.newimage()\nbg.picture.data = system.loadbin('snes.rle')\n"
     "return system.init(bg, {b = {'fire', 'Fire'}}, nil, print, {}, nil)\n",
     "main.lua:3: init: keydown must be a function, got nil"},
    {"local bg = system.newimage()\nbg.picture.data = system.loadbin('snes.rle')\n"
     "return system.init(bg, {}, print, print, {{}}, nil)\n",
     "main.lua:3: init: timers[1] must be a timer, got a table"},
    {"local bg = system.newimage()\nbg.picture.data = system.loadbin('snes.rle')\n"
     "return system.init(bg, {}, print, print, {}, {0, 0, 'wide', 100})\n",
     "main.lua:3: init: the zoom must be nil or a rectangle of four integers {x, y, width, height}"},
    {"\nsystem.setzoom({1, 2})\n",
     "main.lua:2: bad argument #1 to 'setzoom' (a zoom rectangle is four integers: x, y, width, height)"},
    {"local fmod = system.loadunit('fmod')\nfmod.fsound_playsound(2, nil)\n",
     "main.lua:2: fsound_playsound can only be called with fsound_free or fsound_repeat, got a number"},
    {"local fmod = system.loadunit('fmod')\nlocal t = system.loadunit('fmodtypes')\n"
     "fmod.fsound_playsound(t.fsound_free, 'beep')\n",
     "main.lua:3: fsound_playsound: the sample must be a sound (fmodtypes.pfsoundsample), got a string"},
    {"local fmod = system.loadunit('fmod')\n\nfmod.fsound_stopsound({})\n",
     "main.lua:3: fsound_stopsound can only be called with fsound_all, got a table"},
    {"local r = system.loadunit('registry')\nlocal ini = r.treginifile.create()\nini.readinteger('s', nil, 0)\n",
     "main.lua:3: readinteger: the key must be a string, got nil"},
    {"local class = system.loadunit('class')\nlocal K = class.new()\nK.f = class.abstract()\nlocal k = K()\nk.f()\n",
     "main.lua:5: The method ?.f is abstract, please implement it."},
};

TEST(HostErrors, AGamesWrongArgumentsArePlacedAtItsLine) {
  for (const error_case_t& c : start_cases) {
    SCOPED_TRACE(c.main);
    game_t game;
    std::vector<tar_member_t> extra;
    if (c.logic != nullptr) extra.push_back(stream_member("logic.bs", c.logic));
    testing::internal::CaptureStderr();
    EXPECT_EQ(game.create(c.main, extra), -1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first_line(printed), std::string("qvplay: script error: ") + c.expected);
    ASSERT_NE(qvlua_create_error(), nullptr);
    // The screen: the same first line, then only the game's own frames.
    const std::string screen = qvlua_screen_error(qvlua_create_error());
    EXPECT_EQ(first_line(screen), c.expected);
    for (const char* internal : {"system.lua", "class.lua", "fmod.lua", "registry.lua", "[C]", "tail calls"})
      EXPECT_EQ(screen.find(internal), std::string::npos) << internal << " on the screen:\n" << screen;
    // Standard error keeps the whole traceback.
    if (c.logic == nullptr || std::string(c.expected).find("loadunit") != std::string::npos) {
      EXPECT_NE(printed.find("stack traceback:"), std::string::npos) << printed;
    }
  }
}

// The frames that are left on the screen are the game's, in order.
TEST(HostErrors, TheScreenKeepsTheGamesFramesOnly) {
  const std::string error =
      "main.lua:6: loadunit: unit registy.lua not found\n"
      "stack traceback:\n"
      "\t[C]: in function 'error'\n"
      "\tsystem.lua:52: in upvalue 'fail'\n"
      "\tsystem.lua:91: in function <system.lua:72>\n"
      "\t[C]: in field 'loadunit'\n"
      "\tlogic.lua:3: in function 'logic.start'\n"
      "\tclass.lua:40: in function <class.lua:31>\n"
      "\t(...tail calls...)\n"
      "\tmain.lua:6: in main chunk";
  EXPECT_EQ(qvlua_screen_error(error.c_str()),
            "main.lua:6: loadunit: unit registy.lua not found\n"
            "stack traceback:\n"
            "\tlogic.lua:3: in function 'logic.start'\n"
            "\tmain.lua:6: in main chunk");
  EXPECT_EQ(qvlua_screen_error("main.lua:1: unexpected symbol near '='"), "main.lua:1: unexpected symbol near '='");
  EXPECT_EQ(qvlua_screen_error("x\nstack traceback:\n\t[C]: in ?"), "x");
  EXPECT_EQ(qvlua_screen_error(nullptr), "");
  EXPECT_TRUE(qvlua_builtin_chunk("system.lua"));
  EXPECT_TRUE(qvlua_builtin_chunk("forms.lua"));
  EXPECT_FALSE(qvlua_builtin_chunk("main.lua"));
  EXPECT_FALSE(qvlua_builtin_chunk("snes.rle"));
}

// In a tick: the bootstrap's own wrappers place errors at the game's line too.
TEST(HostErrors, ErrorsInTicksArePlacedAtTheGamesLine) {
  game_t game;
  ASSERT_EQ(game.create("local n = 0\nreturn function()\n  n = n + 1\n  system.setzoom({n})\nend\n"), 0);
  testing::internal::CaptureStderr();
  game.tick(1);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(qvlua_last_error(&game.host), nullptr);
  EXPECT_EQ(first_line(qvlua_last_error(&game.host)),
            "main.lua:4: bad argument #1 to 'setzoom' (a zoom rectangle is four integers: x, y, width, height)");
  // Scripts that catch the error see Lua's own chunk names.
  EXPECT_EQ(game.eval("select(2, pcall(load('system.setzoom({})', 'other.lua')))"),
            "[string \"other.lua\"]:1: bad argument #1 to 'setzoom' (a zoom rectangle is four integers: x, y, width, "
            "height)");
}

// The watchdog stops an endless loop at the loop's line, not at the line
// that called into it: in a timer's callback, and inside a coroutine (which
// the watchdog must reach as well as the tick's own code).
TEST(HostErrors, AStoppedScriptNamesTheLineItWasRunning) {
  struct {
    const char* main;
    std::vector<std::string> loop_lines;
  } cases[] = {
      {"local timer = system.newtimer()\n"
       "timer.interval = 10\n"
       "timer.ontimer = function()\n"
       "  local n = 0\n"
       "  while true do\n"
       "    n = n + 1\n"
       "  end\n"
       "end\n"
       "timer.enabled = true\n"
       "return function() timer:tick() end\n",
       {"main.lua:5", "main.lua:6", "main.lua:7"}},
      {"return function()\n"
       "  coroutine.wrap(function()\n"
       "    while true do end\n"
       "  end)()\n"
       "end\n",
       {"main.lua:3"}},
  };
  for (const auto& c : cases) {
    game_t game;
    ASSERT_EQ(game.create(c.main), 0);
    testing::internal::CaptureStderr();
    game.tick(1'000'000);  // returns after about five seconds
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(qvlua_stopped(&game.host)) << c.main;
    const std::string at = qvlua_stopped_at(&game.host);
    EXPECT_NE(std::find(c.loop_lines.begin(), c.loop_lines.end(), at), c.loop_lines.end()) << at;
    ASSERT_NE(qvlua_last_error(&game.host), nullptr);
    // coroutine.wrap puts its caller's place in front, as Lua's does.
    const std::string error = first_line(qvlua_last_error(&game.host));
    EXPECT_TRUE(error.ends_with(at + ": script stopped: it ran for more than 5 seconds without returning")) << error;
  }
}

}  // namespace
