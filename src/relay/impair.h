// Bad networks on demand, for tests: each direction of each side's
// connection can hold messages back by a delay, a seeded jitter around it,
// and now and then a stall, all inside the relay (this machine's kernel has
// no traffic shaper). Messages keep their order, as on a TCP connection: a
// message held back holds back those behind it.
//
// The LIST of --impair is a comma-separated list, applied in order, a later
// item overriding an earlier one for what both name:
//   seed=N                    the seed of the random choices (default 1)
//   TARGET=MS  TARGET=MS+-MS  a delay, and a jitter spread evenly around it
//   TARGET.stall=P%:MS        P percent of messages (and those behind them)
//   stall=P%:MS               held MS milliseconds more (stall= alone: all)
// where TARGET is all, left, right, up, down, left.up, left.down, right.up
// or right.down ("up" is towards the relay). For example
//   seed=7,all=20+-15,right=75,stall=5%:200
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace relay {

struct Link {
  int delay_ms = 0;
  int jitter_ms = 0;
  double stall_chance = 0;  // 0 to 1
  int stall_ms = 0;
  bool impaired() const { return delay_ms > 0 || jitter_ms > 0 || (stall_chance > 0 && stall_ms > 0); }
};

struct Impairment {
  enum Direction { kUp = 0, kDown = 1 };
  std::uint32_t seed = 1;
  Link links[2][2];  // [side][direction]
  bool impaired() const;
};

// The impairment LIST describes, or nothing with *error saying what is wrong.
std::optional<Impairment> parse_impairment(std::string_view spec, std::string* error);

// One direction of one connection.
class DelayLine {
 public:
  using Time = std::chrono::steady_clock::time_point;
  DelayLine(const Link& link, std::uint64_t seed);
  // When a message handed over at `now` comes out.
  Time due(Time now);

 private:
  Link link_;
  std::mt19937_64 random_;
  Time last_{};
};

}  // namespace relay
