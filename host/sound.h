// Sound objects as other binding files see them: the sound a script object holds.
#pragma once

struct lua_State;
struct bk_sound_t;

// The sound held by the sound object at `index` (null before its data is
// set); raises an argument error when the value there is no sound object.
bk_sound_t* qvlua_check_sound(lua_State* L, int index);
