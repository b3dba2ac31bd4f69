/*
 * Turns scene starts, sounds, prints and the exit into trace events stamped with the frame the
 * caller passes. Scene and sound starts are also passed on to the input script, if there is one,
 * after their line is traced. The duel state is read from the game's globals at the moment of the
 * call.
 */
#include "script/events.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "duel/duel_state.h"
#include "engine/scene.h"

namespace script {

std::string duel_json() {
  const std::pair<const char*, std::int32_t> fields[] = {
      {"game_mode", kz::g_game_mode},
      {"chara_left", kz::g_chara_left},
      {"chara_right", kz::g_chara_right},
      {"stage", kz::g_stage},
      {"wins_needed", kz::g_wins_needed},
      {"wins_left", kz::g_wins_left},
      {"wins_right", kz::g_wins_right},
      {"fouls_left", kz::g_fouls_left},
      {"fouls_right", kz::g_fouls_right},
      {"pose_left", kz::g_pose_left},
      {"pose_right", kz::g_pose_right},
      {"reaction_frames", kz::g_reaction_frames},
      {"round_decided", kz::g_round_decided},
      {"hidden_mode", kz::g_hidden_mode},
      {"roster_unlocked", kz::g_roster_unlocked},
  };
  std::string out = "{";
  for (const auto& [name, value] : fields) {
    // The size is 1 only while `out` holds just the opening brace, so the first field gets no
    // comma before it.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(name) + "\":" + std::to_string(value);
  }
  return out + "}";
}

void trace_scene(Trace& trace, ScriptPlayer* player, long long frame) {
  const std::string name = kz::current_scene().name;
  // Text goes through json_string, while the duel object, like the numbers and booleans below, is
  // passed as ready JSON.
  trace.event(frame, "scene", {{"name", json_string(name)}, {"duel", duel_json()}});
  if (player != nullptr) player->scene_started(frame, name);
}

void trace_sound(Trace& trace, ScriptPlayer* player, long long frame, const char* event, const std::string& path,
                 bool loop) {
  // Compares the characters, not the pointers; an event of another name is traced as a stop.
  if (std::string_view(event) == "sound") {
    trace.event(frame, "sound", {{"file", json_string(path)}, {"loop", loop ? "true" : "false"}});
    if (player != nullptr) player->sound_started(frame, path);
  } else {
    trace.event(frame, "stop", {{"file", json_string(path)}});
  }
}

void trace_print(Trace& trace, long long frame, const char* text) {
  trace.event(frame, "print", {{"text", json_string(text)}});
}

void trace_exit(Trace& trace, long long frame, int code, std::size_t max_objects) {
  trace.event(frame, "exit", {{"code", std::to_string(code)}, {"max_objects", std::to_string(max_objects)}});
}

}  // namespace script
