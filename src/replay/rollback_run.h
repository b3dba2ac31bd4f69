// The replay runner's rollback check: the same run as kazanami-replay's
// plain one, but after every frame the game goes back `rollback` frames and
// plays them again, as online play does when a prediction was wrong. Its
// trace and frames must be exactly those of the plain run, and every frame
// played again must come out as it did the first time; anything else means
// the saved game misses part of the state, or a frame does something twice.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "replay/monkey.h"
#include "script/script.h"
#include "script/trace.h"

namespace replay {

struct RollbackRun {
  int rollback = 0;  // frames to go back after each frame, 1 or more
  script::Trace* trace = nullptr;
  script::ScriptPlayer* player = nullptr;
  Monkey* monkey = nullptr;
  // Told at the start of every frame, before its input.
  std::function<void(long long frame)> frame_started;
  // Filled in: the longest the object list was at the start of a frame, and
  // the first frame that did not come out the same when played again.
  std::size_t max_objects = 0;
  std::string mismatch;
};

// Runs the game until the headless kit's window closes (its frame limit),
// Escape, or the game's end; the program's exit code, as game_main's.
int run_with_rollback(RollbackRun& run);

}  // namespace replay
