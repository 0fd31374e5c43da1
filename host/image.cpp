// Image objects (sprites that scripts place, show, hide and layer) and the
// picture objects through which a script reads new image bytes into a sprite.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>

#include "engine/bk_image.h"
#include "engine/bk_sprite.h"
#include "host/qvlua.h"

// Everything here may be cut short by a Lua error (a longjmp), so no frame
// holds an object with a destructor.
//
// Image and picture objects are userdata holding one sprite record, or null
// once their finaliser ran. A record counts the objects that hold it (its
// image object and every picture read from it): a picture may outlive its
// image object and still write the record, which is destroyed then and no
// longer drawn. When the last one lets go, the record goes back to the sprite
// list for a later sprite. An image (the decoded picture) is counted by the
// sprites that show it and freed when none does.

static constexpr const char* IMAGE = "image";
static constexpr const char* PICTURE = "picture";

// Keys, by their djb2 hash: any key with the same hash acts the same.
enum : uint32_t {
  KEY_VISIBLE = 0x7C618D53,
  KEY_PICTURE = 0xAD68F281,
  KEY_WIDTH = 0x10A3B0A5,
  KEY_HEIGHT = 0x01D688DE,
  KEY_HINT = 0x7C97E438,
  KEY_LEFT = 0x7C9A03B0,
  KEY_TOP = 0x0B88AF18,
  KEY_LAYER = 0x0FD89782,
  KEY_TRANSPARENT = 0x6E576D97,
  KEY_CENTER = 0xF62FB286,
  KEY_CURSOR = 0xF7536923,
  KEY_DRAGCURSOR = 0x164D61E1,
  KEY_AUTOSIZE = 0x45B29EB9,
  KEY_STRETCH = 0xAF079762,
  KEY_SHOWHINT = 0xEE7F6FF9,
  KEY_PARENTSHOWHINT = 0x6D2E9883,
  KEY_ONCLICK = 0x6C13E8E8,
  KEY_ONMOUSEDOWN = 0xC6A99383,
  KEY_ONMOUSEMOVE = 0xC6AE82C2,
  KEY_ONMOUSEUP = 0xCA597E70,
  KEY_DATA = 0x7C95915F,
};

// The layer the next image gets; each one made goes one layer lower, so
// later images are drawn under earlier ones.
static uint16_t s_layer = 16384;

static bk_sprite_t* live_sprite(lua_State* L, bk_sprite_t* sprite) {
  if (sprite == nullptr) luaL_error(L, "the image no longer exists");
  return sprite;
}

static bk_sprite_t* check_image(lua_State* L) {
  return live_sprite(L, *static_cast<bk_sprite_t**>(luaL_checkudata(L, 1, IMAGE)));
}

// The sprite of the picture object at `index`.
static bk_sprite_t* check_picture(lua_State* L, int index) {
  return live_sprite(L, *static_cast<bk_sprite_t**>(luaL_checkudata(L, index, PICTURE)));
}

static void release_image(qvlua_t* host, bk_image_t* image) {
  if (image == nullptr || --image->refs > 0) return;
  qvlua_release(host, image->bytes);
  std::free(image);
}

// What a sprite shows: the new image is counted before the old one is let go,
// so showing the same image again keeps it.
static void show_image(qvlua_t* host, bk_sprite_t* sprite, bk_image_t* image) {
  if (image != nullptr) ++image->refs;
  bk_image_t* old = sprite->image;
  sprite->image = image;
  release_image(host, old);
}

// An object lets go of its record; the last one gives it back to the list.
static void let_go(qvlua_t* host, bk_sprite_t** object) {
  bk_sprite_t* sprite = *object;
  *object = nullptr;
  if (sprite == nullptr || --sprite->refs > 0) return;
  show_image(host, sprite, nullptr);
  bk_sprite_recycle(sprite);
}

bk_image_t* qvlua_check_picture_image(lua_State* L, int index) { return check_picture(L, index)->image; }

void qvlua_release_sprite_images(qvlua_t* host) {
  bk_sprite_for_each_record([](bk_sprite_t* sprite, void* context) {
    show_image(static_cast<qvlua_t*>(context), sprite, nullptr);
  }, host);
}

// Positions far outside any background all look the same, so out-of-range
// numbers pin to the edge of the 32-bit range rather than wrap onto the screen.
static int32_t check_position(lua_State* L, int index) {
  lua_Integer value = luaL_checkinteger(L, index);
  if (value < INT32_MIN) return INT32_MIN;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

static int l_index(lua_State* L) {
  bk_sprite_t* sprite = check_image(L);
  const char* key = luaL_checklstring(L, 2, nullptr);
  switch (qvlua_djb2(key)) {
    case KEY_VISIBLE:
      lua_pushboolean(L, (sprite->flags & BK_SPRITE_HIDDEN) == 0);
      return 1;
    case KEY_PICTURE:
      return l_pic_push(L, sprite);
    case KEY_WIDTH:
      lua_pushinteger(L, sprite->image != nullptr ? sprite->image->width : 0);
      return 1;
    case KEY_HEIGHT:
      lua_pushinteger(L, sprite->image != nullptr ? sprite->image->height : 0);
      return 1;
    case KEY_HINT:
      lua_pushliteral(L, "");
      return 1;
    default:
      return luaL_error(L, "%s not found in image", key);
  }
}

static int l_newindex(lua_State* L) {
  bk_sprite_t* sprite = check_image(L);
  const char* key = luaL_checklstring(L, 2, nullptr);
  switch (qvlua_djb2(key)) {
    case KEY_LEFT:
      sprite->x = check_position(L, 3);
      return 0;
    case KEY_TOP:
      sprite->y = check_position(L, 3);
      return 0;
    case KEY_LAYER:
      sprite->layer = static_cast<uint16_t>(luaL_checkinteger(L, 3));
      return 0;
    case KEY_VISIBLE:
      if (lua_toboolean(L, 3))
        sprite->flags &= static_cast<uint16_t>(~BK_SPRITE_HIDDEN);
      else
        sprite->flags |= BK_SPRITE_HIDDEN;
      return 0;
    case KEY_PICTURE: {
      // Anything but a picture (or nil) leaves the sprite without image and
      // raises the argument error.
      void* picture = luaL_testudata(L, 3, PICTURE);
      bk_sprite_t* from = picture != nullptr ? *static_cast<bk_sprite_t**>(picture) : nullptr;
      show_image(qvlua_host_of(L), sprite, from != nullptr ? from->image : nullptr);
      if (picture == nullptr && !lua_isnoneornil(L, 3)) luaL_checkudata(L, 3, PICTURE);
      return 0;
    }
    case KEY_WIDTH:
    case KEY_HEIGHT:
    case KEY_HINT:
    case KEY_TRANSPARENT:
    case KEY_CENTER:
    case KEY_CURSOR:
    case KEY_DRAGCURSOR:
    case KEY_AUTOSIZE:
    case KEY_STRETCH:
    case KEY_SHOWHINT:
    case KEY_PARENTSHOWHINT:
    case KEY_ONCLICK:
    case KEY_ONMOUSEDOWN:
    case KEY_ONMOUSEMOVE:
    case KEY_ONMOUSEUP:
      return 0;
    default:
      return luaL_error(L, "%s not found in image", key);
  }
}

static int l_tostring(lua_State* L) {
  lua_pushfstring(L, "image@%p", static_cast<void*>(check_image(L)));
  return 1;
}

// The sprite leaves the list at the next draw. Safe to call twice, and by
// hand: the object is unusable after.
static int l_gc(lua_State* L) {
  auto* object = static_cast<bk_sprite_t**>(luaL_checkudata(L, 1, IMAGE));
  if (*object != nullptr) (*object)->flags |= BK_SPRITE_DESTROYED;
  let_go(qvlua_host_of(L), object);
  return 0;
}

static int l_pic_gc(lua_State* L) {
  let_go(qvlua_host_of(L), static_cast<bk_sprite_t**>(luaL_checkudata(L, 1, PICTURE)));
  return 0;
}

static int l_pic_index(lua_State* L) {
  check_picture(L, 1);
  return luaL_error(L, "%s not found in picture", luaL_checklstring(L, 2, nullptr));
}

static int l_pic_newindex(lua_State* L) {
  check_picture(L, 1);
  const char* key = luaL_checklstring(L, 2, nullptr);
  switch (qvlua_djb2(key)) {
    case KEY_DATA: {
      if (!lua_isstring(L, 3)) {
        // Mostly a system.loadbin of a member the ROM does not hold, which is nil.
        luaL_where(L, 1);
        lua_pushfstring(L, "picture data must be a string, got %s", luaL_typename(L, 3));
        lua_concat(L, 2);
        return lua_error(L);
      }
      size_t size = 0;
      const char* bytes = luaL_checklstring(L, 3, &size);
      qvlua_t* host = qvlua_host_of(L);
      // At most the record and the bytes; making room may run finalisers,
      // so the sprite is looked up again after it.
      const size_t most = sizeof(bk_image_t) + size;
      if (!qvlua_reserve(L, host, most)) return luaL_error(L, "out of memory");
      bk_sprite_t* sprite = *static_cast<bk_sprite_t**>(lua_touserdata(L, 1));
      bool invalid = false;
      bk_image_t* image = sprite != nullptr ? bk_image_create(bytes, size, &invalid) : nullptr;
      qvlua_release(host, most - (image != nullptr ? image->bytes : 0));
      if (sprite == nullptr) return luaL_error(L, "the image no longer exists");
      // A failed decode leaves the sprite without image.
      show_image(host, sprite, image);
      if (image == nullptr) return luaL_error(L, "%s", invalid ? "invalid image data" : "out of memory");
      return 0;
    }
    default:
      return luaL_error(L, "%s not found in picture", key);
  }
}

static int l_pic_tostring(lua_State* L) {
  lua_pushfstring(L, "picture@%p", static_cast<void*>(check_picture(L, 1)->image));
  return 1;
}

static const luaL_Reg methods[] = {
    {"__index", l_index}, {"__newindex", l_newindex}, {"__tostring", l_tostring}, {"__gc", l_gc}, {nullptr, nullptr},
};

static const luaL_Reg picture_methods[] = {
    {"__index", l_pic_index},
    {"__newindex", l_pic_newindex},
    {"__tostring", l_pic_tostring},
    {"__gc", l_pic_gc},
    {nullptr, nullptr},
};

static int l_new(lua_State* L) {
  auto* object = static_cast<bk_sprite_t**>(lua_newuserdata(L, sizeof(bk_sprite_t*)));
  *object = nullptr;
  // The metatable comes first: making it may fail for memory, and a sprite
  // must not be added to the list without an object that owns it.
  if (luaL_newmetatable(L, IMAGE)) luaL_setfuncs(L, methods, 0);
  bk_sprite_t* sprite = bk_sprite_create();
  if (sprite == nullptr && qvlua_may_collect(qvlua_host_of(L))) {
    // Images the game dropped may be waiting for their finalisers.
    lua_gc(L, LUA_GCCOLLECT, 0);
    bk_sprites_forget_destroyed();
    sprite = bk_sprite_create();
  }
  if (sprite == nullptr) return luaL_error(L, "sprite limit reached");
  qvlua_count_sprite_records(qvlua_host_of(L));
  sprite->layer = s_layer--;
  sprite->refs = 1;
  *object = sprite;
  lua_setmetatable(L, -2);
  return 1;
}

static const luaL_Reg statics[] = {
    {"newimage", l_new},
    {nullptr, nullptr},
};

int l_pic_push(lua_State* L, bk_sprite_t* sprite) {
  auto* object = static_cast<bk_sprite_t**>(lua_newuserdata(L, sizeof(bk_sprite_t*)));
  *object = nullptr;
  if (luaL_newmetatable(L, PICTURE)) luaL_setfuncs(L, picture_methods, 0);
  lua_setmetatable(L, -2);
  // Counted only once nothing more can fail: the finaliser lets go of it.
  *object = sprite;
  ++sprite->refs;
  return 1;
}

uint16_t qvlua_next_layer() { return s_layer; }

void qvlua_set_next_layer(uint16_t layer) { s_layer = layer; }

void register_image(lua_State* L, qvlua_t* host) {
  s_layer = 16384;
  lua_pushlightuserdata(L, host);
  luaL_setfuncs(L, statics, 1);
}
