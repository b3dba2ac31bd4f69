// The game as a whole: the engine (engine/loop.h) started with the duel, its
// screens and the objects of its stage files.
//
// These are the only starts a program has: each gives the engine this
// game's parts (engine/game.h) before the engine does anything, so no
// program can start the engine without them. The rest of the frame loop
// (run_frame, step_game, end_game...) is the engine's and comes with this
// header.
#pragma once

#include "engine/game.h"
#include "engine/loop.h"

namespace kz {

// This game's parts, as the engine calls them.
const Game& kazanami();

// The engine's game_main, start_game and startup_sequence (engine/loop.h),
// each with this game.
int game_main();
bool start_game();
void startup_sequence();

}  // namespace kz
