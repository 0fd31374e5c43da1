// --watch: a game played from its source folder, started again whenever one
// of its files changes; broken sources show their error until they change.
#pragma once

#include <string>

// Plays the folder's game until the player leaves (or a headless run ends);
// the exit status: 2 when the sources were broken at the end.
int play_watching(const std::string& folder);
// True, once the folder looks different: the running game is to end.
bool watch_poll();
// The last start failed: wait for a change before starting again.
void watch_note_start_failed();
