// The game's events as trace lines. The replay runner and the web kit both
// write them through these, so a game played in the browser and the same
// game on the headless kit give the same lines.
#pragma once

#include <cstddef>
#include <string>

#include "script/script.h"
#include "script/trace.h"

namespace script {

// The duel state as one JSON object.
std::string duel_json();

// The current scene of the game started: its name and the duel state it
// starts from. An input script that waits for the scene is told too.
void trace_scene(Trace& trace, ScriptPlayer* player, long long frame);
// A sound started ("sound", with whether it loops; an input script that
// waits for it is told) or was stopped ("stop").
void trace_sound(Trace& trace, ScriptPlayer* player, long long frame, const char* event, const std::string& path,
                 bool loop);
// A line of the on-screen print.
void trace_print(Trace& trace, long long frame, const char* text);
// The game ended with `code`; `max_objects` is the longest the object list
// ever was at the start of a frame.
void trace_exit(Trace& trace, long long frame, int code, std::size_t max_objects);

}  // namespace script
