// The browser's keyboard and gamepads as the game sees them: the same 256
// DirectInput codes, the same no-lost-tap latch and the same joypad mask as
// the desktop kit. Plain C++ with no browser call, so the rules are tested
// natively; the web kit feeds it what the browser reports.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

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

// The keyboard state behind read_keyboard: keys held now, and keys that went
// down since the last read, so that a tap shorter than a frame still reads
// as down once. Several sources can hold the same code (two positions, or a
// gamepad's face buttons standing for a duel key).
class Keyboard {
 public:
  // A key went down: `code` and `key` as KeyboardEvent gives them. The code
  // chosen now is kept for the position, so its release lifts the same one
  // even if the layout changed in between. Auto-repeat changes nothing.
  void key_down(std::string_view code, std::string_view key);
  void key_up(std::string_view code);
  // A source other than a key position holds `dik` while `down`; a rising
  // edge latches like a key press.
  void hold(const std::string& source, int dik, bool down);
  // Focus went elsewhere: no key-up will come for what is held now.
  void release_all();
  // 256 bytes, non-zero for a code held now or pressed since the last read.
  void read(std::uint8_t keys[256]);

 private:
  void press(const std::string& source, int dik);

  std::map<std::string, int> held_;  // source (key position or pad) -> code
  std::array<bool, 256> latched_{};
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
