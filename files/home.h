// The player's run directory (roms/, img/, high/, ...) and where it is when
// the player is started outside one: the user's data folder
// ($XDG_DATA_HOME/qvplay, else ~/.local/share/qvplay), made on first start,
// whole or not at all, with the bundled games and the menu's files, which
// come from the player's share folder (installed beside it, or the build's
// run directory). The player and qvr install share it, so that a game put
// there by qvr is where the menu looks.
#pragma once

#include <string>

// True when `directory` holds a run directory's roms/.
bool home_is_run_directory(const std::string& directory);
// The share folder with the menu's files and the bundled games, or "".
std::string home_share_folder();
// The user's data folder, made and filled from `share` where it lacks
// anything: the menu's files when missing, the bundled games whenever its
// roms/ is empty, and the bundled games it was never offered (kept in its
// bundled.txt) beside the user's own, none written over. "" with `problem` set when anything failed, each failure
// told ("; " between them).
std::string home_data_folder(const std::string& share, std::string& problem);

// The menu's pictures of the game whose ROM file is `name`, relative to the
// run directory: for "Game.qvr", "img/Game.jpg" (the name's last three
// characters replaced) and "img/Game_mini.png" (its last four cut).
std::string home_large_picture_path(const std::string& name);
std::string home_small_picture_path(const std::string& name);
