// The Lua runtime units in a real host: the class library, the compatibility
// units, loading units from built-in files and the ROM, and the bootstrap's
// per-frame function with its key events, help overlay and zoom.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "engine/bk_image.h"
#include "engine/bk_sprite.h"
#include "host/qvlua.h"
#include "host/value_store.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"

namespace {

constexpr const char* IDLE = "return function() end";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One case run in a fresh game: a chunk to run first, then an expression
// whose results must read as `expected`.
struct lua_case_t {
  const char* setup;
  const char* expression;
  const char* expected;
};

void run_cases(const std::vector<lua_case_t>& cases, const std::vector<tar_member_t>& extra = {}) {
  for (const lua_case_t& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + "\n  return " + c.expression);
    game_t game;
    ASSERT_EQ(game.create(IDLE, extra), 0);
    ASSERT_EQ(game.run(c.setup), "");
    EXPECT_EQ(game.eval(c.expression), c.expected);
  }
}

// ---- The class library

TEST(UnitsClass, InheritanceAndMembers) {
  const char* tree =
      "C = system.loadunit('class')\n"
      "Base = C.new(); Mid = C.new(Base); Leaf = C.new(Mid); Other = C.new()\n";
  const char* two_bases =
      "C = system.loadunit('class')\n"
      "P = C.new(); P.draw = function() return 'P' end; P.flag = false\n"
      "Q = C.new(); Q.draw = function() return 'Q' end; Q.only = function() return 'q' end; Q.flag = 'Q'\n"
      "PQ = C.new(P, Q); o = PQ()\n";
  const char* late =
      "C = system.loadunit('class')\n"
      "Base = C.new(); Mid = C.new(Base)\n"
      "Base.draw = function() return 'late' end\n"
      "m = Mid()\n";
  const char* one =
      "C = system.loadunit('class')\n"
      "K = C.new(); K.draw = function(self) return 1 end\n"
      "a = K(); b = K()\n";
  run_cases({
      {tree, "C.instanceOf(Leaf(), Base), C.instanceOf(Leaf(), Mid), C.instanceOf(Leaf(), Leaf)", "true,true,true"},
      {tree, "C.instanceOf(Mid(), Leaf), C.instanceOf(Base(), Mid), C.instanceOf(Leaf(), Other)", "false,false,false"},
      {tree, "Leaf().instanceOf(Base), Leaf.instanceOf(nil, Mid)", "true,true"},
      // The first base holding a true value wins; a member only one base has is copied.
      {two_bases, "o.draw(), o.only(), PQ.flag, C.instanceOf(o, P), C.instanceOf(o, Q)", "P,q,Q,true,true"},
      // Members are copied when the class is made: a later base member is not seen.
      {late, "type(m.draw), rawget(Mid, 'draw'), (pcall(m.draw))", "function,nil,false"},
      {one, "a.draw == a.draw, a.draw == b.draw, a.draw() == 1", "true,false,true"},
      // A bound method looks its member up when called.
      {"C = system.loadunit('class'); K = C.new(); K.draw = function() return 'old' end\n"
       "o = K(); f = o.draw; K.draw = function(self, x) return 'new ' .. tostring(self == o) .. ' ' .. x end",
       "f(5), o.draw(6)", "new true 5,new true 6"},
      {one, "type(a.nothing), type(a[42]), rawget(a, 'nothing')", "function,function,nil"},
      {one, "next(a), a.getClass() == K, K.getClass() == K", "nil,true,true"},
      // obj:m(x) passes the instance twice.
      {"C = system.loadunit('class'); K = C.new(); o = K()\n"
       "K.who = function(...) local s, t = ...; return select('#', ...), s == o, t == o end",
       "o:who(9)", "3,true,true"},
  });
}

TEST(UnitsClass, Constructors) {
  run_cases({
      {"C = system.loadunit('class'); E = C.new(); e = E(1, 2)", "next(e), C.instanceOf(e, E)", "nil,true"},
      {"C = system.loadunit('class'); A = C.new()\n"
       "A.new = function(self, ...) self.args = table.pack(...); self.me = self end\n"
       "a = A(1, nil, 'three')",
       "a.args.n, a.args[1], a.args[2], a.args[3], a.me == a", "3,1,nil,three,true"},
      // A class's own new does not run its base's; a class without one uses the copied one.
      {"C = system.loadunit('class'); B = C.new(); B.new = function(self) self.base = true end\n"
       "D = C.new(B); D.new = function(self) self.derived = true end\n"
       "E = C.new(B); d = D(); e = E()",
       "rawget(d, 'base'), d.derived, e.base", "nil,true,true"},
      // What new returns is not the instance.
      {"C = system.loadunit('class'); K = C.new(); K.new = function(self) return 5 end; o = K()",
       "type(o), C.instanceOf(o, K)", "table,true"},
  });
}

TEST(UnitsClass, InstanceOfOnOtherValues) {
  run_cases({
      {"C = system.loadunit('class'); K = C.new()",
       "C.instanceOf(3, K), C.instanceOf('s', K), C.instanceOf(nil, K), C.instanceOf({}, K)",
       "false,false,false,nil"},
  });
}

TEST(UnitsClass, ClassNames) {
  run_cases({
      {"C = system.loadunit('class'); shapes = {circle = C.new()}", "shapes.circle().getClassName()",
       "shapes.circle"},
      {"C = system.loadunit('class'); Square = C.new()", "Square.getClassName(), Square().getClassName()",
       "Square,Square"},
      {"C = system.loadunit('class'); local K = C.new(); k = K()", "k.getClassName()", "nil"},
      // Tables keyed by tables or booleans on the way do not stop the search.
      {"C = system.loadunit('class'); odd = {[{}] = {}, [true] = {x = {}}}; deep = {a = {b = {c = C.new()}}}",
       "deep.a.b.c.getClassName()", "deep.a.b.c"},
  });
}

TEST(UnitsClass, AbstractMethods) {
  const char* shape =
      "C = system.loadunit('class'); Shape = C.new(); Shape.area = C.abstract()\n"
      "Circle = C.new(Shape); local Hidden = C.new(Shape); hidden = Hidden()\n"
      "function message(f) local ok, e = pcall(f); return e end\n";
  struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"message(Shape().area)", "The method Shape.area is abstract, please implement it."},
      {"message(Circle().area)", "The method Circle.area is abstract, please implement it."},
      {"message(hidden.area)", "The method ?.area is abstract, please implement it."},
  };
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  ASSERT_EQ(game.run(shape), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    std::string message = game.eval(c.call);
    EXPECT_TRUE(ends_with(message, std::string(":") + " " + c.message)) << message;
    EXPECT_NE(message.find("class.lua"), std::string::npos) << message;
  }
  // Implementing it in a derived class is the way out.
  ASSERT_EQ(game.run("Circle.area = function() return 3 end"), "");
  EXPECT_EQ(game.eval("Circle().area()"), "3");
}

TEST(UnitsClass, InstancesGoWhenDropped) {
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  ASSERT_EQ(game.run("C = system.loadunit('class'); K = C.new(); K.draw = function() end\n"
                     "seen = setmetatable({}, {__mode = 'k'})\n"
                     "do local o = K(); local f = o.draw; local g = o.other; seen[o] = true end\n"
                     "collectgarbage(); collectgarbage()"),
            "");
  EXPECT_EQ(game.eval("next(seen)"), "nil");
}

// ---- The compatibility units

TEST(UnitsCompat, FormsAndControls) {
  run_cases({
      {"C = system.loadunit('class'); forms = system.loadunit('forms'); graphics = system.loadunit('graphics')\n"
       "stdctrls = system.loadunit('stdctrls'); f = forms.tform()",
       "C.instanceOf(f.font, graphics.tfont), C.instanceOf(f.horzscrollbar, stdctrls.tscrollbar), "
       "C.instanceOf(f.vertscrollbar, stdctrls.tscrollbar), f.horzscrollbar ~= f.vertscrollbar, "
       "C.instanceOf(stdctrls.tlabel().font, graphics.tfont)",
       "true,true,true,true,true"},
      // A game's form overrides a handler and keeps the rest doing nothing.
      {"forms = system.loadunit('forms'); C = system.loadunit('class')\n"
       "Game = C.new(forms.tform); function Game.onkeydown(self, sender, key) self.key = key end\n"
       "g = Game(); g.onkeydown(g, forms.vk_left); g.show()",
       "g.key, g.font ~= nil, select('#', g.onkeyup(g, 1)), C.instanceOf(g, forms.tform)", "-3,true,0,true"},
      {"forms = system.loadunit('forms')",
       "forms.vk_up, forms.vk_down, forms.vk_right, forms.vk_control, forms.vk_menu, forms.vk_shift, "
       "forms.vk_insert, forms.poscreencenter, forms.cafree, forms.bsnone, forms.ponone",
       "-1,-2,-4,-5,-6,-7,-8,1,0,0,0"},
      {"graphics = system.loadunit('graphics')",
       "graphics.clwhite, graphics.clfuchsia, graphics.clwindowtext, math.type(graphics.clwhite), "
       "graphics.tpicture, graphics.default_charset",
       "4294967295,4294902015,4278190080,integer,nil,0"},
      {"e = system.loadunit('extctrls')", "e.timage == system.newimage, e.ttimer == system.newtimer", "true,true"},
  });
}

TEST(UnitsCompat, EmptyAndConstantUnits) {
  run_cases({
      {"", "next(system.loadunit('messages')), next(system.loadunit('jpeg')), next(system.loadunit('windows')), "
           "next(system.loadunit('dialogs'))",
       "nil,nil,nil,nil"},
      {"c = system.loadunit('controls'); k = system.loadunit('classes')",
       "c.tmousebutton, c.mbleft, c.crhelp, c.crhandpoint, c.crdefault, k.tshiftstate, k.ssleft, k.tacenter",
       "0,0,0,0,0,0,0,0"},
  });
}

TEST(UnitsCompat, MathSysutils) {
  run_cases({
      // The unit still works once a game has put it in the place of Lua's library.
      {"math = system.loadunit('math')", "math.floor(-1.5), math.abs(-3), math.abs(2.5), math.max", "-2,3,2.5,nil"},
      {"s = system.loadunit('sysutils')",
       "s.now == system.now, s.decodetime == system.splittime, s.inttostr(12)", "true,true,12"},
      // decodedate asks the system when called.
      {"s = system.loadunit('sysutils')\n"
       "system.splittime = function(t) return 1, 2, 3, 0, t, 12, 2023 end",
       "s.decodedate(24)", "24,12,2023"},
  });
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  EXPECT_EQ(game.eval("select('#', system.loadunit('sysutils').decodedate(0))"), "3");
  EXPECT_EQ(game.eval("table.concat({system.loadunit('sysutils').decodedate(86400 * 40)}, ' ') == "
                      "table.concat({select(5, system.splittime(86400 * 40))}, ' ')"),
            "true");
}

TEST(UnitsCompat, RegistryValues) {
  std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  ASSERT_EQ(game.run("registry = system.loadunit('registry'); C = system.loadunit('class')\n"
                     "a = registry.treginifile.create('scores.ini', 'ignored')\n"
                     "b = registry.treginifile()\n"
                     "a.writeinteger('Section', 'HiScore', 42)\n"
                     "a.writeinteger('Section', 'Flag', false)"),
            "");
  struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"C.instanceOf(a, registry.treginifile), a ~= b", "true,true"},
      {"b.readinteger('Other', 'hiscore', 0), a.readinteger('Section', 'HISCORE', 0)", "42,42"},
      {"system.loadvalue('hiscore'), system.loadvalue('HiScore')", "42,nil"},
      {"b.readinteger('Section', 'missing', 7), b.readinteger('Section', 'flag', 8)", "7,8"},
      {"select('#', a.writeinteger('s', 'x', 1))", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(game.eval(c.expression), c.expected);
  }
  std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
}

TEST(UnitsCompat, FmodSounds) {
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  ASSERT_EQ(game.run("fmod = system.loadunit('fmod'); types = system.loadunit('fmodtypes')\n"
                     "calls = {}\n"
                     "system.playsound = function(s, loop) calls[#calls + 1] = s .. ' ' .. tostring(loop) end\n"
                     "system.stopsounds = function(...) calls[#calls + 1] = 'stop ' .. select('#', ...) end\n"
                     "function message(f, ...) local ok, e = pcall(f, ...); return e end"),
            "");
  EXPECT_EQ(game.eval("types.fsound_free, types.fsound_repeat, types.pfsoundsample == system.newsound"), "0,1,true");
  ASSERT_EQ(game.run("fmod.fsound_playsound(types.fsound_repeat, 'a'); fmod.fsound_playsound(types.fsound_free, 'b')\n"
                     "fmod.fsound_stopsound(types.fsound_all); fmod.fsound_sample_free('a'); fmod.fsound_close()\n"
                     "fmod.fsound_setsfxmastervolume(100)"),
            "");
  EXPECT_EQ(game.eval("table.concat(calls, ',')"), "a true,b false,stop 0");

  std::string error = game.eval("message(fmod.fsound_playsound, 2, 'c')");
  EXPECT_TRUE(ends_with(error, ": fsound_playsound can only be called with fsound_free or fsound_repeat")) << error;
  EXPECT_NE(error.find("fmod.lua"), std::string::npos) << error;
  error = game.eval("message(fmod.fsound_stopsound, {})");
  EXPECT_TRUE(ends_with(error, ": fsound_stopsound can only be called with fsound_all")) << error;
  EXPECT_EQ(game.eval("#calls"), "3");
}

// ---- Loading units

TEST(UnitsLoading, WhereUnitsComeFrom) {
  std::vector<tar_member_t> rom = {
      {"mine.lua", "runs = (runs or 0) + 1; return {name = 'mine'}", ""},
      stream_member("streamed.bs", "return {name = 'streamed'}"),
      {"both.lua", "return {name = 'text'}", ""},
      stream_member("both.bs", "return {name = 'stream'}"),
      {"forms.lua", "return {name = 'rom forms'}", ""},
      stream_member("forms.bs", "return {name = 'rom forms stream'}"),
      {"nothing.lua", "nothings = (nothings or 0) + 1", ""},
      {"selfish.lua", "return system.loadunit('selfish')", ""},
      {"ping.lua", "return system.loadunit('pong')", ""},
      {"pong.lua", "return system.loadunit('ping')", ""},
      {"flaky.lua", "tries = (tries or 0) + 1; if tries == 1 then error('first try', 0) end; return {tries = tries}", ""},
      {"broken.lua", "return {", ""},
      {"binary.lua", std::string("\x1bLua", 4), ""},
  };
  const char* message = "function message(f, ...) local ok, e = pcall(f, ...); return e end";
  run_cases(
      {
          {"", "system.loadunit('mine') == system.loadunit('mine'), runs, system.loadunit('mine').name", "true,1,mine"},
          {"", "system.loadunit('streamed').name", "streamed"},
          {"", "system.loadunit('both').name", "text"},
          {"", "system.loadunit('forms').name, type(system.loadunit('forms').tform)", "nil,table"},
          // A unit that gives nothing is not remembered, so it runs again.
          {"system.loadunit('nothing'); system.loadunit('nothing')", "system.loadunit('nothing'), nothings",
           "nil,3"},
          // A unit that failed can be loaded again.
          {message, "message(system.loadunit, 'flaky'), system.loadunit('flaky').tries", "first try,2"},
      },
      rom);

  struct {
    const char* call;
    const char* message_end;
  } errors[] = {
      {"message(system.loadunit, 'nowhere')", ": unit nowhere.lua not found"},
      {"message(system.loadunit, 'selfish')", ": unit selfish.lua loads itself"},
      {"message(system.loadunit, 'ping')", ": unit ping.lua loads itself"},
      {"message(system.loadunit, 'broken')", "broken.lua\"]:1: unexpected symbol near <eof>"},
      {"message(system.loadunit, 'binary')", "attempt to load a binary chunk (mode is 't')"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.call);
    game_t game;
    ASSERT_EQ(game.create(IDLE, rom), 0);
    ASSERT_EQ(game.run(message), "");
    std::string text = game.eval(e.call);
    EXPECT_TRUE(ends_with(text, e.message_end)) << text;
    EXPECT_NE(text.find("system.lua"), std::string::npos) << text;
  }
}

TEST(UnitsLoading, BootstrapLeavesItsTools) {
  run_cases({
      {"", "class == system.loadunit('class'), type(system.init), type(system.loadunit)", "true,function,function"},
      {"o = system.tobject(1, 2)", "next(o), class.instanceOf(o, system.tobject)", "nil,true"},
  });
}

// ---- The per-frame function

// A 480 × 272 background with nothing opaque in it.
bytes_t blank_background() {
  std::vector<rle_row_t> rows(272, rle_row_t{{0, 480, {}}});
  return rle_image(480, rows);
}

const char* const FRAME_GAME = R"(
events = {}
background = system.newimage()
background.picture.data = system.loadbin('bg.rle')
upkeys = {'u1', 'u2', 'Up'}
keymap = {
  up = upkeys, a = {'ka', 'fire'}, b = {'kb', 'FIRE'}, x = {'kx', '??'}, y = {'ky', '\xe9\x80'},
  left = {'kl', 'Left'}, right = {'kr', 'Right'}, start = {'st', 'replaced'}, l1 = {'nolabel'},
}
local function record(mark) return function(key) events[#events + 1] = mark .. key end end
local function timer(name) return {tick = function(self) events[#events + 1] = name end} end
zoomrect = {10, 20, 100, 50}
frame = system.init(background, keymap, record('+'), record('-'), {timer('t1'), timer('t2')}, ZOOM == nil and zoomrect or ZOOM)
local function upvalue(f, name)
  for i = 1, 255 do
    local n, v = debug.getupvalue(f, i)
    if n == name then return v end
  end
end
help = upvalue(frame, 'help')
function take() local text = table.concat(events, ' '); events = {}; return text end
return frame
)";

// Button slots of the host.
enum { UP = 1, A = 5, B = 6, SELECT = 15, START = 16 };

class UnitsFrame : public testing::Test {
 protected:
  game_t game;

  void create(const std::string& prelude = "") {
    ASSERT_EQ(game.create(prelude + FRAME_GAME, {{"bg.rle", as_string(blank_background()), ""}}), 0);
  }

  static std::string as_string(const bytes_t& bytes) { return std::string(bytes.begin(), bytes.end()); }

  void press(int slot, int value, int64_t now) {
    qvlua_set_button(&game.host, slot, value);
    game.tick(now);
  }

  // The sprite records of the image objects that `expression` gives: one
  // image, or a list of them.
  std::vector<bk_sprite_t*> sprites(const std::string& expression) {
    lua_State* L = game.host.L;
    std::vector<bk_sprite_t*> out;
    std::string chunk = "return " + expression;
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_pop(L, 1);
      return out;
    }
    auto one = [&](int index) {
      auto* data = static_cast<bk_sprite_t**>(luaL_testudata(L, index, "image"));
      if (data == nullptr) ADD_FAILURE() << expression << " holds something that is not an image";
      else out.push_back(*data);
    };
    if (lua_istable(L, -1)) {
      lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        one(-1);
        lua_pop(L, 1);
      }
    } else {
      one(-1);
    }
    lua_pop(L, 1);
    return out;
  }

  // The label of the row-th button of the help layout.
  std::vector<bk_sprite_t*> label(int row) { return sprites("help.labels[" + std::to_string(row) + "]"); }

  // Every sprite of the overlay shows exactly when `shown`.
  void expect_help_shown(bool shown) {
    std::vector<bk_sprite_t*> all = sprites("help.controller");
    for (int row = 1; row <= 14; ++row) {
      for (bk_sprite_t* sprite : label(row)) all.push_back(sprite);
    }
    for (bk_sprite_t* sprite : all) EXPECT_EQ((sprite->flags & BK_SPRITE_HIDDEN) == 0, shown);
  }
};

// Rows of the help layout, in its order.
enum { ROW_UP = 1, ROW_LEFT = 3, ROW_RIGHT = 4, ROW_A = 5, ROW_B = 6, ROW_X = 7, ROW_Y = 8, ROW_L1 = 9,
       ROW_R1 = 10, ROW_SELECT = 13, ROW_START = 14 };

TEST_F(UnitsFrame, InitTakesLabelsAndTheBackground) {
  create();
  EXPECT_EQ(game.eval("#upkeys, upkeys[2], upkeys[3], #keymap.start, keymap.start[1], #keymap.l1"), "2,u2,nil,1,st,0");
  EXPECT_EQ(game.host.width, 480);
  EXPECT_EQ(game.host.height, 272);
  EXPECT_EQ(sprites("background")[0]->image, nullptr);
  EXPECT_EQ(game.eval("take()"), "");
}

TEST_F(UnitsFrame, FirstFrameReleasesEveryMappedKeyThenTicksTimers) {
  create();
  qvlua_set_button(&game.host, B, 1);
  game.tick(1000);
  // Key events come in no particular button order, but in list order within one button.
  ASSERT_EQ(game.run("log = take(); sorted = {}\n"
                     "for e in log:gmatch('%S+') do sorted[#sorted + 1] = e end\n"
                     "table.sort(sorted)"),
            "");
  EXPECT_EQ(game.eval("table.concat(sorted, ' ')"), "+kb -ka -kl -kr -kx -ky -st -u1 -u2 t1 t2");
  EXPECT_EQ(game.eval("log:find('-u1', 1, true) < log:find('-u2', 1, true), log:sub(-5)"), "true,t1 t2");

  game.tick(2000);
  EXPECT_EQ(game.eval("take()"), "t1 t2");
  press(UP, 1, 3000);
  EXPECT_EQ(game.eval("take()"), "+u1 +u2 t1 t2");
  press(UP, 0, 4000);
  EXPECT_EQ(game.eval("take()"), "-u1 -u2 t1 t2");
  // The state it returns is the last input, in one table.
  EXPECT_EQ(game.eval("frame() == frame(), frame().b, frame().up, frame().l3"), "true,true,false,false");
}

TEST_F(UnitsFrame, HelpShowsWhileStartIsHeld) {
  create();
  game.tick(1000);
  expect_help_shown(false);
  game.run("take()");
  press(START, 1, 2000);
  EXPECT_EQ(game.eval("take()"), "+st t1 t2");
  expect_help_shown(true);
  game.tick(3000);
  expect_help_shown(true);
  press(START, 0, 4000);
  expect_help_shown(false);
}

TEST_F(UnitsFrame, SelectTogglesZoomOnPress) {
  create();
  game.tick(1000);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(soft_width, 480u);
  struct {
    int value;
    int32_t offset;
    uint32_t width, height;
  } steps[] = {
      {1, 20 * 480 + 10, 100, 50}, {1, 20 * 480 + 10, 100, 50}, {0, 20 * 480 + 10, 100, 50},
      {1, 0, 480, 272},            {0, 0, 480, 272},            {1, 20 * 480 + 10, 100, 50},
  };
  int64_t now = 2000;
  for (const auto& step : steps) {
    SCOPED_TRACE(now);
    press(SELECT, step.value, now += 1000);
    EXPECT_EQ(offset, step.offset);
    EXPECT_EQ(soft_width, step.width);
    EXPECT_EQ(soft_height, step.height);
  }
  qvlua_set_button(&game.host, SELECT, 0);
}

TEST_F(UnitsFrame, WithoutZoomSelectShowsTheWholeBackground) {
  create("ZOOM = false\n");
  game.tick(1000);
  press(SELECT, 1, 2000);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(soft_width, 480u);
  EXPECT_EQ(soft_height, 272u);
  EXPECT_TRUE(label(ROW_SELECT).empty());
  qvlua_set_button(&game.host, SELECT, 0);
}

TEST_F(UnitsFrame, HelpLayout) {
  create();
  // The controller is centred on the 480 × 272 background.
  bk_sprite_t* controller = sprites("help.controller")[0];
  ASSERT_NE(controller->image, nullptr);
  EXPECT_EQ(controller->image->width, 414);
  EXPECT_EQ(controller->image->height, 181);
  const int32_t left = (480 - 414) / 2, top = (272 - 181) / 2;
  EXPECT_EQ(controller->x, left);
  EXPECT_EQ(controller->y, top);
  EXPECT_EQ(controller->layer, 30000);

  // Each label's glyphs overlap by a column; len counts one column more.
  auto extent = [](const std::vector<bk_sprite_t*>& glyphs) {
    int32_t len = 1;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_EQ(glyphs[i]->layer, 30001);
      EXPECT_EQ(glyphs[i]->y, glyphs[0]->y);
      if (i > 0) {
        EXPECT_EQ(glyphs[i]->x, glyphs[i - 1]->x + glyphs[i - 1]->image->width - 1);
      }
      len += glyphs[i]->image->width - 1;
    }
    return len;
  };
  std::vector<bk_sprite_t*> help = label(ROW_START);
  ASSERT_EQ(help.size(), 4u);
  EXPECT_EQ(extent(help), 53);
  EXPECT_EQ(help[0]->x, left + 206);
  EXPECT_EQ(help[0]->y, top + 136);

  std::vector<bk_sprite_t*> zoom = label(ROW_SELECT);  // centred on (167, 144)
  ASSERT_EQ(zoom.size(), 4u);
  EXPECT_EQ(zoom[0]->x, left + 167 - extent(zoom) / 2);

  std::vector<bk_sprite_t*> right_aligned = label(ROW_LEFT);  // "Left", ending at (58, 95)
  ASSERT_EQ(right_aligned.size(), 4u);
  EXPECT_EQ(right_aligned[0]->x, left + 58 - extent(right_aligned));
  EXPECT_EQ(right_aligned[0]->y, top + 95 - 8);
  std::vector<bk_sprite_t*> left_aligned = label(ROW_RIGHT);  // "Right", from (102, 95)
  ASSERT_EQ(left_aligned.size(), 5u);
  EXPECT_EQ(left_aligned[0]->x, left + 102);
  std::vector<bk_sprite_t*> up = label(ROW_UP);  // "Up", centred on (80, 72)
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0]->x, left + 80 - extent(up) / 2);
  EXPECT_EQ(up[0]->y, top + 72 - 8);

  // The last element of a list is its label even when it is the only one;
  // a button the keymap leaves out has an empty label.
  EXPECT_EQ(label(ROW_L1).size(), 7u);  // "nolabel"
  EXPECT_TRUE(label(ROW_R1).empty());
  EXPECT_EQ(game.eval("#help.labels"), "14");
}

TEST_F(UnitsFrame, LabelsUseTheUpperCaseGlyphs) {
  create();
  std::vector<bk_sprite_t*> lower = label(ROW_A);   // "fire"
  std::vector<bk_sprite_t*> upper = label(ROW_B);   // "FIRE"
  std::vector<bk_sprite_t*> marks = label(ROW_X);   // "??"
  std::vector<bk_sprite_t*> other = label(ROW_Y);   // two bytes without a glyph
  ASSERT_EQ(lower.size(), 4u);
  ASSERT_EQ(upper.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NE(lower[i]->image, nullptr);
    EXPECT_EQ(lower[i]->image, upper[i]->image);
  }
  ASSERT_EQ(marks.size(), 2u);
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0]->image, marks[0]->image);
  EXPECT_EQ(other[1]->image, marks[0]->image);
  EXPECT_NE(marks[0]->image, lower[0]->image);
}

}  // namespace
