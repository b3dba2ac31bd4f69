/*
 * Keeps a seeded generator in the shared State: use_replay_random sets it up, and random_upto then
 * either draws from it or answers with the configured fixed value.
 */
#include "kit/random.h"

#include <algorithm>

#include "kit/kit.h"
#include "kit/shared.h"

namespace kit::shared {

void Random::seed(std::uint32_t s) {
  state_ = 0x853c49e6748fea9bULL ^ (static_cast<std::uint64_t>(s) * 0x9E3779B97F4A7C15ULL);
  next();
}

// PCG32 (XSH RR): small, fast and fully specified.
std::uint32_t Random::next() {
  const std::uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + 1442695040888963407ULL;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
  const auto rot = static_cast<std::uint32_t>(old >> 59u);
  // When rot is 0 the mask turns a shift by 32, which is undefined, into a shift by 0.
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int Random::upto(int n) {
  if (n <= 0) return 0;
  // Rejection keeps every value equally likely.
  const std::uint64_t range = static_cast<std::uint64_t>(n) + 1;
  // For n = 5, range is 6 and limit 4294967292, so the top four draws are retried.
  const std::uint64_t limit = (0x100000000ULL / range) * range;
  std::uint64_t v;
  do {
    v = next();
  } while (v >= limit);
  return static_cast<int>(v % range);
}

void use_replay_random(const ReplayConfig& config) {
  State& s = state();
  s.random.seed(config.seed);
  s.random_fixed = config.random_fixed;
  s.random_value = config.random_value;
}

}  // namespace kit::shared

namespace kit {

int random_upto(int n) {
  shared::State& s = shared::state();
  // The fixed value is capped at n, and the generator does not advance.
  if (s.random_fixed) return n <= 0 ? 0 : std::min(s.random_value, n);
  return s.random.upto(n);
}

}  // namespace kit
