// A game run by an input script on a kit that replays (kit/scripted.h): the
// replay program and the page's replay mode wire it alike, so that a script
// gives the same trace on the headless kit and in the browser.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script/script.h"
#include "script/trace.h"

namespace script {

// Reads the input script at `path` ("-" standard input) for a run of at most
// `last_frame` frames and checks that every line fits it. Nothing, with
// *error saying why, when it cannot be read or does not parse; `name`
// names the script in a parsing error.
std::optional<std::vector<ScriptLine>> read_script(const std::string& path, long long last_frame,
                                                   const std::string& name, std::string* error);

class ScriptedRun {
 public:
  // `player` may be null: a run without a script. `written` is told after
  // every line the run writes to the trace.
  ScriptedRun(Trace& trace, ScriptPlayer* player, std::function<void()> written = {});
  // Unhooks what it hooked.
  ~ScriptedRun();
  ScriptedRun(const ScriptedRun&) = delete;
  ScriptedRun& operator=(const ScriptedRun&) = delete;

  // The game's on-screen prints go to the trace.
  void trace_prints();
  // The game runs in the kit's own frame loop: the script sets each frame's
  // input, and scene starts and sounds go to the trace as they happen.
  // `each_frame` is told once the script has set a frame's input.
  void play_game(std::function<void(long long frame)> each_frame = {});

  // The longest the object list was at the start of a frame (play_game).
  std::size_t max_objects() const { return max_objects_; }

 private:
  Trace& trace_;
  ScriptPlayer* player_;
  std::function<void()> written_;
  std::size_t max_objects_ = 0;
};

}  // namespace script
