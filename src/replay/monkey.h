// A seeded random player for soak runs: taps and holds of every key and pad
// bit but Escape, weighted towards the keys the game reads so that games keep
// moving from the title through duels to the result screen and back.
#pragma once

#include <cstdint>
#include <vector>

namespace replay {

class Monkey {
 public:
  explicit Monkey(std::uint32_t seed);

  // Sets the input of the sample taken in `frame`.
  void begin_frame(long long frame, std::uint8_t keys[256], int* pad_mask);

 private:
  std::uint32_t next();
  std::uint32_t below(std::uint32_t n) { return next() % n; }

  struct Held {
    int key;  // DirectInput code, or -1 for a pad bit
    int pad_bit;
    long long until;  // released in the first sample after this frame
  };

  std::uint64_t state_;
  std::vector<Held> held_;
};

}  // namespace replay
