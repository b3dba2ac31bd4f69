// Kazanami: a quick-draw duel. The game takes no options; it runs in the
// working directory, which holds its pictures, sounds and stage files.
#include "engine/loop.h"

int main() { return kz::game_main(); }
