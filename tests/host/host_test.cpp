// The script host: its life and errors, the system table's functions that
// reach into the engine, the value store and its file, and built-in files.
// What scripts can check by themselves is in scripts/*.lua.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/bk_backgrnd.h"
#include "engine/bk_rand.h"
#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"
#include "host/builtin.h"
#include "host/qvlua.h"
#include "host/value_store.h"
#include "tests/support/full_disk.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"
#include "tests/support/tar_builder.h"

namespace {

constexpr const char* IDLE = "return function() end";

TEST(Host, Djb2) {
  EXPECT_EQ(qvlua_djb2(""), 5381u);
  EXPECT_EQ(qvlua_djb2("visible"), 0x7C618D53u);
  EXPECT_EQ(qvlua_djb2("left"), 0x7C9A03B0u);
  EXPECT_EQ(qvlua_djb2("data"), 0x7C95915Fu);
}

TEST(Host, SelectTogglesZoomOnPressAfterRelease) {
  qvlua_t host{};
  bIsZoomEnabled = false;
  qvlua_set_button(&host, 15, 0);
  qvlua_set_button(&host, 15, 1);
  EXPECT_TRUE(bIsZoomEnabled);
  qvlua_set_button(&host, 15, 1);
  EXPECT_TRUE(bIsZoomEnabled);
  qvlua_set_button(&host, 15, 0);
  qvlua_set_button(&host, 15, 1);
  EXPECT_FALSE(bIsZoomEnabled);
  qvlua_set_button(&host, 16, 0x1ff);
  EXPECT_EQ(host.input[16], 0xff);
  EXPECT_FALSE(bIsZoomEnabled);
  qvlua_set_button(&host, 15, 0);
}

TEST(Host, ZoomRectangle) {
  qvlua_t host{};
  host.width = 480;
  host.height = 272;
  qvlua_zoom(&host, 10, 20, 100, 50);
  EXPECT_EQ(offset, 9610);
  EXPECT_EQ(soft_width, 100u);
  EXPECT_EQ(soft_height, 50u);
  qvlua_zoom(&host, -1, 5, 5, 5);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(soft_width, 480u);
  EXPECT_EQ(soft_height, 272u);
}

TEST(Host, RegistryReferences) {
  lua_State* L = luaL_newstate();
  int ref = LUA_NOREF;
  qvlua_ref_get(L, ref);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  lua_pushliteral(L, "kept");
  qvlua_ref_create(L, -1, &ref);
  EXPECT_EQ(lua_gettop(L), 1);
  qvlua_ref_get(L, ref);
  EXPECT_STREQ(lua_tostring(L, -1), "kept");
  qvlua_ref_destroy(L, &ref);
  EXPECT_EQ(ref, LUA_NOREF);
  qvlua_ref_destroy(L, &ref);
  lua_close(L);
}

TEST(Host, CreationFailuresLeaveTheHostIdle) {
  struct {
    const char* what;
    std::string main;
    bool without_main;
  } cases[] = {
      {"no main.bs", IDLE, true},
      {"syntax error", "return function(", false},
      {"runtime error", "error('boom')", false},
  };
  for (const auto& c : cases) {
    game_t game;
    if (c.without_main) {
      game.image = tar_archive({{"other.bs", "", ""}});
      ASSERT_EQ(qvrom_init(&game.rom, game.image.data(), game.image.size(), 0), 0);
      game.rom_open = true;
      EXPECT_EQ(qvlua_create(&game.host, &game.rom, 0), -1) << c.what;
    } else {
      EXPECT_EQ(game.create(c.main), -1) << c.what;
    }
    EXPECT_EQ(game.host.L, nullptr) << c.what;
    qvlua_destroy(&game.host);
  }
}

// Errors as the author reads them on standard error: places as "main.lua:2:",
// and a syntax error without the traceback that would name no place.
TEST(Host, ErrorsNameTheirPlacesByMemberName) {
  {
    game_t game;
    testing::internal::CaptureStderr();
    EXPECT_EQ(game.create("local x = = 1"), -1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "qvplay: script error: main.lua:1: unexpected symbol near '='\n");
    EXPECT_STREQ(qvlua_create_error(), "main.lua:1: unexpected symbol near '='");
  }
  game_t game;
  ASSERT_EQ(game.create("local function f() return nil + 1 end\nreturn function() f() end"), 0);
  testing::internal::CaptureStderr();
  game.tick(1);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find("[string"), std::string::npos) << printed;
  EXPECT_NE(printed.find("qvplay: script error: main.lua:1: attempt to perform arithmetic on a nil value"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("\tmain.lua:2: in function <main.lua:2>"), std::string::npos) << printed;
  // Scripts that catch errors still see Lua's own chunk names.
  EXPECT_EQ(game.eval("select(2, pcall(load('error(\"x\")', 'main.lua')))"), "[string \"main.lua\"]:1: x");
}

// The engine's sprite list is the program's, so one game runs at a time:
// each test keeps at most one game alive.
TEST(Host, FailingTicksKeepTheStackAndCollect) {
  {
  game_t game;
  ASSERT_EQ(game.create("local n = 0\nreturn function() n = n + 1; local t = {} ; error('every tick ' .. #t) end"),
            0);
  lua_State* L = game.host.L;
  int top = lua_gettop(L);
  for (int tick = 0; tick < 10000; ++tick) game.tick(tick * 16667);
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), 4096);
  }

  game_t no_function;
  ASSERT_EQ(no_function.create("local x = 1"), 0);
  EXPECT_EQ(no_function.host.tick_ref, LUA_REFNIL);
  int before = lua_gettop(no_function.host.L);
  no_function.tick(1);
  EXPECT_EQ(lua_gettop(no_function.host.L), before);
}

TEST(Host, RunawayScriptsAreStopped) {
  {
  game_t game;
  ASSERT_EQ(game.create("return function() while true do pcall(function() while true do end end) end end"), 0);
  lua_State* L = game.host.L;
  int top = lua_gettop(L);
  game.tick(1);  // returns after about five seconds
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(game.eval("1 + 1"), "2");
  }

  game_t stuck;
  EXPECT_EQ(stuck.create("while true do end"), -1);
}

TEST(System, RandomSequencesFromAKnownSeed) {
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  bk_srand(0);
  EXPECT_EQ(game.eval("system.random(10), system.random(10), system.random(10), system.random(10)"), "0,3,7,7");
  bk_srand(0);
  EXPECT_EQ(game.eval("system.random() == 0, system.random() < 1"), "true,true");
}

// The carried state puts both generators and the zoom switch back where they
// were: the same numbers come again.
TEST(System, TheCarriedStateRepeatsBothGenerators) {
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  ASSERT_EQ(game.run("system.random(5) math.random(5)"), "");
  bIsZoomEnabled = true;
  const qvlua_carried_t carried = qvlua_carried();
  const std::string draws = "system.random(1000), system.random(), math.random(1000), math.random()";
  const std::string first = game.eval(draws);
  bIsZoomEnabled = false;
  qvlua_set_carried(carried);
  EXPECT_EQ(game.eval(draws), first);
  EXPECT_TRUE(bIsZoomEnabled);
  bIsZoomEnabled = false;
}

// A game set aside while another runs in the same host goes on exactly where
// it was when it is put back: its objects, background, sprites, sounds,
// random numbers and values; and a game that replaces it for good leaves
// nothing of the first one's behind.
TEST(Host, AGameSetAsideGoesOnWhereItWas) {
  const std::string script = R"(
    local pic = string.pack('>I2I2I4I4I2I2I2I2', 1, 1, 1, 0, 1, 1, 0x8001, 0xF800)
    local background = system.newimage()
    background.picture.data = string.pack('>I2I2I4I4I2I2I2I2', 2, 1, 2, 0, 1, 1, 0x8002, 0x001F) .. string.pack('>I2', 0x001F)
    system.setbackground(background.picture)
    dots = {}
    for i = 1, 5 do dots[i] = system.newimage() dots[i].picture.data = pic end
    system.savevalue('k', 'first')
    return function() end
  )";
  game_t game;
  ASSERT_EQ(game.create(script), 0);
  ASSERT_EQ(game.run("system.random(7) math.random(7) dots[2].left = 1 dots[2].visible = true"), "");
  const std::string state = "#dots, dots[2].left, dots[2].layer, system.loadvalue('k'), system.random(1000), math.random(1000)";
  const qvlua_carried_t carried = qvlua_carried();
  const std::string expected = game.eval(state);
  qvlua_set_carried(carried);
  const int sprites = bk_sprites_count();

  qvlua_aside_t* aside = qvlua_set_aside(&game.host);
  ASSERT_NE(aside, nullptr);
  EXPECT_EQ(game.host.L, nullptr);
  EXPECT_EQ(bk_sprites_count(), 0);
  EXPECT_EQ(bk_backgrnd_fb(nullptr, nullptr), nullptr);
  EXPECT_EQ(qvlua_carried().random, carried.random);  // the next game starts from it
  // Another game in the same host: different values, sprites, random draws.
  bk_sound_init();
  bk_sprite_init();
  ASSERT_EQ(qvlua_create(&game.host, &game.rom, 0), 0);
  ASSERT_EQ(game.run("system.savevalue('k', 'second') for i = 1, 40 do system.newimage() end "
                     "system.random(3) math.random(3)"), "");
  qvlua_put_back(&game.host, aside);
  EXPECT_EQ(bk_sprites_count(), sprites);
  EXPECT_EQ(game.eval(state), expected);

  // Set aside again, and this time replaced for good: the first game's
  // finalisers run in its own state of the engine, the second runs on.
  aside = qvlua_set_aside(&game.host);
  ASSERT_NE(aside, nullptr);
  bk_sound_init();
  bk_sprite_init();
  ASSERT_EQ(qvlua_create(&game.host, &game.rom, 0), 0);
  const int second = bk_sprites_count();
  qvlua_discard_aside(&game.host, aside);
  EXPECT_EQ(bk_sprites_count(), second);
  EXPECT_EQ(game.eval("#dots, system.loadvalue('k')"), "5,first");
  game.tick(1);
}

TEST(System, SplittimeInUtc) {
  setenv("TZ", "UTC", 1);
  tzset();
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  EXPECT_EQ(game.eval("system.splittime(0)"), "0,0,0,0,1,1,1970");
  EXPECT_EQ(game.eval("system.splittime(1700000000)"), "22,13,20,0,14,11,2023");
}

TEST(System, InputStateReusesItsTable) {
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  qvlua_set_button(&game.host, 5, 1);
  qvlua_set_button(&game.host, 0, 1);
  EXPECT_EQ(game.run("t = {mine = 1}; r = system.inputstate(t)"), "");
  EXPECT_EQ(game.eval("r == t, t.a, t.up, t.start, t.mine"), "true,true,false,false,1");
  EXPECT_EQ(game.eval("(function() local n = 0 for _ in pairs(system.inputstate()) do n = n + 1 end return n end)()"),
            "16");
}

TEST(System, BackgroundAndZoom) {
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  bytes_t picture = rle_image(400, std::vector<rle_row_t>(300, rle_row_t{{4, 400, std::vector<uint16_t>(400, 0xF800)}}));
  game.run("");
  lua_State* L = game.host.L;
  lua_pushlstring(L, reinterpret_cast<const char*>(picture.data()), picture.size());
  lua_setglobal(L, "bytes");
  EXPECT_EQ(game.run("img = system.newimage(); img.picture.data = bytes; system.setbackground(img.picture)"), "");
  EXPECT_EQ(game.host.width, 480);
  EXPECT_EQ(game.host.height, 300);
  EXPECT_EQ(soft_width, 480u);
  EXPECT_EQ(soft_height, 300u);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(game.host.fb[0], 0);
  EXPECT_EQ(game.host.fb[40], 0xF800);
  EXPECT_EQ(game.host.fb[439], 0xF800);
  EXPECT_EQ(game.host.fb[440], 0);

  EXPECT_EQ(game.run("system.setzoom({10, 20, 100, 50})"), "");
  EXPECT_EQ(offset, 20 * 480 + 10);
  EXPECT_EQ(soft_width, 100u);
  EXPECT_EQ(game.run("system.setzoom({-1, 0, 0, 0})"), "");
  EXPECT_EQ(soft_width, 480u);
  EXPECT_EQ(game.run("system.setzoom(nil)"), "");
  EXPECT_EQ(soft_height, 300u);
  EXPECT_NE(game.run("system.setzoom({10, 20, 100})"), "");
  EXPECT_NE(game.run("system.setbackground(system.newimage().picture)"), "");
}

// ---------------------------------------------------------------- value store

TEST(ValueStore, SavesLoadsAndRoundTripsThroughTheFile) {
  std::filesystem::path directory = std::filesystem::temp_directory_path() / ("qvstore_" + std::to_string(getpid()));
  std::filesystem::remove_all(directory);
  std::string path = (directory / "high" / "Game.sco").string();
  vdLoadHighscore(path.c_str());
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  EXPECT_EQ(game.run("for i = 1, 9 do system.savevalue('k' .. i, i) end "
                     "system.savevalue('k1', 12) system.savevalue('f', 2.5)"),
            "");
  EXPECT_EQ(game.eval("system.loadvalue('k1'), math.type(system.loadvalue('k1')), system.loadvalue('k9')"),
            "12,integer,nil");
  EXPECT_EQ(game.run("system.savevalue('k2', '12') system.savevalue('k3', true) system.savevalue('k4', false) "
                     "system.savevalue('k5', {}) system.savevalue('k6', 2.5)"),
            "");
  EXPECT_EQ(game.eval("system.loadvalue('k2'), type(system.loadvalue('k2')), system.loadvalue('k3'), "
                      "system.loadvalue('k4'), system.loadvalue('k5'), system.loadvalue('k6')"),
            "12,string,true,false,nil,2.5");
  std::string long_key(40, 'q');
  EXPECT_EQ(game.run("system.savevalue('k7', 1) system.savevalue('k8', 1)"), "");
  ASSERT_TRUE(vdSaveHighscore(path.c_str()));
  EXPECT_EQ(std::filesystem::file_size(path), 777u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
  vdLoadHighscore(path.c_str());
  EXPECT_EQ(game.eval("system.loadvalue('k1'), system.loadvalue('k3'), system.loadvalue('k6')"), "12,true,2.5");
  std::filesystem::remove_all(directory);
}

// The web page's worker hands the record on at each save: a game ended for
// not answering keeps what it saved before.
int value_saves_heard = 0;
TEST(ValueStore, TheListenerHearsEachSave) {
  std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  value_saves_heard = 0;
  qvlua_set_value_listener([] { ++value_saves_heard; });
  EXPECT_EQ(game.run("system.savevalue('a', 1) system.savevalue('b', 'two') system.savevalue('a', 3)"), "");
  EXPECT_EQ(game.run("system.loadvalue('a')"), "");
  qvlua_set_value_listener(nullptr);
  EXPECT_EQ(game.run("system.savevalue('c', true)"), "");
  EXPECT_EQ(value_saves_heard, 3);
  std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
}

TEST(ValueStore, DamagedFilesAndLongKeys) {
  std::filesystem::path directory = std::filesystem::temp_directory_path() / ("qvstore2_" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  std::string path = (directory / "x.sco").string();
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);

  vdLoadHighscore(path.c_str());  // missing: empty
  EXPECT_EQ(game.run("system.savevalue(string.rep('a', 40), 5)"), "");
  EXPECT_EQ(game.eval("system.loadvalue(string.rep('a', 40)), system.loadvalue(string.rep('a', 31))"), "5,5");

  uint8_t* record = qvlua_value_record();
  record[0] = VALUE_NUMBER;
  std::strcpy(reinterpret_cast<char*>(record + 264), "not a number");
  EXPECT_EQ(game.eval("system.loadvalue(string.rep('a', 31))"), "0");

  record[776] = 9;
  ASSERT_TRUE(vdSaveHighscore(path.c_str()));
  vdLoadHighscore(path.c_str());
  EXPECT_EQ(record[776], 0);
  EXPECT_EQ(game.eval("system.loadvalue(string.rep('a', 31))"), "nil");

  bytes_t shorter(100, 0xff);
  write_file(path, shorter);
  record[500] = 7;
  vdLoadHighscore(path.c_str());
  EXPECT_EQ(record[500], 0);
  std::filesystem::remove_all(directory);
}

// What does not fit the store is cut or dropped as always, and standard error
// says so once per key; a strict game gets a script error instead.
TEST(ValueStore, ValuesBeyondTheLimitsAreToldOfOnceOrRefusedWhenStrict) {
  vdLoadHighscore("/nonexistent/qvplay.sco");  // empty
  {
    game_t game;
    ASSERT_EQ(game.create(IDLE), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(game.run("for i = 1, 2 do system.savevalue(string.rep('k', 35), string.rep('v', 70)) end"), "");
    EXPECT_EQ(game.run("for i = 1, 7 do system.savevalue('key' .. i, i) end"), "");
    EXPECT_EQ(game.run("system.savevalue('ninth', 9) system.savevalue('ninth', 9) system.savevalue('key1', 2)"),
              "");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
              "qvplay: savevalue: the key \"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk\" is longer than 31 characters: it is "
              "kept as its first 31\n"
              "qvplay: savevalue: \"ninth\" was not saved: the store holds 8 keys, all in use\n");
    EXPECT_EQ(game.eval("#system.loadvalue(string.rep('k', 31)), system.loadvalue('ninth'), system.loadvalue('key1')"),
              "63,nil,2");
  }
  vdLoadHighscore("/nonexistent/qvplay.sco");
  game_t game;
  game.host.strict = true;
  ASSERT_EQ(game.create(IDLE), 0);
  EXPECT_EQ(game.run("system.savevalue('short', string.rep('v', 64))"),
            "test:1: savevalue: the value of \"short\" is longer than 63 characters: only its first 63 are kept");
  EXPECT_EQ(game.run("system.savevalue('short', 'fits')"), "");
}

// A damaged file may fill a key or value field without a zero byte: each
// field then reads as all of its bytes and never runs into the next field or
// past the record (entry 7's value field is the record's last but one byte).
TEST(ValueStore, FieldsWithoutZeroBytesReadToTheirEnd) {
  struct {
    uint8_t type;
    std::string value_field;
    std::string loaded;  // math.type or type, then the value
  } cases[] = {
      {VALUE_STRING, std::string(64, 'V'), "string," + std::string(64, 'V')},
      {VALUE_NUMBER, std::string(63, '0') + "7", "integer,7"},
      {VALUE_NUMBER, "1.5" + std::string(61, ' '), "float,1.5"},
      {VALUE_BOOLEAN, "true" + std::string(60, 'e'), "boolean,false"},
      {VALUE_NONE, std::string(64, 'V'), "nil,nil"},
      {9, std::string(64, 'V'), "nil,nil"},
  };
  std::filesystem::path directory = std::filesystem::temp_directory_path() / ("qvstore3_" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  std::string path = (directory / "full.sco").string();
  game_t game;
  ASSERT_EQ(game.create(IDLE), 0);
  for (const auto& test : cases) {
    bytes_t file(VALUE_STORE_BYTES, 0);
    for (int entry = 0; entry < VALUE_STORE_ENTRIES; ++entry) {
      file[entry] = test.type;
      std::memset(file.data() + 8 + 32 * entry, 'a' + entry, 32);
      std::memcpy(file.data() + 264 + 64 * entry, test.value_field.data(), 64);
    }
    file[776] = VALUE_STORE_ENTRIES;
    write_file(path, file);
    vdLoadHighscore(path.c_str());
    for (int entry = 0; entry < VALUE_STORE_ENTRIES; ++entry) {
      // Keys are compared on their first 31 characters.
      std::string key(31, static_cast<char>('a' + entry));
      EXPECT_EQ(game.eval("(function(v) return math.type(v) or type(v), v end)(system.loadvalue('" + key + "'))"),
                test.loaded)
          << "type " << int(test.type) << ", entry " << entry;
      char text[VALUE_TEXT_MAX + 1];
      uint8_t type = VALUE_NONE;
      EXPECT_EQ(qvlua_load_value(nullptr, key.c_str(), &type, text), 64);
      EXPECT_EQ(std::string(text), test.value_field);
      EXPECT_EQ(type, test.type);
    }
  }
  std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
  std::filesystem::remove_all(directory);
}

// A game's value file is written whole or not at all: never through a link
// planted at the old fixed temporary name or at the file's own name, and a
// full disk keeps the previous file whole with nothing left beside it.
struct ValueFile : testing::Test {
  std::filesystem::path directory;
  void SetUp() override {
    char pattern[] = "/tmp/qvplay-values-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    std::memset(qvlua_value_record(), 0, VALUE_STORE_BYTES);
    std::filesystem::remove_all(directory);
  }
  // The record with every byte `value` but a valid count.
  static void fill_record(uint8_t value) {
    std::memset(qvlua_value_record(), value, VALUE_STORE_BYTES);
    qvlua_value_record()[VALUE_STORE_BYTES - 1] = 1;
  }
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ValueFile, PlantedLinksAreNeverFollowed) {
  const std::filesystem::path victim = directory / "victim", high = directory / "high";
  write_file(victim.string(), bytes_of("precious"));
  std::filesystem::create_directories(high);
  std::filesystem::create_symlink(victim, high / "Game.sco.tmp");
  std::filesystem::create_symlink(victim, high / "Game.sco");
  fill_record(7);
  ASSERT_TRUE(vdSaveHighscore((high / "Game.sco").c_str()));
  EXPECT_EQ(read_file(victim.string()), bytes_of("precious"));
  EXPECT_FALSE(std::filesystem::is_symlink(high / "Game.sco"));
  EXPECT_EQ(read_file((high / "Game.sco").string()), bytes_t(qvlua_value_record(), qvlua_value_record() + 777));
  EXPECT_EQ(names_in(high), (std::vector<std::string>{"Game.sco", "Game.sco.tmp"}));
}

TEST_F(ValueFile, AFullDiskKeepsThePreviousFile) {
  small_disk_t disk(directory / "disk", 64 * 1024);
  const std::filesystem::path on_disk = directory / "high", on_tmpfs = disk.folder / "high";
  struct {
    const char* disk;
    std::filesystem::path high;
    std::function<bool()> save;
  } const cases[] = {
      {"a file size limit", on_disk,
       [&] {
         const auto save = [&] { return vdSaveHighscore((on_disk / "Game.sco").c_str()) ? 0 : 1; };
         return in_child_with_file_limit(500, save) == 0;
       }},
      {"a full tmpfs", on_tmpfs,
       [&] {
         disk.fill();
         return vdSaveHighscore((on_tmpfs / "Game.sco").c_str());
       }},
  };
  for (const auto& c : cases) {
    if (c.high == on_tmpfs && !disk.mounted) continue;  // no tmpfs can be mounted here
    const std::string path = (c.high / "Game.sco").string();
    fill_record(1);
    ASSERT_TRUE(vdSaveHighscore(path.c_str())) << c.disk;
    const bytes_t previous = read_file(path);
    fill_record(2);
    EXPECT_FALSE(c.save()) << c.disk;
    EXPECT_EQ(read_file(path), previous) << c.disk;
    EXPECT_EQ(names_in(c.high), std::vector<std::string>{"Game.sco"}) << c.disk;
  }
}

// A FIFO or a device named like a value file is no value file: loading it
// neither blocks nor reads, and empties the store.
TEST_F(ValueFile, OnlyARegularFileIsLoaded) {
  ASSERT_EQ(mkfifo((directory / "fifo.sco").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", directory / "zero.sco");
  for (const char* name : {"fifo.sco", "zero.sco"}) {
    fill_record(3);
    vdLoadHighscore((directory / name).c_str());
    EXPECT_EQ(bytes_t(qvlua_value_record(), qvlua_value_record() + 777), bytes_t(777, 0)) << name;
  }
}

// ---------------------------------------------------------------- built-in files

// Every built-in file is found by its name and loaded whole, over a ROM that
// has files of the same names (scripts/builtin_files.lua reads them from Lua).
TEST(BuiltinFiles, EachIsFoundByItsNameAndLoadedWhole) {
  game_t game;
  ASSERT_EQ(game.create(IDLE, {{"class.lua", "return 'rom class'", ""},
                               {"Class.lua", "return 'rom Class'", ""},
                               {"system.lua", "rom system", ""},
                               {"a.lua", "short", ""},
                               {"empty.dat", "", ""}}),
            0);
  int count = 0;
  for (const builtin_file_t* file = builtin_files; file->name; ++file, ++count) {
    const builtin_file_t* found = in_word_set(file->name, std::strlen(file->name));
    ASSERT_EQ(found, file) << file->name;
    lua_State* L = game.host.L;
    lua_getglobal(L, "system");
    lua_getfield(L, -1, "loadbin");
    lua_pushstring(L, file->name);
    lua_call(L, 1, 1);
    EXPECT_EQ(lua_rawlen(L, -1), file->size) << file->name;
    lua_pop(L, 2);
  }
  EXPECT_EQ(count, 86);
}

}  // namespace
