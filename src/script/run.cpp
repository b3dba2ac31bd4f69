/*
 * Loads an input script and connects a run to the kit through callbacks. In each frame the player
 * sets keys and pad before the caller's hook runs. Scene starts and sounds are traced and reported
 * back to the player, which may be waiting for them.
 */
#include "script/run.h"

#include <algorithm>

#include "engine/loop.h"
#include "engine/obj.h"
#include "kit/files.h"
#include "kit/scripted.h"
#include "script/events.h"

namespace script {
namespace {

// The run whose hooks are set: the game's scene hook is a plain function.
ScriptedRun* g_run = nullptr;

}  // namespace

std::optional<std::vector<ScriptLine>> read_script(const std::string& path, long long last_frame,
                                                   const std::string& name, std::string* error) {
  std::string text;
  if (!kit::files::read_input(path, kMostScriptBytes, &text, error)) return std::nullopt;
  std::optional<std::vector<ScriptLine>> lines = parse_script(text, error);
  // Parser and fit messages name only a line, so the script's name is put in front; a read error
  // is passed on as it came.
  if (!lines) {
    *error = name + ": " + *error;
    return std::nullopt;
  }
  *error = check_lines_fit(*lines, last_frame);
  if (!error->empty()) {
    *error = name + ": " + *error;
    return std::nullopt;
  }
  return lines;
}

ScriptedRun::ScriptedRun(Trace& trace, ScriptPlayer* player, std::function<void()> written)
    : trace_(trace), player_(player), written_(std::move(written)) {}

// The callbacks capture `this`, so they must be gone before the object is. The scene hook is
// cleared only if this run still owns it, since a later run may have taken it over.
ScriptedRun::~ScriptedRun() {
  kit::scripted::on_print(nullptr);
  kit::scripted::on_frame(nullptr);
  kit::scripted::on_sound(nullptr);
  if (g_run == this) {
    kz::g_on_scene_start = nullptr;
    g_run = nullptr;
  }
}

void ScriptedRun::trace_prints() {
  kit::scripted::on_print([this](const char* text) {
    trace_print(trace_, kit::scripted::frame(), text);
    if (written_) written_();
  });
}

void ScriptedRun::play_game(std::function<void(long long frame)> each_frame) {
  kit::scripted::on_frame([this, each_frame = std::move(each_frame)](long long frame) {
    if (player_ != nullptr) player_->begin_frame(frame, kit::scripted::keys(), &kit::scripted::pad_mask());
    if (each_frame) each_frame(frame);
    max_objects_ = std::max(max_objects_, kz::g_objects.size());
  });
  kit::scripted::on_sound([this](const char* event, const std::string& path, bool loop) {
    trace_sound(trace_, player_, kit::scripted::frame(), event, path, loop);
    if (written_) written_();
  });
  g_run = this;
  // The lambda captures nothing, so that it converts to a plain function, and finds its run
  // through g_run, which is set first.
  kz::g_on_scene_start = [] {
    trace_scene(g_run->trace_, g_run->player_, kit::scripted::frame());
    if (g_run->written_) g_run->written_();
  };
}

}  // namespace script
