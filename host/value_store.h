// The persistent value store: eight key/value pairs in one 777-byte record,
// which is also the byte layout of a game's high-score file.
#pragma once

#include <cstdint>

struct lua_State;
struct qvlua_t;

constexpr int VALUE_STORE_BYTES = 777;
constexpr int VALUE_STORE_ENTRIES = 8;

enum : uint8_t {
  VALUE_NONE = 0,
  VALUE_BOOLEAN = 1,
  VALUE_NUMBER = 2,
  VALUE_STRING = 3,
};

// The longest text a value field holds: the store writes at most 63
// characters and a zero, but a damaged file may fill all 64 bytes.
constexpr int VALUE_TEXT_MAX = 64;

void qvlua_save_value(qvlua_t* host, const char* key, const char* value, uint8_t type);
// Copies the text of the entry with the key into `text`, zero-terminated,
// writes its type code and returns the text's length; -1 (text and type left
// alone) when no entry has the key.
int qvlua_load_value(qvlua_t* host, const char* key, uint8_t* type, char (&text)[VALUE_TEXT_MAX + 1]);

// Fills the store from the file, or empties it when the file cannot be read
// (missing, not a regular file) or is damaged.
void vdLoadHighscore(const char* path);
// Writes the store to the file whole or not at all (files/files.h), creating
// the file's directory when missing. False when it could not: the previous
// file is then as it was.
bool vdSaveHighscore(const char* path);

// The record itself, for tests and tools.
uint8_t* qvlua_value_record();

// Called after each savevalue has written the record (null: nobody). A front
// end that can lose the game without warning (the web page, which ends a
// worker that stops answering) hands the record on at once rather than at
// the game's end.
void qvlua_set_value_listener(void (*listener)());

// Adds savevalue and loadvalue to the table on top of the stack.
void register_values(lua_State* L, qvlua_t* host);
