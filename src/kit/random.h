// The kit's random source, behind random_upto.
#pragma once

#include <cstdint>

#include "kit/replay_config.h"

namespace kit::shared {

// A 32-bit generator with a fixed algorithm, so that a seed replays the same
// numbers on every machine and compiler.
class Random {
 public:
  void seed(std::uint32_t s);
  std::uint32_t next();
  // Uniform in 0..n inclusive; 0 when n <= 0.
  int upto(int n);
  // The generator's whole state, for a digest.
  std::uint64_t raw() const { return state_; }

 private:
  std::uint64_t state_ = 0x853c49e6748fea9bULL;
};

// The random source of a replay, the same in every kit that replays, so that
// a seed or a fixed value gives the same game on each.
void use_replay_random(const ReplayConfig& config);

}  // namespace kit::shared
