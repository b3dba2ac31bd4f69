#include "replay/monkey.h"

#include <algorithm>

namespace replay {
namespace {

// Z, X, C, A, V, M and the arrows: the keys the title, the duel and the
// result screens read.
constexpr int kGameKeys[] = {0x2C, 0x2D, 0x2E, 0x1E, 0x2F, 0x32, 0xC8, 0xD0, 0xCB, 0xCD};
constexpr int kEscape = 0x01;

}  // namespace

Monkey::Monkey(std::uint32_t seed) : state_(0x9E3779B97F4A7C15ULL ^ seed) { next(); }

// xorshift64*: small and fixed, so a seed replays the same game everywhere.
std::uint32_t Monkey::next() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
}

void Monkey::begin_frame(long long frame, std::uint8_t keys[256], int* pad_mask) {
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [&](const Held& h) {
                               if (h.until >= frame) return false;
                               if (h.key >= 0) {
                                 keys[h.key] = 0;
                               } else {
                                 *pad_mask &= ~(1 << h.pad_bit);
                               }
                               return true;
                             }),
              held_.end());
  if (below(8) != 0) return;
  Held h{-1, -1, frame};
  const std::uint32_t kind = below(8);
  if (kind < 6) {
    h.key = kGameKeys[below(sizeof kGameKeys / sizeof kGameKeys[0])];
  } else if (kind == 6) {
    h.key = 2 + static_cast<int>(below(254));  // any key but none and Escape
    if (h.key == kEscape) h.key = 2;
  } else {
    h.pad_bit = static_cast<int>(below(16));
  }
  // Mostly taps, sometimes holds of up to a second and a half.
  if (below(5) < 2) h.until = frame + 1 + below(90);
  if (h.key >= 0) {
    keys[h.key] = 1;
  } else {
    *pad_mask |= 1 << h.pad_bit;
  }
  held_.push_back(h);
}

}  // namespace replay
