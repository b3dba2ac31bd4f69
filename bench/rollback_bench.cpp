// Rollback on the real game (headless kit, the game's own data): what it
// costs to keep the game's state after a frame, and to go back and play the
// window's frames again, at the moments of a two-player match where a
// correction comes: on the title's menus, while the duellists wait for the
// signal, and just after a strike.
//
// Usage: bench_rollback [DATA_DIR] [REPEATS]   (defaults: data, 2000)
// Prints figures; asserts nothing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/kazanami.h"
#include "input/buttons.h"
#include "kit/headless/headless.h"
#include "online/game_sim.h"
#include "online/protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using online::Frame;

double us_since(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

struct Quiet : online::GameSim::Listener {};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "data";
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "bench_rollback: cannot enter %s\n", dir.c_str());
    return 1;
  }
  kit::headless::configure({});
  if (!kz::start_game()) return 1;
  const online::ButtonMap buttons = online::GameSim::game_buttons();
  constexpr int kWindow = online::proto::kWindow;
  Quiet quiet;
  online::GameSim sim(buttons, kWindow, quiet);
  online::GameSim::begin_match(online::GameSim::capture_start(), 7);
  sim.save(0);

  // A two-player match as the merged input plays it: decide and right on
  // the menus, then the left side's strike a few frames after the signal.
  const std::uint16_t decide = 1u << 4, right = 1u << 1;
  std::vector<std::uint16_t> left_input(6000, 0);
  const int menu[][2] = {{20, decide}, {24, right}, {28, decide}, {32, decide}, {36, decide}, {40, decide}};
  for (const auto& m : menu) left_input[static_cast<size_t>(m[0])] = static_cast<std::uint16_t>(m[1]);

  Frame f = 0;
  const auto play_to = [&](Frame until) {
    for (; f < until; ++f) {
      sim.advance(f + 1, left_input[static_cast<size_t>(f)], 0, false, false);
      sim.save(f + 1);
    }
  };
  const auto measure = [&](const char* where) {
    std::vector<double> save_us, back_us[3];
    const int spans[3] = {1, 4, kWindow};
    for (int r = 0; r < repeats; ++r) {
      const auto t = Clock::now();
      sim.save(f);
      save_us.push_back(us_since(t));
      for (int s = 0; s < 3; ++s) {
        const auto t2 = Clock::now();
        sim.load(f - spans[s]);
        for (Frame g = f - spans[s] + 1; g <= f; ++g) {
          sim.advance(g, left_input[static_cast<size_t>(g - 1)], 0, true, false);
          sim.save(g);
        }
        sim.corrected(f - spans[s] + 1, f);
        back_us[s].push_back(us_since(t2));
      }
    }
    std::printf(
        "%-26s keep the state %5.1f us (p50) | go back and play again: 1 frame %6.1f us, 4 frames %6.1f us, "
        "%d frames %6.1f us (p50) %6.1f us (p99), %zu objects\n",
        where, percentile(save_us, 0.5), percentile(back_us[0], 0.5), percentile(back_us[1], 0.5), kWindow,
        percentile(back_us[2], 0.5), percentile(back_us[2], 0.99), kz::g_objects.size());
  };
  play_to(kWindow + 10);
  measure("title menus");
  // Into the duel: the left side chose; the round's intro, then the wait.
  play_to(400);
  measure("waiting for the signal");
  play_to(1400);
  measure("later in the match");
  kz::end_game();
  return 0;
}
