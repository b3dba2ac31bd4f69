// The keyboard latch: what each once-a-frame read of a key says for the
// window's key and focus events in between. The game counts a press where
// a key's reads go from up to down, so each case also counts those.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/key_latch.h"

namespace kit {
namespace {

constexpr int kZ = 44;
constexpr int kM = 50;

// One step: 'D' key down, 'R' a repeat, 'U' key up, 'L' focus lost, 'H'
// the focus back with the key down, 'G' the focus back with the key up (the
// latch is told nothing), '0' or '1' a read that must say so; ' ' separates.
struct Case {
  const char* what;
  const char* steps;
  int presses;
};

void play(const Case& c) {
  KeyLatch latch;
  std::vector<int> reads;
  for (const char step : std::string(c.steps)) {
    std::uint8_t keys[KeyLatch::kKeys];
    switch (step) {
      case 'D':
        latch.key_down(kZ, false);
        break;
      case 'R':
        latch.key_down(kZ, true);
        break;
      case 'U':
        latch.key_up(kZ);
        break;
      case 'L':
        latch.focus_lost();
        break;
      case 'H':
        latch.held_at_focus(kZ);
        break;
      case '0':
      case '1':
        latch.read(keys);
        EXPECT_EQ(keys[kZ], step - '0') << "read " << reads.size() + 1 << " of " << c.steps;
        for (int k = 0; k < KeyLatch::kKeys; ++k) {
          if (k != kZ) {
            EXPECT_EQ(keys[k], 0) << k;
          }
        }
        reads.push_back(keys[kZ]);
        break;
      default:
        break;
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

// A key is pressed only when the window sees it go down while it has the
// focus. SDL reports every held key released just before the focus goes,
// and, as it comes back, a key down then as going down (a repeat of the
// keyboard may follow); the kit tells the latch which keys are down then.
TEST(KeyLatch, OnlyAKeyGoingDownWhileTheWindowHasTheFocusIsAPress) {
  const Case cases[] = {
      {"held through the change: held, no second press", "D 1 U L 0 H D 0 R R 0 U 0 D 1", 2},
      {"held, let go while away, pressed after the return: a press at once", "D 1 U L 0 G D 1 U 0", 2},
      {"pressed in another window, held as the focus returns: no press", "0 L G H D 0 R 0 U 0", 0},
      {"the same, then let go and pressed again: a press", "0 L G H D 0 U 0 D 1", 1},
      {"pressed just before the focus went, not yet read: still a press", "0 D U L 1 0 G 0", 1},
      {"released and pressed again just before the focus went: both", "D 1 U D L 0 1 0", 2},
      {"a repeat alone after the return is no press", "L G R 0 R 0 U 0", 0},
      {"the focus lost twice over", "D 1 U L L 0 H D 0 U D 1", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c);
  }
}

TEST(KeyLatch, ResetLetsEveryKeyUp) {
  KeyLatch latch;
  latch.key_down(kZ, false);
  latch.held_at_focus(kM);
  latch.reset();
  std::uint8_t keys[KeyLatch::kKeys];
  latch.read(keys);
  EXPECT_EQ(keys[kZ], 0);
  latch.key_down(kM, false);
  latch.key_down(-1, false);  // keys outside the table are ignored
  latch.key_up(256);
  latch.held_at_focus(-1);
  latch.read(keys);
  EXPECT_EQ(keys[kM], 1) << "held no more";
}

// The server's key number of Z and Escape on a PC keyboard under X.
constexpr int kServerZ = 52;
constexpr int kServerEscape = 9;

// The server's report of the whole keyboard with `down` held.
struct Report {
  char bits[32] = {};
  explicit Report(std::initializer_list<int> down) {
    for (const int key : down) bits[key / 8] = static_cast<char>(bits[key / 8] | (1 << (key % 8)));
  }
};

// A press is new only when the server had the key up: a key whose release
// went to another program (a grab of the keyboard) is let go by the next
// report, and its next press is one; the auto-repeat of a held key never is,
// whether the server sends it as presses alone or as release-press pairs.
TEST(ServerKeys, TellsANewPressFromAnAutoRepeatByTheServersWord) {
  ServerKeys server;
  std::vector<int> lifted;
  const auto lift = [&](int key) { lifted.push_back(key); };

  EXPECT_TRUE(server.press(kServerZ, 100));
  EXPECT_FALSE(server.press(kServerZ, 600)) << "presses alone: a repeat";
  server.release(kServerZ, 633);
  EXPECT_FALSE(server.press(kServerZ, 633)) << "a release and a press at one moment: a repeat";
  server.release(kServerZ, 700);
  EXPECT_TRUE(server.press(kServerZ, 900)) << "let go and pressed again";
  server.release(kServerZ, 950);
  EXPECT_TRUE(server.press(kServerZ, 1000));

  // Z held as another program grabs the keyboard, let go there; Escape,
  // pressed there, is down when the grab ends.
  server.report(Report{kServerEscape}.bits, lift);
  EXPECT_EQ(lifted, std::vector<int>{kServerZ});
  EXPECT_FALSE(server.press(kServerEscape, 1200)) << "held since before the report";
  server.release(kServerEscape, 1250);  // no key event of SDL's follows
  EXPECT_TRUE(server.press(kServerEscape, 1400));
  EXPECT_TRUE(server.press(kServerZ, 1500));

  lifted.clear();
  server.report(Report{kServerZ, kServerEscape}.bits, lift);
  EXPECT_TRUE(lifted.empty()) << "keys still down are not let go";
  EXPECT_FALSE(server.press(-1, 0));
  EXPECT_FALSE(server.press(ServerKeys::kKeys, 0));
  server.release(ServerKeys::kKeys, 0);
}

// The desktop kit's path for a grab by another program: the game's window
// keeps the focus throughout, so the latch hears only the server's verdicts
// and the keys the report lets go.
TEST(ServerKeys, AKeyLetGoDuringAGrabReadsUpAndItsNextPressCounts) {
  ServerKeys server;
  KeyLatch latch;
  std::uint8_t keys[KeyLatch::kKeys];
  const auto down = [&](int server_key, unsigned long time) { latch.key_down(kZ, !server.press(server_key, time)); };
  down(kServerZ, 100);
  latch.read(keys);
  EXPECT_EQ(keys[kZ], 1);
  down(kServerZ, 700);  // SDL: a repeat, rightly
  server.report(Report{}.bits, [&](int) { latch.key_up(kZ); });
  latch.read(keys);
  EXPECT_EQ(keys[kZ], 0) << "let go during the grab";
  down(kServerZ, 2000);  // SDL, had it kept Z down, would call this a repeat
  latch.read(keys);
  EXPECT_EQ(keys[kZ], 1) << "the next press counts";
}

}  // namespace
}  // namespace kit
