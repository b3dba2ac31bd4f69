// The browser's keyboard and gamepads as the game sees them: the same 256
// DirectInput codes, the same no-lost-tap latch and the same joypad mask as
// the desktop kit. Plain C++ with no browser call, so the rules are tested
// natively; the web kit feeds it what the browser reports.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "kit/key_latch.h"

namespace kit::web_input {

// The DirectInput code of a key position named by KeyboardEvent.code, 0 for
// positions the game cannot name.
int dik_of_code(std::string_view code);

// Which codes some key position names: the same keys as the desktop kit's.
std::array<bool, 256> named_codes();

// The code a key event stands for. A letter position (KeyA to KeyZ) that
// produces a Latin letter (KeyboardEvent.key, either case) acts as that
// letter, so a French or German player's Z is the key marked Z; every other
// key, and a letter position producing anything else, acts by its position.
int dik_of_event(std::string_view code, std::string_view key);

// The keyboard state behind read_keyboard: the desktop kit's latch (no tap
// lost between two reads, a release and a new press between them read as
// up and then down, a key pressed only when the page sees it go down while
// it has the focus) over key positions and other sources. Several sources
// can hold the same code (two positions, or a gamepad's face buttons
// standing for a duel key); the code is down while any of them holds it.
class Keyboard {
 public:
  // A key went down (`repeat` for the keyboard's own repeats) or up: `code`
  // and `key` as KeyboardEvent gives them. The code chosen at the press is
  // kept for the position, so its release lifts the same one even if the
  // layout changed in between (and `key` does not matter to a release).
  void key_down(std::string_view code, std::string_view key, bool repeat = false);
  void key_up(std::string_view code, std::string_view key = {});
  // A source other than a key position holds `dik` while `down`.
  void hold(const std::string& source, int dik, bool down);
  // The page lost or regained the focus. No key-up comes for a key let go
  // while the page has not the focus, so every key is up from the loss on;
  // a pad button held then, or pressed while away, is held back until it is
  // let go. The browser says nothing of the keys when the focus comes back:
  // each key's next event does. A key held down then announces itself by
  // its repeats, which make no press: it counts once it has been let go and
  // pressed again.
  void focus_lost();
  void focus_gained();
  // 256 bytes, non-zero for a code that reads down in this sample.
  void read(std::uint8_t keys[256]);
  // Every key up, as at the start.
  void reset();

 private:
  void press(const std::string& source, int dik, bool repeat);
  void lift(const std::string& source);

  std::map<std::string, int> held_;  // source (key position or pad) -> code
  // Sources held since before the focus came back (a position first heard
  // of by a repeat, a pad button held across the change): no press.
  std::set<std::string> held_back_;
  std::set<std::string> polled_;  // the sources hold() is told of
  bool focused_ = true;
  std::array<int, 256> holders_{};  // how many sources hold each code
  KeyLatch latch_;
};

// One gamepad with the browser's "standard" mapping, as the Gamepad API
// reports it.
struct Pad {
  static constexpr int kButtons = 17;
  static constexpr int kAxes = 4;
  bool pressed[kButtons] = {};
  double value[kButtons] = {};
  double axis[kAxes] = {};
};

// The joypad mask: bit 0 down, 1 left, 2 right, 3 up (the d-pad, or the left
// stick beyond half its range), then X, Y, B, A, the shoulders, back, start,
// the two stick presses and the two triggers pressed past half.
int pad_mask(const Pad& pad);

// Whether any face button (A, B, X, Y) is down: pad 1's stand for the duel
// key Z, pad 2's for M.
bool face_down(const Pad& pad);

inline constexpr int kDikZ = 0x2C;
inline constexpr int kDikM = 0x32;

}  // namespace kit::web_input
