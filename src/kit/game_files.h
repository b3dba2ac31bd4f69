// The files the game opens by handle (kit.h's file_open): the button file,
// the stage files, read a byte at a time.
#pragma once

#include <string>

namespace kit::shared {

// Where file_open finds a file the game names by a relative path. Without a
// locator (the headless kit, the tests) the path is used as it is; the
// desktop kit sends the button file to the player's own first.
using FileLocator = std::string (*)(const char* path);
void set_file_locator(FileLocator locate);

// Closes every file the game left open (kit reset).
void close_game_files();

}  // namespace kit::shared
