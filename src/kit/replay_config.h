// How a kit that replays an input script runs the game: the headless kit
// and the web kit's replay mode take the same settings, from the same
// options, so that one script gives the same game on both.
#pragma once

#include <cstdint>

namespace kit {

struct ReplayConfig {
  long long frame_limit = -1;  // report the window closed after this many frames
  std::uint32_t seed = 20261216;
  bool random_fixed = false;  // random_upto(n) returns min(random_value, n)
  int random_value = 0;
  int clock_start = 1000000;  // the virtual clock's first reading
  // The headless kit on the machine's clock instead: clock_ms() reads it
  // and sleep_ms() really waits (one side of an online match).
  bool real_time = false;
};

}  // namespace kit
