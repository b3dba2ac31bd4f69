// The program's one frame loop, its start-up and the run-state machine that
// starts and clears scenes.
#pragma once

#include <cstdint>

#include "engine/game.h"

namespace kz {

// Run states: start the scene g_scene, run it, clear it, or restart it
// within one frame. Any other value ends the program.
inline constexpr std::int32_t kRunStart = 0;
inline constexpr std::int32_t kRunScene = 1;
inline constexpr std::int32_t kRunClear = 2;
inline constexpr std::int32_t kRunRestart = 3;

// Members of the world (engine/world.h).
extern std::int32_t& g_run_state;
extern std::int32_t& g_scene;
extern std::int32_t& g_last_frame_ms;

// Told after every scene start; the replay tool traces scene starts with it.
// Null in the game.
extern void (*g_on_scene_start)();

// The engine's start takes the game it runs, so that it cannot start without
// one; the programs call game/kazanami.h's, which give it this game.

// Configures and starts the kit, loads everything, then runs frames of
// `game` until the window closes, Escape is down or the run state leaves its
// known values. The program's exit code: 0 after a normal end, -1 when the
// kit cannot start.
int game_main(const Game& game);

// game_main's start and end, for a program that runs the frames itself:
// configures and starts the kit and loads everything (false when the kit
// cannot start), and destroys the objects and ends the kit.
bool start_game(const Game& game);
void end_game();

// The start-up sequence after the kit is running: resources, configuration,
// scene table, then the game's own start-up. From here on the engine runs
// `game`, which must outlive it.
void startup_sequence(const Game& game);

// One frame from the message pump to the pacing wait. False when the loop
// must end; *exit_code then holds the program's result.
bool run_frame(int* exit_code);

// The game's own part of a frame: sample the input, then one step of the
// run-state machine; what run_frame does between the message pump and the
// Escape check. False when the run state is unknown.
bool step_game();

// One step of the run-state machine. False when the run state is unknown and
// the program must end.
bool run_state_step();

void start_scene();
void clear_scene();

// The frame wait: how many milliseconds to sleep after a frame that ended at
// `now`, when the previous one ended at `last`, on a clock that counts modulo
// 2^31. Never more than 16, also when the clock wraps in between.
int frame_wait_ms(std::int32_t now, std::int32_t last);

// Destroys what the object list still holds when the program ends.
void shutdown_objects();

}  // namespace kz
