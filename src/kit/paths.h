// Where a player's own files live: the per-user folders of the XDG base
// directory rules, which every Linux desktop follows. The game's data folder
// may be read-only (an installed game), so what a player changes or the kit
// writes goes here.
#pragma once

#include <string>
#include <vector>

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

// The button file a game on the desktop reads: the user's own when it is a
// regular file that can be opened for reading, otherwise "configsave.dat" in the game's data folder
// (the first of data_dir_candidates() that holds the data), or in the working
// directory when no folder does.
std::string button_file_to_read();

// The working directory as an absolute path, or "." when it cannot be read.
std::string working_dir();

// The folder that holds the running program, from the kernel's own record of
// it (so a link to the program or a relative start does not mislead); empty
// when that cannot be read.
std::string program_dir();

// True when `dir` holds the game's data: the folders gazo/, oto/ and csv/.
bool holds_game_data(const std::string& dir);

// The installed data folder of a program in `program_dir`:
// "../share/games/kazanami" from there, normalised, so that any install
// prefix works.
std::string installed_data_dir(const std::string& program_dir);

// The folders a game on the desktop looks in for its data, in this order: the
// working directory `working_dir`; the installed data folder; and "data"
// beside the program, which a build folder links to the checkout's data/.
// Normalised; the two beside the program are left out when `program_dir` is
// empty.
std::vector<std::string> data_dir_candidates(const std::string& working_dir, const std::string& program_dir);

// The first of `candidates` that holds the game's data, or empty.
std::string find_data_dir(const std::vector<std::string>& candidates);

// Creates `dir` and any missing parents with mode 0700, as the XDG rules ask
// for folders they create. True when it exists as a folder afterwards.
bool make_dirs(const std::string& dir);

}  // namespace kit::paths
