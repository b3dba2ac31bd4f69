// The keyboard as the game samples it once a frame, built from the window's
// key and focus events. Nothing here depends on SDL: the desktop kit feeds
// it the events it gets.
//
// The game counts a press in the frame a key's sample goes from up to down,
// so what matters is what each read says between two reads:
// - A key that goes down and up again between two reads reads down once: no
//   tap is lost.
// - A key the game saw down that is released and pressed again before the
//   next read reads up once, then down: the new press counts.
// - A key the game saw down when the window lost the focus is still the same
//   press when the focus comes back, unless the window heard it released.
//   SDL reports every held key released when the focus goes, and a window
//   given the focus again hears of a key still held only when its
//   auto-repeat reaches it; read as it is, the key would read up, then down:
//   a press the player never made (a strike by switching windows). So the
//   key reads down through the pause and after it, until the window hears of
//   it again: a press or a repeat confirms it is still held, a release ends
//   it. Heard of by no event within a second of the focus's return (longer
//   than the usual auto-repeat delays), it is taken as released while away.
//   The window hears no keys while it has not the focus, so a key released
//   and pressed again then, by a real keyboard, is the same press to it; a
//   release that it does hear while unfocused ends the press.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kit {

class KeyLatch {
 public:
  static constexpr int kKeys = 256;
  // How long after the focus returns a key held through the change may go
  // unheard of before it is taken as released.
  static constexpr std::uint64_t kConfirmMs = 1000;

  // A key went down (`repeat` for the keyboard's own repeats) or up.
  void key_down(int key, bool repeat);
  void key_up(int key);
  // The window lost or gained the keyboard focus; `now_ms` on any steady
  // millisecond clock, the same as read() gets.
  void focus_lost();
  void focus_gained(std::uint64_t now_ms);
  // One sample: 1 for every key that reads down, 0 for the others.
  void read(std::uint8_t keys[kKeys], std::uint64_t now_ms);
  // Every key up, the window focused.
  void reset();

 private:
  struct Key {
    bool down = false;         // as the events tell, or held through a focus change
    bool pressed = false;      // went down since the last read
    bool released = false;     // went up since the last read, which read it down
    bool read_down = false;    // what the last read said
    bool unconfirmed = false;  // held through a focus change, not heard of since
    std::uint64_t deadline = 0;  // when an unconfirmed key counts as released; 0 while unfocused
  };
  Key* at(int key) { return key >= 0 && key < kKeys ? &keys_[static_cast<std::size_t>(key)] : nullptr; }
  static void release(Key& k);

  std::array<Key, kKeys> keys_{};
};

}  // namespace kit
