// Kazanami: a quick-draw duel. The game has no options: it answers --help
// and --version, as every command on a Linux system should, and ignores any
// other argument, as it always has. The desktop kit finds the data folder
// (pictures, sounds, stage files) and makes it the working directory.
#include <cstdio>
#include <cstring>
#include <new>

#include "app/version.h"
#include "engine/loop.h"
#include "kit/terminal.h"

namespace {

constexpr char kHelp[] =
    "Usage: kazanami [--help | --version]\n"
    "\n"
    "Kazanami is a quick-draw duel for one or two players: wait for the\n"
    "referee's signal, then strike first. Z strikes for the left duellist,\n"
    "M for the right one; the arrows, Z and X work the menus; Escape quits.\n"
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
  // Loading refuses what would not fit; should memory still run out, the
  // program ends with a message instead of an abort.
  try {
    return kz::game_main();
  } catch (const std::bad_alloc&) {
    std::fputs("kazanami: out of memory\n", stderr);
    return 1;
  }
}
