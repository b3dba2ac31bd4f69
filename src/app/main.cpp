// Kazanami: a quick-draw duel. The game takes no options; it runs in the
// working directory, which holds its pictures, sounds and stage files.
#include <cstdio>
#include <new>

#include "engine/loop.h"

int main() {
  // Loading refuses what would not fit; should memory still run out, the
  // program ends with a message instead of an abort.
  try {
    return kz::game_main();
  } catch (const std::bad_alloc&) {
    std::fputs("kazanami: out of memory\n", stderr);
    return 1;
  }
}
