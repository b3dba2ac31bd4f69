// The keyboard latch: what each once-a-frame read of a key says for the
// window's key and focus events in between. The game counts a press where
// a key's reads go from up to down, so each case also counts those.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/key_latch.h"

namespace kit {
namespace {

constexpr int kZ = 44;

// One step: 'D' key down, 'R' a repeat, 'U' key up, 'L' focus lost, 'G'
// focus gained, '0' or '1' a read that must say so; '@' sets the clock to
// the number that follows (milliseconds), ' ' separates.
struct Case {
  const char* what;
  const char* steps;
  int presses;
};

void play(const Case& c) {
  KeyLatch latch;
  std::uint64_t now = 0;
  std::vector<int> reads;
  const std::string steps = c.steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    std::uint8_t keys[KeyLatch::kKeys];
    switch (steps[i]) {
      case 'D': latch.key_down(kZ, false); break;
      case 'R': latch.key_down(kZ, true); break;
      case 'U': latch.key_up(kZ); break;
      case 'L': latch.focus_lost(); break;
      case 'G': latch.focus_gained(now); break;
      case '@': {
        size_t used = 0;
        now = std::stoull(steps.substr(i + 1), &used);
        i += used;
        break;
      }
      case '0':
      case '1':
        latch.read(keys, now);
        EXPECT_EQ(keys[kZ], steps[i] - '0') << "read " << reads.size() + 1 << " of " << c.steps;
        for (int k = 0; k < KeyLatch::kKeys; ++k) {
          if (k != kZ) {
            EXPECT_EQ(keys[k], 0) << k;
          }
        }
        reads.push_back(keys[kZ]);
        break;
      default: break;
    }
  }
  int presses = 0;
  for (size_t r = 0; r < reads.size(); ++r) presses += reads[r] == 1 && (r == 0 || reads[r - 1] == 0);
  EXPECT_EQ(presses, c.presses) << c.steps;
}

TEST(KeyLatch, ReadsWhatThePlayerDid) {
  const Case cases[] = {
      {"a tap between two reads reads down once", "0 D U 1 0", 1},
      {"a held key reads down until released", "D 1 1 1 U 0", 1},
      {"a repeat alone is no press", "R 0 0", 0},
      {"repeats of a held key change nothing", "D 1 R R 1 U 0", 1},
      {"released and pressed again between reads: up once, then the new press", "D 1 U D 0 1 1 U 0", 2},
      {"released, pressed and released again between reads: up, then the tap", "D 1 U D U 0 1 0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c);
  }
}

// SDL reports a held key released just before the focus goes, and the
// window hears of it again only when its repeat (or a renewed press) comes.
TEST(KeyLatch, AKeyHeldThroughAFocusChangeIsOnePress) {
  const Case cases[] = {
      {"held through, its repeat arrives after the first read", "D 1 U L @5000 G 1 @5040 D 1 R 1 U 0", 1},
      {"held through, its repeat flagged as one", "D 1 U L @5000 G 1 R 1 U 0", 1},
      {"held through, heard of just before the second has passed", "D 1 U L @5000 G 1 @5999 D 1 U 0", 1},
      {"held through and never heard of again: released a second after the focus returned",
       "D 1 U L @5000 G 1 @5999 1 @6000 0 0", 1},
      {"then pressed again: a new press", "D 1 U L @5000 G @6000 0 D 1", 2},
      {"a release heard while unfocused ends the press", "D 1 U L U @5000 G 0 0", 1},
      {"released and pressed again while unfocused: a new press", "D 1 U L U D @5000 G 0 1 U 0", 2},
      {"pressed just before the focus went, not yet read: still a press", "0 D U L @5000 G 1 D 1 U 0", 1},
      {"a key that was up stays up", "0 L @5000 G 0 @7000 0", 0},
      {"the focus lost twice over", "D 1 U L L @5000 G 1 D 1 U 0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c);
  }
}

TEST(KeyLatch, ResetLetsEveryKeyUp) {
  KeyLatch latch;
  latch.key_down(kZ, false);
  latch.focus_lost();
  latch.reset();
  std::uint8_t keys[KeyLatch::kKeys];
  latch.read(keys, 0);
  EXPECT_EQ(keys[kZ], 0);
  latch.key_down(-1, false);  // keys outside the table are ignored
  latch.key_up(256);
  latch.read(keys, 0);
  for (const std::uint8_t k : keys) EXPECT_EQ(k, 0);
}

}  // namespace
}  // namespace kit
