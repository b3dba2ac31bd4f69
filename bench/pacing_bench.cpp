// Frame pacing of the real game in a real window: the intervals between
// presented frames, first on an idle machine, then while a second process
// keeps every core busy. A Z press every 40 frames walks the game round its
// scenes (menus, the duel with its false starts, the result screen), so the
// frames are the game's own mix of light and heavy ones.
//
// Usage: bench_pacing [DATA_DIR] [FRAMES]   (defaults: data, 3000 per phase)
// Run it under Xvfb for repeatable software rendering:
//   xvfb-run -a build/bench/bench_pacing data 3000
// Prints figures; asserts nothing.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/loop.h"
#include "latency_common.h"

namespace {

void push_z(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = SDL_SCANCODE_Z;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

// Runs `frames` frames; false when the game ended early.
bool run_phase(const char* name, int frames) {
  std::vector<double> starts, kit_ends;
  bench::print_load_average("before");
  bench::present_times().clear();
  int code = 0;
  for (int i = 0; i < frames; ++i) {
    if (i % 40 == 0) push_z(true);
    if (i % 40 == 2) push_z(false);
    starts.push_back(bench::now_ms());
    if (!kz::run_frame(&code)) return false;
    kit_ends.push_back(bench::last_kit_clock_ms());
  }
  const std::vector<double>& presents = bench::present_times();
  std::vector<double> present_gaps, work;
  // The frame rule counts between the kit's own clock readings that end
  // each wait (the bench's reading just after can be held up, which would
  // shift an interval).
  std::vector<double> rule_gaps;
  int short_frames = 0;
  for (size_t i = 1; i < presents.size(); ++i) {
    present_gaps.push_back(presents[i] - presents[i - 1]);
  }
  std::string short_lines;
  for (size_t i = 1; i < kit_ends.size(); ++i) {
    rule_gaps.push_back(kit_ends[i] - kit_ends[i - 1]);
    if (kit_ends[i] - kit_ends[i - 1] >= 16.0) continue;
    ++short_frames;
    char line[128];
    std::snprintf(line, sizeof line, "  frame %zu: %.3f ms, of which %.3f ms from its start\n", i,
                  kit_ends[i] - kit_ends[i - 1], kit_ends[i] - starts[i]);
    if (short_frames <= 10) short_lines += line;
  }
  for (size_t i = 0; i < presents.size() && i < starts.size(); ++i) {
    work.push_back(presents[i] - starts[i]);
  }
  std::printf("-- %s, %d frames\n", name, frames);
  bench::print_stats("presented frame interval", bench::stats_of(present_gaps));
  bench::print_stats("frame loop interval (end of wait)", bench::stats_of(rule_gaps));
  bench::print_stats("frame start to presented", bench::stats_of(work));
  std::printf("frame loop intervals under 16 ms: %d\n", short_frames);
  std::fputs(short_lines.c_str(), stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Load load;  // forked before SDL starts any thread
  const std::string dir = argc > 1 ? argv[1] : "data";
  const int frames = argc > 2 ? std::max(100, std::atoi(argv[2])) : 3000;
  if (!bench::start_game(dir)) return 1;
  bool ok = run_phase("idle machine", frames);
  if (ok) {
    load.start();
    char name[64];
    std::snprintf(name, sizeof name, "loaded machine (%d busy threads)", load.cores());
    ok = run_phase(name, frames);
    load.stop();
  }
  if (!ok) std::fprintf(stderr, "bench_pacing: the game ended early\n");
  bench::stop_game();
  return ok ? 0 : 1;
}
