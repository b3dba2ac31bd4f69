// Kazanami: a quick-draw duel. The game answers --help and --version, as
// every command on a Linux system should, plays an online match with
// --online, and ignores any other argument, as it always has. The desktop
// kit finds the data folder (pictures, sounds, stage files) and makes it the
// working directory.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "desktop/online_match.h"
#include "game/kazanami.h"
#include "kit/files.h"
#include "kit/terminal.h"
#include "version.h"

namespace {

constexpr char kHelp[] =
    "Usage: kazanami [--help | --version]\n"
    "       kazanami --online URL [CODE]\n"
    "\n"
    "Kazanami is a quick-draw duel for one or two players: wait for the\n"
    "referee's signal, then strike first. Z strikes for the left duellist,\n"
    "M for the right one; the arrows, Z and X work the menus; Escape quits.\n"
    "\n"
    "Online: --online URL opens a room on the relay at URL (ws://HOST:PORT/\n"
    "or http://HOST:PORT/) and shows its code and link to send a friend;\n"
    "--online URL CODE, or the link http://HOST:PORT/?room=CODE alone, joins\n"
    "one. Each side strikes with Z.\n"
    "\n"
    "Buttons: configsave.dat in $XDG_CONFIG_HOME/kazanami (~/.config/kazanami);\n"
    "kazanami-setup changes them.\n"
    "Log: Log.txt in the data folder when it is writable and not the\n"
    "installed one, otherwise in $XDG_STATE_HOME/kazanami\n"
    "(~/.local/state/kazanami).\n"
    "More in the manual page kazanami(6).\n";

constexpr const char* kProgram = "kazanami";

// 0 when everything printed reached its destination (not a full disk).
int printed() { return kit::terminal::output_written(kProgram) ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
  if (!kit::terminal::standard_streams_open(kProgram)) return 2;
  // A terminal that went away (a closed pipe on standard output or error)
  // or a file size limit is no reason to end a game: the write fails, and
  // the game plays on. SIGINT and SIGTERM close the window, finishing what
  // is being written; SIGHUP, which ends the game, takes a file half
  // written with it.
  kit::files::fail_writes_instead_of_signals();
  kit::files::remove_temporary_files_on_signals({SIGHUP});
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return printed();
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kazanami %s\n", kz::kVersion);
      return printed();
    }
  }
  std::optional<desktop::OnlineRequest> online;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--online") != 0) continue;
    const char* url = i + 1 < argc ? argv[i + 1] : nullptr;
    const char* code = i + 2 < argc && argv[i + 2][0] != '-' ? argv[i + 2] : nullptr;
    std::string error;
    online = desktop::parse_online(url, code, &error);
    if (!online) {
      std::fprintf(stderr, "kazanami: --online: %s\n", error.c_str());
      return 2;
    }
    break;
  }
  // Loading refuses what would not fit; should memory still run out, the
  // program ends with a message instead of an abort.
  try {
    if (online) return desktop::play_online(*online);
    return kz::game_main();
  } catch (const std::bad_alloc&) {
    std::fputs("kazanami: out of memory\n", stderr);
    return 1;
  }
}
