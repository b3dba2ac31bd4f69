/*
 * Finds the folders for a player's own files and for the game's data, and creates folders on
 * request. An empty string stands for "no such folder" and is handed on from base_dir() to the
 * button file's path. button_file_to_read() joins both searches: the user's own file first, then
 * the data folder found among the candidates. Nothing is cached, so each call looks at the
 * environment and the disk again.
 */
#include "kit/paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kit/files.h"

namespace kit::paths {
namespace {

// The XDG rules: a relative path in the variable is invalid and ignored.
std::string base_dir(const char* variable, const char* fallback_under_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::string(value) + "/kazanami";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::string(home) + "/" + fallback_under_home + "/kazanami";
  }
  return "";
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string user_config_dir() { return base_dir("XDG_CONFIG_HOME", ".config"); }

std::string user_state_dir() { return base_dir("XDG_STATE_HOME", ".local/state"); }

std::string user_button_file() {
  const std::string dir = user_config_dir();
  return dir.empty() ? "" : dir + "/configsave.dat";
}

std::string button_file_to_read() {
  std::string own = user_button_file();
  if (!own.empty()) {
    // Opened only to learn whether it can be read; the caller gets the path, so the descriptor is
    // closed at once.
    const int fd = files::open_regular(own);
    if (fd >= 0) {
      close(fd);
      return own;
    }
  }
  // The game runs in its data folder; a program that does not (the setup
  // tool) must still name the same file.
  const std::string data = find_data_dir(data_dir_candidates(working_dir(), program_dir()));
  return data.empty() ? "configsave.dat" : data + "/configsave.dat";
}

std::string working_dir() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
}

std::string program_dir() {
  std::error_code error;
  // With the error_code overload a failed read gives an empty result instead of throwing.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.is_absolute()) return "";
  return exe.parent_path().string();
}

bool holds_game_data(const std::string& dir) {
  const std::string base = dir.empty() ? "." : dir;
  return is_dir(base + "/gazo") && is_dir(base + "/oto") && is_dir(base + "/csv");
}

std::string installed_data_dir(const std::string& program_dir) {
  // By text alone: "/usr/bin" gives "/usr/share/games/kazanami", whether or not that folder
  // exists.
  return (std::filesystem::path(program_dir) / "../share/games/kazanami").lexically_normal().string();
}

std::vector<std::string> data_dir_candidates(const std::string& working_dir, const std::string& program_dir) {
  std::vector<std::string> out{working_dir};
  if (!program_dir.empty()) {
    out.push_back(installed_data_dir(program_dir));
    out.push_back((std::filesystem::path(program_dir) / "data").lexically_normal().string());
  }
  return out;
}

std::string find_data_dir(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    if (holds_game_data(dir)) return dir;
  }
  return "";
}

bool make_dirs(const std::string& dir) {
  if (dir.empty()) return false;
  if (is_dir(dir)) return true;
  // Starts past a leading '/', so the root is never created: "/a/b/c" makes "/a" and "/a/b" here,
  // and "/a/b/c" after the loop.
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // EEXIST also comes back when a plain file has the name, so only this check proves a folder.
  return is_dir(dir);
}

}  // namespace kit::paths
