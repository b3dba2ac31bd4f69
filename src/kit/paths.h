// Where a player's own files live: the per-user folders of the XDG base
// directory rules, which every Linux desktop follows. The game's data folder
// may be read-only (an installed game), so what a player changes or the kit
// writes goes here.
#pragma once

#include <string>

namespace kit::paths {

// "$XDG_CONFIG_HOME/kazanami", or "$HOME/.config/kazanami" when that variable
// is unset, empty or not an absolute path. Empty when neither gives an
// absolute folder. The folder need not exist.
std::string user_config_dir();

// "$XDG_STATE_HOME/kazanami", or "$HOME/.local/state/kazanami", by the same
// rules.
std::string user_state_dir();

// The player's button file, "configsave.dat", in the user's config folder;
// empty without such a folder. What a setup program writes.
std::string user_button_file();

// The button file a game on the desktop reads: the user's own when it can be
// opened for reading, otherwise "configsave.dat" in the working directory.
std::string button_file_to_read();

// Creates `dir` and any missing parents with mode 0700, as the XDG rules ask
// for folders they create. True when it exists as a folder afterwards.
bool make_dirs(const std::string& dir);

}  // namespace kit::paths
