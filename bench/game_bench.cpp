// The whole game on the headless kit: start-up time with every asset loaded,
// frames per second of the title and the duel scene, and peak memory.
//
// Usage: bench_game [DATA_DIR] [FRAMES]   (defaults: data, 20000)
// Prints figures; asserts nothing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "duel/duel_state.h"
#include "duel/ladder.h"
#include "engine/scene.h"
#include "game/kazanami.h"
#include "kit/headless/headless.h"
#include "kit/kit.h"
#include "proc_status.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double run_frames(int n) {
  const auto t = Clock::now();
  int code = 0;
  for (int i = 0; i < n; ++i) kz::run_frame(&code);
  return n / (ms_since(t) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "data";
  const int frames = argc > 2 ? std::atoi(argv[2]) : 20000;
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "bench_game: cannot enter %s\n", dir.c_str());
    return 1;
  }
  const auto start = Clock::now();
  kit::headless::configure({});
  kit::init();
  kit::set_draw_target_back();
  kz::startup_sequence();
  const double loaded_ms = ms_since(start);
  int code = 0;
  kz::run_frame(&code);
  const double first_frame_ms = ms_since(start);

  const double title_fps = run_frames(frames);

  // Straight into a round of course 0 against its first opponent.
  kz::g_game_mode = 0;
  kz::g_chara_left = 0;
  kz::g_chara_right = kz::ladder[0][0].opponent;
  kz::g_wins_needed = 1;
  kz::g_scene = kz::kSceneMain;
  kz::g_run_state = kz::kRunClear;
  run_frames(2);
  const double duel_fps = run_frames(frames / 4 < 300 ? frames / 4 : 300);

  std::printf("start-up, assets loaded:        %8.1f ms\n", loaded_ms);
  std::printf("start-up to first frame:        %8.1f ms\n", first_frame_ms);
  std::printf("title scene:                    %8.0f frames/s\n", title_fps);
  std::printf("duel scene (intro, 300 frames): %8.0f frames/s\n", duel_fps);
  std::printf("peak resident memory:           %8.1f MB\n", bench::status_kb("VmHWM:") / 1024.0);
  kz::shutdown_objects();
  kit::end();
  return 0;
}
