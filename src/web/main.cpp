// The game in a browser page, on the web kit. Without options it is the game
// to play. With the replay options, which the page takes from its address,
// it runs like kazanami-replay: an input script, a seed or a fixed random
// value, a frame limit and a virtual clock, as fast as the browser allows.
// Either way every event of the trace goes to the console as the runner's
// own line, so a test reads what the game did.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/loop.h"
#include "engine/obj.h"
#include "kit/web/web.h"
#include "replay/events.h"
#include "replay/files.h"
#include "replay/options.h"
#include "replay/script.h"
#include "replay/trace.h"

namespace {

replay::Trace g_trace;
std::optional<replay::ScriptPlayer> g_player;
size_t g_max_objects = 0;

replay::ScriptPlayer* player() { return g_player ? &*g_player : nullptr; }

void scene_started() { replay::trace_scene(g_trace, player(), kit::web::frame()); }

// The message goes to the console as an error, and the page learns that the
// run ended and why.
int refuse(const std::string& message) {
  std::fprintf(stderr, "kazanami: %s\n", message.c_str());
  kit::web::finished(2, message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kit::web::Config config;
  std::string input_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return refuse("missing value after " + arg);
    ++i;
    config.replay = true;
    if (std::string error; replay::parse_run_option(arg, value, &config, &error)) {
      if (!error.empty()) return refuse(error);
    } else if (arg == "--input") {
      input_path = value;
    } else {
      return refuse("unknown option " + arg);
    }
  }

  if (config.replay) {
    std::vector<replay::ScriptLine> lines;
    if (!input_path.empty()) {
      std::string text;
      std::string error;
      if (!replay::read_input(input_path, replay::kMostScriptBytes, &text, &error)) return refuse(error);
      auto parsed = replay::parse_script(text, &error);
      if (!parsed) return refuse("replay script: " + error);
      lines = std::move(*parsed);
      error = replay::check_lines_fit(lines, config.frame_limit >= 0 ? config.frame_limit : INT64_MAX);
      if (!error.empty()) return refuse("replay script: " + error);
    }
    g_player.emplace(std::move(lines));
  }
  g_trace.open([](const std::string& line) { kit::web::console_line(line); });

  kit::web::configure(config);
  kit::web::on_frame([](long long frame) {
    if (g_player) g_player->begin_frame(frame, kit::web::keys(), &kit::web::pad_mask());
    g_max_objects = std::max(g_max_objects, kz::g_objects.size());
  });
  kit::web::on_sound([](const char* event, const std::string& path, bool loop) {
    replay::trace_sound(g_trace, player(), kit::web::frame(), event, path, loop);
  });
  kit::web::on_print([](const char* text) { replay::trace_print(g_trace, kit::web::frame(), text); });
  kz::g_on_scene_start = scene_started;

  const int code = kz::game_main();

  long long last = kit::web::frame();
  if (config.frame_limit >= 0 && last > config.frame_limit) last = config.frame_limit;
  replay::trace_exit(g_trace, last, code, g_max_objects);
  kit::web::finished(code);
  return code;
}
