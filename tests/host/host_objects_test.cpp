// The objects scripts make through the system table, driven from Lua in a
// real host, as the engine's and the host's records show them: images with
// their pictures, sounds, and the text forms of timers. What Lua alone can
// check of them is in scripts/images.lua and scripts/timers.lua.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/bk_image.h"
#include "engine/bk_sound.h"
#include "engine/bk_sprite.h"
#include "host/qvlua.h"
#include "host/sound.h"
#include "tests/support/host_harness.h"
#include "tests/support/rle_builder.h"

namespace {

// Every fixture game is created with this main script, a tick that does nothing, so the tests
// reach the objects only through game.run and game.eval.
constexpr const char* IDLE = "return function() end";

// A w × h opaque image of one colour, as bytes.
bytes_t solid_bytes(int w, int h, uint16_t colour) {
  // Every row is the same single run of w pixels of the one colour. For example, solid_bytes(3, 2,
  // 0x1234) yields the picture that later reads back as width 3 and height 2.
  std::vector<rle_row_t> rows(
      static_cast<size_t>(h),
      rle_row_t{{4, static_cast<uint16_t>(w), std::vector<uint16_t>(static_cast<size_t>(w), colour)}});
  return rle_image(w, rows);
}

// What lua_pushfstring's %p gives for the pointer.
std::string pointer_text(const void* pointer) {
  // The 64 bytes leave room for any pointer's %p text; snprintf truncates rather than overflows if
  // it were ever longer.
  char text[64];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a fresh game created with IDLE. A fatal failure in SetUp skips the test body, so
// the tests can assume a running host.
class HostObjects : public testing::Test {
 protected:
  game_t game;

  void SetUp() override { ASSERT_EQ(game.create(IDLE), 0); }

  lua_State* L() { return game.host.L; }

  // The userdata of the global `name` when it is an object of `type`, else null.
  void* object(const char* name, const char* type) {
    // luaL_testudata gives null for anything that is not userdata with that metatable. The pop
    // keeps the stack balanced, so the helpers can be called any number of times between runs.
    lua_getglobal(L(), name);
    void* data = luaL_testudata(L(), -1, type);
    lua_pop(L(), 1);
    return data;
  }
  bk_sprite_t* sprite(const char* name) {
    // An image userdata holds a pointer to its engine sprite record, so this returns the record
    // itself and tests can watch it change as scripts write keys.
    auto* data = static_cast<bk_sprite_t**>(object(name, "image"));
    return data != nullptr ? *data : nullptr;
  }
  bk_sound_t* sound(const char* name) {
    auto* data = static_cast<bk_sound_t**>(object(name, "sound"));
    return data != nullptr ? *data : nullptr;
  }
  void set_bytes(const char* name, const bytes_t& bytes) {
    // lua_pushlstring keeps embedded zero bytes, which the encoded pictures contain, and the
    // global lets scripts assign the bytes as picture data.
    lua_pushlstring(L(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
    lua_setglobal(L(), name);
  }
};

// These are the hashes the objects' metamethods dispatch on. Pinning them means a change to
// qvlua_djb2 shows up here by key name, not as silently ignored keys.
TEST(HostObjectsKeys, HashesMatchTheirNames) {
  struct {
    const char* key;
    uint32_t hash;
  } keys[] = {
      {"visible", 0x7C618D53},     {"picture", 0xAD68F281},
      {"width", 0x10A3B0A5},       {"height", 0x01D688DE},
      {"hint", 0x7C97E438},        {"left", 0x7C9A03B0},
      {"top", 0x0B88AF18},         {"layer", 0x0FD89782},
      {"transparent", 0x6E576D97}, {"center", 0xF62FB286},
      {"cursor", 0xF7536923},      {"dragcursor", 0x164D61E1},
      {"autosize", 0x45B29EB9},    {"stretch", 0xAF079762},
      {"showhint", 0xEE7F6FF9},    {"parentshowhint", 0x6D2E9883},
      {"onclick", 0x6C13E8E8},     {"onmousedown", 0xC6A99383},
      {"onmousemove", 0xC6AE82C2}, {"onmouseup", 0xCA597E70},
      {"data", 0x7C95915F},        {"enabled", 0x6A23E990},
      {"ontimer", 0x6D45F5A3},     {"tick", 0x7C9E7750},
      {"interval", 0x8C344F2A},
  };
  for (const auto& k : keys) EXPECT_EQ(qvlua_djb2(k.key), k.hash) << k.key;
}

// ---- Images

TEST_F(HostObjects, NewImagesTakeDescendingLayersFromAFreshRegistration) {
  // Registering into an empty table starts a new layer count. The three images get 16384, 16383
  // and 16382 in order of creation, and extra arguments to newimage are ignored.
  lua_newtable(L());
  register_image(L(), &game.host);
  lua_setglobal(L(), "fresh");
  ASSERT_EQ(game.run("a = fresh.newimage(); b = fresh.newimage(); c = fresh.newimage('ignored', 1)"), "");
  bk_sprite_t* made[] = {sprite("a"), sprite("b"), sprite("c")};
  uint16_t layer = 16384;
  for (bk_sprite_t* s : made) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->layer, layer--);
    EXPECT_EQ(s->flags, 0);
    EXPECT_EQ(s->x, 0);
    EXPECT_EQ(s->y, 0);
    EXPECT_EQ(s->image, nullptr);
  }
  EXPECT_NE(made[0], made[1]);
  // The fresh registration sets no global, so img stays nil. Each image is its own object with its
  // own text form.
  EXPECT_EQ(game.eval("img == nil, a ~= b, tostring(a) ~= tostring(b)"), "true,true,true");
}

// The layer is kept modulo 65536: 70000 becomes 4464, -1 becomes 65535 and 65536 becomes 0. The
// place accepts numeric strings and integral floats, and clamps to the int32 range.
TEST_F(HostObjects, WritablePlaceAndLayer) {
  ASSERT_EQ(game.run("img = system.newimage()"), "");
  bk_sprite_t* s = sprite("img");
  struct {
    const char* chunk;
    int32_t x, y;
    uint16_t layer;
  } cases[] = {
      {"img.left = 12; img.top = -7; img.layer = 5", 12, -7, 5},
      {"img.layer = 70000", 12, -7, 4464},
      {"img.layer = -1", 12, -7, 65535},
      {"img.layer = 65536", 12, -7, 0},
      {"img.left = '30'; img.top = 4.0", 30, 4, 0},
      // Far off the screen stays far off the screen rather than wrapping onto it.
      {"img.left = 1 << 40; img.top = -(1 << 40)", INT32_MAX, INT32_MIN, 0},
      {"img.left = math.mininteger; img.top = math.maxinteger", INT32_MIN, INT32_MAX, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(game.run(c.chunk), "") << c.chunk;
    EXPECT_EQ(s->x, c.x) << c.chunk;
    EXPECT_EQ(s->y, c.y) << c.chunk;
    EXPECT_EQ(s->layer, c.layer) << c.chunk;
  }
  // These writes fail, so the record must still hold what the last successful case wrote: x at
  // INT32_MIN, y at INT32_MAX and layer 0.
  EXPECT_TRUE(contains(game.run("img.left = 1.5"), "number has no integer representation"));
  EXPECT_TRUE(contains(game.run("img.top = 'x'"), "bad argument #3"));
  EXPECT_TRUE(contains(game.run("img.layer = nil"), "bad argument #3"));
  EXPECT_EQ(s->x, INT32_MIN);
  EXPECT_EQ(s->y, INT32_MAX);
  EXPECT_EQ(s->layer, 0);
}

TEST_F(HostObjects, VisibleTouchesOnlyTheHiddenBit) {
  ASSERT_EQ(game.run("img = system.newimage()"), "");
  bk_sprite_t* s = sprite("img");
  // Presetting an unrelated flag shows that writes to visible flip only the hidden bit and leave
  // every other bit as it was.
  s->flags = BK_SPRITE_NO_IMAGE;
  struct {
    const char* chunk;
    uint16_t flags;
    const char* reads;
  } cases[] = {
      {"img.visible = false", BK_SPRITE_NO_IMAGE | BK_SPRITE_HIDDEN, "false"},
      {"img.visible = 0", BK_SPRITE_NO_IMAGE, "true"},  // 0 is true in Lua
      {"img.visible = nil", BK_SPRITE_NO_IMAGE | BK_SPRITE_HIDDEN, "false"},
      {"img.visible = 'yes'", BK_SPRITE_NO_IMAGE, "true"},
      {"getmetatable(img).__newindex(img, 'visible')", BK_SPRITE_NO_IMAGE | BK_SPRITE_HIDDEN, "false"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(game.run(c.chunk), "") << c.chunk;
    EXPECT_EQ(s->flags, c.flags) << c.chunk;
    EXPECT_EQ(game.eval("img.visible"), c.reads) << c.chunk;
  }
}

TEST_F(HostObjects, IgnoredKeysAcceptAnyValueAndStoreNothing) {
  set_bytes("bytes", solid_bytes(3, 2, 0x1234));
  ASSERT_EQ(game.run("img = system.newimage(); img.picture.data = bytes; img.left = 3; img.top = 4; img.layer = 9"),
            "");
  bk_sprite_t* s = sprite("img");
  // The whole record is copied first so that every field can be compared after all the ignored
  // writes.
  const bk_sprite_t before = *s;
  const char* keys[] = {"width",          "height",     "hint",        "transparent", "center",
                        "cursor",         "dragcursor", "autosize",    "stretch",     "showhint",
                        "parentshowhint", "onclick",    "onmousedown", "onmousemove", "onmouseup"};
  for (const char* key : keys) {
    // Each ignored key is written a number, a string, a table, false, a function, a float and
    // finally nil; none of these may raise an error.
    std::string chunk = std::string("for _, v in ipairs({1, 'x', {}, false, print, 2.5}) do img.") + key +
                        " = v end; img." + key + " = nil";
    EXPECT_EQ(game.run(chunk), "") << key;
  }
  EXPECT_EQ(s->x, before.x);
  EXPECT_EQ(s->y, before.y);
  EXPECT_EQ(s->layer, before.layer);
  EXPECT_EQ(s->flags, before.flags);
  EXPECT_EQ(s->image, before.image);
  // Width and height are read from the picture (3 × 2). hint reads as nil, which eval shows as an
  // empty field.
  EXPECT_EQ(game.eval("img.width, img.height, img.hint"), "3,2,");
}

// Keys are told apart by their hash alone.
TEST_F(HostObjects, KeysWithTheSameHashActAlike) {
  // "mDft" and "left" share a hash. Writing the former moves the sprite, while reading it reports
  // the name as written.
  ASSERT_EQ(qvlua_djb2("mDft"), qvlua_djb2("left"));
  ASSERT_EQ(game.run("img = system.newimage(); img.mDft = 21"), "");
  EXPECT_EQ(sprite("img")->x, 21);
  EXPECT_TRUE(contains(game.run("return img.mDft"), "mDft not found in image"));
}

TEST_F(HostObjects, PictureDataShowsItsImage) {
  set_bytes("bytes", solid_bytes(3, 2, 0x1234));
  ASSERT_EQ(game.run("img = system.newimage(); img.picture.data = bytes"), "");
  bk_sprite_t* s = sprite("img");
  ASSERT_NE(s->image, nullptr);
  EXPECT_EQ(s->image->width, 3);
  EXPECT_EQ(s->image->height, 2);
  // The image's reference count counts the sprites showing it.
  EXPECT_EQ(s->image->refs, 1u);  // shown by one sprite
  EXPECT_EQ(game.eval("img.width, img.height"), "3,2");
  // A picture's text form is built from its image's address.
  EXPECT_EQ(game.eval("tostring(img.picture)"), "picture@" + pointer_text(s->image));
}

// Assigning one sprite's picture to another shares the image and raises its count to 2. New data
// for a builds a new image and drops the shared one's count back to 1, so b keeps showing it.
TEST_F(HostObjects, PicturesShareImagesBetweenSprites) {
  set_bytes("first", solid_bytes(3, 2, 1));
  set_bytes("second", solid_bytes(5, 1, 2));
  ASSERT_EQ(game.run("a = system.newimage(); b = system.newimage(); a.picture.data = first; b.picture = a.picture"),
            "");
  bk_sprite_t* a = sprite("a");
  bk_sprite_t* b = sprite("b");
  bk_image_t* shared = a->image;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(b->image, shared);
  EXPECT_EQ(shared->refs, 2u);

  // New data through a's picture replaces a's image only.
  ASSERT_EQ(game.run("a.picture.data = second"), "");
  EXPECT_NE(a->image, shared);
  EXPECT_EQ(a->image->width, 5);
  EXPECT_EQ(b->image, shared);
  EXPECT_EQ(game.eval("a.width, b.width"), "5,3");
  EXPECT_EQ(shared->refs, 1u);

  // A sprite given its own picture keeps showing it.
  ASSERT_EQ(game.run("b.picture = b.picture"), "");
  EXPECT_EQ(b->image, shared);

  struct {
    const char* chunk;
    const char* error;
  } removals[] = {
      {"b.picture = nil", ""},
      {"getmetatable(b).__newindex(b, 'picture')", ""},
      {"b.picture = 5", "bad argument #3"},
      {"b.picture = a", "picture expected"},
      {"b.picture = 'picture'", "picture expected"},
  };
  // Before each removal, b is pointed back at a's image. Nil, a missing value and every wrong type
  // all leave b empty, even those that raise an error, and a's image (width 5) is never touched.
  for (const auto& r : removals) {
    ASSERT_EQ(game.run("b.picture = a.picture"), "");
    ASSERT_EQ(b->image, a->image);
    std::string error = game.run(r.chunk);
    if (*r.error == '\0')
      EXPECT_EQ(error, "") << r.chunk;
    else
      EXPECT_TRUE(contains(error, r.error)) << r.chunk << ": " << error;
    EXPECT_EQ(b->image, nullptr) << r.chunk;
    EXPECT_EQ(game.eval("b.width"), "0") << r.chunk;
  }
  EXPECT_EQ(a->image->width, 5);
}

TEST_F(HostObjects, PictureObjectsAreFreshViewsOfOneSlot) {
  set_bytes("bytes", solid_bytes(4, 4, 9));
  ASSERT_EQ(game.run("img = system.newimage(); p, q = img.picture, img.picture"), "");
  // Each read of img.picture makes a new userdata, but all of them name the same slot. That is why
  // the two objects differ yet print alike, with a null address until data arrives.
  EXPECT_EQ(game.eval("rawequal(p, q), tostring(p) == tostring(q)"), "false,true");
  EXPECT_EQ(game.eval("tostring(p)"), "picture@" + pointer_text(nullptr));
  ASSERT_EQ(game.run("p.data = bytes"), "");
  EXPECT_EQ(game.eval("tostring(q)"), "picture@" + pointer_text(sprite("img")->image));
  // The picture outlives its image object and still writes the same record,
  // which the collected object marked for leaving the sprite list.
  bk_sprite_t* s = sprite("img");
  // After the image object is collected, q still writes the same sprite record. Bad bytes there
  // empty the slot and leave the record marked destroyed.
  ASSERT_EQ(game.run("img = nil; collectgarbage(); collectgarbage(); q.data = 'x'"), "test:1: invalid image data");
  EXPECT_EQ(s->flags, BK_SPRITE_DESTROYED);
  EXPECT_EQ(s->image, nullptr);
  ASSERT_EQ(game.run("q.data = bytes"), "");
  EXPECT_EQ(s->image->width, 4);
}

TEST_F(HostObjects, PictureKeysAndBadData) {
  set_bytes("bytes", solid_bytes(2, 2, 7));
  ASSERT_EQ(game.run("img = system.newimage(); img.picture.data = bytes"), "");
  ASSERT_NE(sprite("img")->image, nullptr);
  struct {
    const char* chunk;
    const char* error;
  } cases[] = {
      {"return img.picture.data", "data not found in picture"},
      {"return img.picture.width", "width not found in picture"},
      {"img.picture.width = 1", "width not found in picture"},
      {"img.picture.data = {}", "test:1: picture data must be a string, got table"},
      {"img.picture.data = system.loadbin('backgrond.rle')", "test:1: picture data must be a string, got nil"},
      {"img.picture[{}] = 1", "bad argument #2"},
  };
  for (const auto& c : cases) EXPECT_TRUE(contains(game.run(c.chunk), c.error)) << c.chunk;
  EXPECT_NE(sprite("img")->image, nullptr);  // none of these reached the slot

  // Bytes that are no image leave the slot empty.
  const char* invalid[] = {"img.picture.data = ''", "img.picture.data = 'not an image at all'", "img.picture.data = 12",
                           "img.picture.data = bytes:sub(1, -2)"};
  for (const char* chunk : invalid) {
    ASSERT_EQ(game.run("img.picture.data = bytes"), "");
    EXPECT_EQ(game.run(chunk), "test:1: invalid image data") << chunk;
    EXPECT_EQ(sprite("img")->image, nullptr) << chunk;
  }
}

TEST_F(HostObjects, TextForms) {
  ASSERT_EQ(game.run("img = system.newimage(); snd = system.newsound(); tmr = system.newtimer()"), "");
  // An image prints its sprite record's address. A sound prints null until it has data and then
  // its bk_sound_t. A timer prints its own userdata.
  EXPECT_EQ(game.eval("tostring(img)"), "image@" + pointer_text(sprite("img")));
  EXPECT_EQ(game.eval("tostring(snd)"), "sound@" + pointer_text(nullptr));
  EXPECT_EQ(game.eval("tostring(tmr)"), "timer@" + pointer_text(object("tmr", "timer")));
  ASSERT_EQ(game.run("snd.data = 'abcd'"), "");
  EXPECT_EQ(game.eval("tostring(snd)"), "sound@" + pointer_text(sound("snd")));
}

TEST_F(HostObjects, SpriteLimit) {
  // Up to 2048 images are attempted, and pcall stops the loop at the first refusal. kept then
  // holds every image made, which is exactly BK_SPRITE_MAX.
  std::string error = game.run(
      "kept = {} for i = 1, 2 * 1024 do local ok, e = pcall(system.newimage) "
      "if not ok then failure = e break end kept[i] = e end");
  ASSERT_EQ(error, "");
  EXPECT_EQ(game.eval("failure"), "sprite limit reached");
  EXPECT_EQ(bk_sprites_count(), BK_SPRITE_MAX);
  EXPECT_EQ(game.run("system.newimage()"), "test:1: sprite limit reached");
  // What exists keeps working.
  EXPECT_EQ(game.run("kept[1].left = 3; kept[#kept].visible = false"), "");
}

// Every metamethod tests what it is given; none takes one kind of object
// (or a string) for another, and the host carries on.
TEST_F(HostObjects, MetamethodsRefuseOtherObjects) {
  ASSERT_EQ(game.run("img = system.newimage(); snd = system.newsound(); tmr = system.newtimer(); "
                     "pic = img.picture; I, P, S, T = getmetatable(img), getmetatable(pic), "
                     "getmetatable(snd), getmetatable(tmr)"),
            "");
  // Every chunk passes the wrong kind of object, a plain string or table, a library table or
  // nothing as argument #1. Each must raise a Lua error rather than reinterpret the value.
  const char* chunks[] = {
      "I.__index(snd, 'visible')",
      "I.__index(pic, 'width')",
      "I.__newindex('x', 'left', 1)",
      "I.__newindex(tmr, 'visible', false)",
      "I.__tostring(pic)",
      "I.__gc(snd)",
      "I.__gc()",
      "P.__index(img, 'data')",
      "P.__newindex(img, 'data', '')",
      "P.__newindex(snd, 'data', '')",
      "P.__tostring(img)",
      "S.__index(img, 'data')",
      "S.__newindex(tmr, 'data', 'ab')",
      "S.__tostring(tmr)",
      "S.__gc(img)",
      "S.__gc(pic)",
      "T.__index(snd, 'tick')",
      "T.__newindex(img, 'ontimer', print)",
      "T.__tostring({})",
      "T.__gc(img)",
      "T.__gc(io)",
      "tmr.tick(img)",
      "tmr.tick()",
      "tmr.tick('timer')",
  };
  for (const char* chunk : chunks) EXPECT_TRUE(contains(game.run(chunk), "bad argument #1")) << chunk;
  // After all the refused calls, the image's flags are untouched, a tick runs, and all three
  // objects still answer normally.
  EXPECT_EQ(sprite("img")->flags, 0);
  game.tick(1);
  EXPECT_EQ(game.eval("img.visible, tostring(snd):sub(1, 6), tmr.enabled, 1 + 1"), "true,sound@,false,2");
}

// ---- Sounds

TEST_F(HostObjects, SoundDataAndKeys) {
  // Byte pairs are read high byte first as signed 16-bit samples. 00 01 gives 1, FF FF gives -1
  // and 80 00 gives -32768, and the seventh byte has no partner.
  ASSERT_EQ(game.run("snd = system.newsound(); snd.data = '\\0\\1\\255\\255\\128\\0\\7'"), "");
  bk_sound_t* s = sound("snd");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 3u);  // the odd byte is dropped
  EXPECT_EQ(s->stereo, 0);
  EXPECT_EQ(s->samples[0], 1);
  EXPECT_EQ(s->samples[1], -1);
  EXPECT_EQ(s->samples[2], -32768);

  struct {
    const char* chunk;
    const char* error;
  } cases[] = {
      {"return snd.data", "data not found in sound"},  {"return snd.playing", "playing not found in sound"},
      {"snd.volume = 1", "volume not found in sound"}, {"snd.data = {}", "bad argument #3"},
      {"snd.data = nil", "bad argument #3"},
  };
  for (const auto& c : cases) EXPECT_TRUE(contains(game.run(c.chunk), c.error)) << c.chunk;
  // A refused write leaves the same sound record in place.
  EXPECT_EQ(sound("snd"), s);  // a value that is no data leaves the sound as it was

  // Empty data still makes a sound record, one with no samples.
  ASSERT_EQ(game.run("snd.data = ''"), "");
  ASSERT_NE(sound("snd"), nullptr);
  EXPECT_EQ(sound("snd")->count, 0u);
  ASSERT_EQ(game.run("snd.data = 258"), "");  // the text "258"
  // The number 258 becomes the text "258". Its first pair is '2' and '5', and the trailing '8' is
  // dropped.
  EXPECT_EQ(sound("snd")->samples[0], ('2' << 8) | '5');
}

// A replaced or collected sound is stopped before it is freed: the mixer must
// never read freed samples (AddressSanitizer watches the sanitized build).
TEST_F(HostObjects, SoundsStopBeforeTheyAreFreed) {
  std::string loud(4000, '\0');
  // That is 4000 bytes, so 2000 samples, each with a high byte of 0x10 and a low byte of zero,
  // giving 4096. The first mixed value then shows the sound is playing.
  for (size_t i = 0; i < loud.size(); i += 2) loud[i] = 0x10;  // 4096 each
  lua_pushlstring(L(), loud.data(), loud.size());
  lua_setglobal(L(), "loud");

  struct {
    const char* what;
    const char* chunk;
  } endings[] = {
      {"new data", "snd.data = loud"},
      {"collected", "snd = nil; collectgarbage(); collectgarbage()"},
      {"finalised by hand, twice", "getmetatable(snd).__gc(snd); getmetatable(snd).__gc(snd)"},
  };
  for (const auto& e : endings) {
    // Each case starts a new looping sound from the same bytes, so each ending is tested against a
    // playing voice.
    ASSERT_EQ(game.run("snd = system.newsound(); snd.data = loud; system.playsound(snd, true)"), "") << e.what;
    EXPECT_EQ(bk_sound_mix()[0], 4096) << e.what;
    ASSERT_EQ(game.run(e.chunk), "") << e.what;
    const int16_t* mix = bk_sound_mix();
    // Silence at both ends of the mix buffer shows the voice was stopped, not just that its
    // samples were replaced.
    EXPECT_EQ(mix[0], 0) << e.what;
    EXPECT_EQ(mix[BK_SOUND_VALUES - 1], 0) << e.what;
    // A play request returning voice 0 shows the stopped sound's voice was released. The second
    // finaliser call in the last case must also be harmless.
    EXPECT_EQ(bk_sound_play(nullptr, 0, nullptr), 0) << e.what;  // voice 0 is free again
  }
  // After being finalised, the sound is back to its empty state and prints with a null address.
  EXPECT_EQ(game.eval("tostring(snd)"), "sound@" + pointer_text(nullptr));
}

TEST_F(HostObjects, CheckSoundForOtherBindings) {
  ASSERT_EQ(game.run("snd = system.newsound(); img = system.newimage()"), "");
  lua_getglobal(L(), "snd");
  // qvlua_check_sound gives null for a sound that has no data yet, and the record once data is
  // set. Other bindings such as playsound refuse non-sounds with "sound expected".
  EXPECT_EQ(qvlua_check_sound(L(), -1), nullptr);
  lua_pop(L(), 1);
  ASSERT_EQ(game.run("snd.data = 'ab'"), "");
  lua_getglobal(L(), "snd");
  EXPECT_EQ(qvlua_check_sound(L(), -1), sound("snd"));
  lua_pop(L(), 1);
  EXPECT_TRUE(contains(game.run("system.playsound(img)"), "sound expected"));
}

}  // namespace
