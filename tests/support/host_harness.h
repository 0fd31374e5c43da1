// Runs real scripts in a real host over a small ROM made by the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/qvlua.h"
#include "rom/qvrom.h"
#include "rom/rom_file.h"
#include "tests/support/tar_builder.h"

struct game_t {
  bytes_t image;            // the archive a test made
  rom_image_t file_image;   // or the ROM file read
  qvrom_t rom{};
  qvlua_t host{};
  bool rom_open = false;

  game_t() = default;
  game_t(const game_t&) = delete;
  game_t& operator=(const game_t&) = delete;
  ~game_t();

  // Packs a ROM whose "main.bs" is `main_lua` as a compressed stream, with
  // `extra` members after it, and starts the game as every front end does.
  // Returns what qvlua_create returns.
  int create(const std::string& main_lua, const std::vector<tar_member_t>& extra = {});
  // The same with every member given, "main.bs" among them.
  int create_from(const std::vector<tar_member_t>& members);
  // Reads a ROM file as the player does and creates the host over it; -100
  // when the file does not open as a ROM.
  int open(const std::string& rom_path);
  // Runs a chunk in the game's state: "" on success, else the error message.
  std::string run(const std::string& lua);
  // The results of `return EXPRESSION`, each through tostring, joined by ",";
  // or "error: " and the message.
  std::string eval(const std::string& expression);
  void tick(int64_t now) { qvlua_tick(&host, now); }
};

// A member holding `lua` as a compressed script stream.
tar_member_t stream_member(const std::string& name, const std::string& lua);
