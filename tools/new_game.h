// qvr new: a small working game folder to start from.
#pragma once

#include <filesystem>
#include <string>

// Makes `folder` (which must not exist, or be empty) the game `title` (when
// "", named after the folder's last component): main.lua, its pictures and
// sound, and the menu's two pictures of the ROM "TITLE.qvr" in menu/. False
// with `problem` when it cannot, and then nothing of it is left.
bool new_game(const std::filesystem::path& folder, const std::string& title, std::string& problem);
